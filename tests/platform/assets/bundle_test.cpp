// Asset bundles: loads of every kind, stream disposal, failing streams, unload, async, bad payloads.
#include <gtest/gtest.h>

#include "bundle_fixture.h"

namespace platform {
namespace {

using testing::BundleTest;
using testing::Memory;
using testing::Tracked;
using testing::TrackedStream;

// The bundle most tests here share. It has cross references on purpose: two sprites name one
// texture, "bar" in other letter case and without a rect, and a material names a shader. The
// texture is 4x2 at 4 bytes a pixel, hence its 32 bytes.
std::vector<std::uint8_t> SampleBundle() {
  AssetBundleWriter w;
  // The UTF-8 mark is 3 bytes and "tips" is 4, which gives the 7 bytes expected from bytes().
  w.AddText("Config/LauncherTipConfig", "\xEF\xBB\xBFtips");
  w.AddTexture("atlas", 4, 2, kTextureFormatRGBA32, std::vector<std::uint8_t>(32, 9));
  w.AddJson(AssetKind::Sprite, "icon", {{"texture", "atlas"}, {"rect", {0, 0, 2, 2}}});
  w.AddJson(AssetKind::Sprite, "bar", {{"texture", "ATLAS"}, {"pivot", {0, 1}}});
  w.AddJson(AssetKind::Shader, "ui/default", {{"name", "ui/default"}, {"supported", true}});
  w.AddJson(AssetKind::Material, "panel",
            {{"shader", "ui/default"}, {"properties", {{"_Alpha", 0.5}}}});
  w.AddAudioClip("click", 22050, 1, 4, {1, -2, 3, -4});
  w.AddJson(AssetKind::Scene, "Scenes/vdr_login", {{"roots", nlohmann::json::array()}});
  return w.Build();
}

TEST_F(BundleTest, BlockingLoadDecodesEveryKindOnce) {
  auto bundle = AssetBundle::LoadFromStream(Memory(SampleBundle()));
  ASSERT_TRUE(bundle);
  auto text = bundle->LoadAsset<TextAsset>("config/launchertipconfig");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "tips");                       // BOM stripped from text()
  EXPECT_EQ(text->bytes().size(), 7u);                   // but kept in bytes()
  EXPECT_EQ(text->name(), "Config/LauncherTipConfig");   // case kept
  // Names match without regard to case, and a second load answers the same object, not an equal
  // copy.
  EXPECT_EQ(bundle->LoadAsset<TextAsset>("CONFIG/LAUNCHERTIPCONFIG"), text);

  auto icon = bundle->LoadAsset<Sprite>("icon");
  auto bar = bundle->LoadAsset<Sprite>("bar");
  ASSERT_TRUE(icon && bar);
  EXPECT_EQ(icon->texture(), bar->texture());  // one texture object for both sprites
  EXPECT_EQ(icon->rect().width, 2);
  EXPECT_EQ(bar->rect().width, 4);              // no rect: the whole texture
  EXPECT_EQ(bar->pivot().y, 1);
  // Both sprites went through this texture, so a count of 1 shows that sharing it caused no second
  // upload.
  EXPECT_EQ(icon->texture()->texture()->uploadCount(), 1);

  auto material = bundle->LoadAsset<Material>("panel");
  ASSERT_TRUE(material && material->shader());
  EXPECT_EQ(material->shader(), bundle->LoadAsset<Shader>("UI/Default"));
  // Loading the material also made its shader known to the global lookup, which answers the same
  // object.
  EXPECT_EQ(Shader::Find("ui/default"), material->shader());
  EXPECT_FLOAT_EQ(material->GetFloat("_Alpha"), 0.5f);

  auto clip = bundle->LoadAsset<AudioClip>("click");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->frequency(), 22050);
  EXPECT_EQ(clip->pcm()[1], -2);

  // Scenes are found by the scene loader, never by the asset loads.
  EXPECT_FALSE(bundle->LoadAsset("Scenes/vdr_login"));
  // The scene is stored as "Scenes/vdr_login" but is found by the last part of its path too.
  EXPECT_TRUE(bundle->FindScene("vdr_login"));
  EXPECT_EQ(bundle->GetAllScenePaths(), std::vector<std::string>{"Scenes/vdr_login"});
  // A name of another kind answers null.
  EXPECT_FALSE(bundle->LoadAsset<Sprite>("atlas"));
  EXPECT_FALSE(bundle->LoadAsset("missing"));
  // Asking for a missing name, a scene or another kind is an ordinary null answer and logs no
  // error.
  EXPECT_EQ(log_.Count(LogType::Error), 0u);
}

TEST_F(BundleTest, EngineDisposesTheStreamOnFailureAndOnUnload) {
  auto bad = std::make_shared<TrackedStream::Record>();
  auto bytes = SampleBundle();
  // One wrong byte in the signature is enough for the bundle to be refused before any asset is
  // looked at.
  bytes[0] = 'X';
  EXPECT_FALSE(AssetBundle::LoadFromStream(Tracked(bytes, bad)));
  // LoadFromStream takes ownership of the stream, so a failed load must dispose it too, exactly
  // once.
  EXPECT_EQ(bad->disposed, 1);
  EXPECT_TRUE(log_.Contains(LogType::Error, "AssetBundle: failed to load the bundle: not an asset"));

  auto badAsync = std::make_shared<TrackedStream::Record>();
  auto failed = AssetBundle::LoadFromStreamAsync(Tracked(bytes, badAsync));
  // In deterministic mode queued work runs inside Tick, so the request cannot be done before the
  // first one.
  EXPECT_FALSE(failed->isDone());
  AssetLoader::Tick();
  ASSERT_TRUE(failed->isDone());
  EXPECT_FALSE(failed->assetBundle());
  EXPECT_EQ(badAsync->disposed, 1);

  // A null stream gives null from the blocking call. The async call still returns a request, which
  // completes at the tick without a bundle, so waiting code needs no special case.
  EXPECT_FALSE(AssetBundle::LoadFromStream(nullptr));
  auto none = AssetBundle::LoadFromStreamAsync(nullptr);
  AssetLoader::Tick();
  EXPECT_TRUE(none->isDone());
  EXPECT_FALSE(none->assetBundle());

  auto good = std::make_shared<TrackedStream::Record>();
  auto request = AssetBundle::LoadFromStreamAsync(Tracked(SampleBundle(), good));
  AssetLoader::Tick();
  auto bundle = request->assetBundle();
  ASSERT_TRUE(bundle);
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
  // The stream must stay open as long as the bundle is loaded, because payloads are read from it
  // on demand.
  EXPECT_EQ(good->disposed, 0);
  bundle->Unload(false);
  // The second Unload changes nothing: the stream is still disposed once.
  bundle->Unload(false);
  EXPECT_EQ(good->disposed, 1);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(BundleTest, AFailingStreamIsAnErrorNotACrash) {
  // Fails at once: no bundle, the stream still disposed.
  auto early = std::make_shared<TrackedStream::Record>();
  EXPECT_FALSE(AssetBundle::LoadFromStream(
      std::make_unique<TrackedStream>(SampleBundle(), early, 0)));
  EXPECT_EQ(early->disposed, 1);
  EXPECT_TRUE(log_.Contains(LogType::Error, "disk gone"));

  // Fails after the header and table: the bundle opens, its payloads answer null.
  auto late = std::make_shared<TrackedStream::Record>();
  auto bundle = AssetBundle::LoadFromStream(
      std::make_unique<TrackedStream>(SampleBundle(), late, 2));
  ASSERT_TRUE(bundle);
  // Clearing here keeps lines from opening the bundles out of the final count.
  log_.Clear();
  EXPECT_FALSE(bundle->LoadAsset("Config/LauncherTipConfig"));
  auto request = bundle->LoadAssetAsync("icon");
  AssetLoader::Tick();
  ASSERT_TRUE(request->isDone());
  EXPECT_FALSE(request->asset());
  // One line comes from the blocking load and one from the async load; a failed read is reported
  // for each request.
  EXPECT_EQ(log_.Count(LogType::Error, "disk gone"), 2u);
}

TEST_F(BundleTest, UnloadKeepsOrDestroysLoadedObjects) {
  auto a = AssetBundle::LoadFromStream(Memory(SampleBundle()));
  auto keptText = a->LoadAsset<TextAsset>("Config/LauncherTipConfig");
  // Unload(false) closes the bundle but leaves the objects already loaded to their holders, with
  // their content intact.
  a->Unload(false);
  EXPECT_FALSE(keptText->destroyed());
  EXPECT_EQ(keptText->text(), "tips");
  EXPECT_FALSE(a->LoadAsset("Config/LauncherTipConfig"));  // an unloaded bundle answers null

  auto b = AssetBundle::LoadFromStream(Memory(SampleBundle()));
  auto sprite = b->LoadAsset<Sprite>("icon");
  auto texture = sprite->texture();
  // Unload(true) destroys the loaded objects, including the texture that was reached only through
  // the sprite.
  b->Unload(true);
  EXPECT_TRUE(sprite->destroyed());
  EXPECT_TRUE(texture->destroyed());
  // The shared pointer still holds the object, so it can be asked for destroyed(), yet IsNull
  // counts a destroyed object as null. Code that tests the bare pointer would miss this.
  EXPECT_TRUE(IsNull(sprite));
}

TEST_F(BundleTest, AsyncLoadsCompleteAtTheNextTickInOrder) {
  auto bundle = AssetBundle::LoadFromStream(Memory(SampleBundle()));
  std::vector<std::string> order;
  auto r1 = bundle->LoadAssetAsync("icon", AssetType::Of<Sprite>());
  auto r2 = bundle->LoadAllAssetsAsync(AssetType::Of<Sprite>());
  auto r3 = bundle->LoadAssetAsync("missing");
  // The handlers record the order of completion. One tick finishes all three requests in the order
  // they were queued, and the failed lookup r3 completes like the others.
  r1->OnCompleted([&](AsyncOperation&) { order.push_back("r1"); });
  r2->OnCompleted([&](AsyncOperation&) { order.push_back("r2"); });
  r3->OnCompleted([&](AsyncOperation&) { order.push_back("r3"); });
  EXPECT_FALSE(r1->isDone());
  AssetLoader::Tick();
  EXPECT_EQ(order, (std::vector<std::string>{"r1", "r2", "r3"}));
  // The two sprites are "icon" and "bar", in the order they were added, so index 0 is the object
  // r1 loaded.
  ASSERT_EQ(r2->allAssets().size(), 2u);
  EXPECT_EQ(r1->asset(), r2->allAssets()[0]);  // decoded once
  EXPECT_EQ(r1->asset(), bundle->LoadAsset("icon", AssetType::Of<Sprite>()));
  EXPECT_FALSE(r3->asset());
  // A handler added after completion runs at once.
  bool late = false;
  r1->OnCompleted([&](AsyncOperation&) { late = true; });
  EXPECT_TRUE(late);
}

TEST_F(BundleTest, RequestsInFlightCompleteWithNullAfterUnload) {
  auto bundle = AssetBundle::LoadFromStream(Memory(SampleBundle()));
  auto one = bundle->LoadAssetAsync("icon");
  auto all = bundle->LoadAllAssetsAsync();
  // Both requests are still queued here. They must complete all the same, or code waiting for them
  // would never go on; they answer null and empty, without an error line.
  bundle->Unload(true);
  AssetLoader::Tick();
  ASSERT_TRUE(one->isDone() && all->isDone());
  EXPECT_FALSE(one->asset());
  EXPECT_TRUE(all->allAssets().empty());
  EXPECT_EQ(log_.Count(LogType::Error), 0u);
}

TEST_F(BundleTest, BadPayloadsAnswerNullWithAnErrorLine) {
  AssetBundleWriter w;
  // Add stores raw bytes, which lets the test put in documents that AddJson could not produce.
  w.Add(AssetKind::Sprite, "notjson", {'{', 'x'});
  // The rect starts at 1 and is 4 wide, so it reaches 5 in a texture only 2 wide.
  w.AddJson(AssetKind::Sprite, "outside", {{"texture", "t"}, {"rect", {1, 1, 4, 4}}});
  w.AddJson(AssetKind::Sprite, "orphan", {{"texture", "none"}});
  w.AddTexture("t", 2, 2, kTextureFormatAlpha8, {1, 2, 3, 4});
  // The dependencies of "a" are numbers where bundle names belong.
  w.AddJson(AssetKind::Manifest, "m", {{"bundles", {{"a", {1, 2}}}}});
  w.AddJson(AssetKind::Data, "d", {{"type", "NoSuchType"}});
  // Deep nesting: neither the parser nor the template check may exhaust the stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  w.Add(AssetKind::Shader, "deep", {deep.begin(), deep.end()});
  // Deep values inside documents that are copied whole: refused before anything copies them.
  const std::string deepData = R"({"type": "Tuning", "fields": {"level": )" + deep + "}}";
  // The type Tuning is not registered in this test, yet the expected error is about depth: the
  // nesting check comes before the type lookup.
  w.Add(AssetKind::Data, "deepdata", {deepData.begin(), deepData.end()});
  const std::string deepMaterial = R"({"shader": "s", "properties": {"p": )" + deep + "}}";
  // Likewise no shader "s" is in the bundle, and the depth error must come first.
  w.Add(AssetKind::Material, "deepmaterial", {deepMaterial.begin(), deepMaterial.end()});
  nlohmann::json node = {{"name", "n"}};
  // Each pass puts the former node under a new parent, which gives a chain of 101 nodes. The JSON
  // is valid and each node is well formed, so depth alone is the reason for refusal.
  for (int i = 0; i < 100; ++i) node = {{"name", "n"}, {"children", {node}}};
  w.AddJson(AssetKind::ObjectTemplate, "tall", node);
  auto bundle = AssetBundle::LoadFromStream(Memory(w.Build()));
  ASSERT_TRUE(bundle);
  struct Case {
    const char* name;
    const char* error;
  };
  for (const Case& c : {Case{"notjson", "not valid JSON"}, Case{"outside", "outside its texture"},
                        Case{"orphan", "texture 'none' not found"},
                        Case{"m", "lists a non-name"}, Case{"d", "unknown data object type"},
                        Case{"deep", "Shader nests too deeply"},
                        Case{"deepdata", "Data nests too deeply"},
                        Case{"deepmaterial", "Material nests too deeply"},
                        Case{"tall", "nested too deeply"}}) {
    // Without the clear, the line of an earlier case could satisfy a later one, since several
    // errors share their wording.
    log_.Clear();
    EXPECT_FALSE(bundle->LoadAsset(c.name)) << c.name;
    EXPECT_TRUE(log_.Contains(LogType::Error, c.error)) << c.name;
  }
  EXPECT_TRUE(bundle->LoadAsset<TextureAsset>("t"));  // the bundle itself stays usable
}

// A data type defined by the test, to show how errors in ReadFields are handled. Both at() and
// get<int>() throw, on a missing field and on a value that is not a number; the load turns that
// into a null answer and an error line that starts with the type name.
struct Tuning final : DataObject {
  int level = 0;
  void ReadFields(const nlohmann::json& f) override { level = f.at("level").get<int>(); }
};

TEST_F(BundleTest, DataObjectsAreBuiltThroughTheTypeRegistry) {
  DataObjectTypes::Register<Tuning>("Tuning");
  AssetBundleWriter w;
  w.AddJson(AssetKind::Data, "ok", {{"type", "Tuning"}, {"fields", {{"level", 3}}}});
  w.AddJson(AssetKind::Data, "wrongfield", {{"type", "Tuning"}, {"fields", {{"level", "x"}}}});
  auto bundle = AssetBundle::LoadFromStream(Memory(w.Build()));
  auto ok = bundle->LoadAsset<Tuning>("ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->level, 3);
  EXPECT_EQ(ok->typeName(), "Tuning");
  EXPECT_EQ(ok->name(), "ok");
  EXPECT_FALSE(bundle->LoadAsset<Tuning>("wrongfield"));
  EXPECT_TRUE(log_.Contains(LogType::Error, "Tuning: "));
  // The registry outlives the test, so the type is taken out again.
  DataObjectTypes::Unregister("Tuning");
}

TEST_F(BundleTest, ManifestDependencies) {
  AssetBundleWriter w;
  // Raw text fixes the order of the bundles. A plain nlohmann::json object would sort its keys,
  // while GetAllAssetBundles is expected to answer in document order. "ui/main.bytes" and
  // "ui/common.bytes" depend on each other, so the walk over dependencies must cope with a cycle.
  const std::string doc = R"({"bundles": {
      "ui/main.bytes": ["ui/common.bytes", "fonts.bytes"],
      "ui/common.bytes": ["atlas.bytes", "ui/main.bytes"],
      "atlas.bytes": ["fonts.bytes"],
      "fonts.bytes": []}})";
  w.Add(AssetKind::Manifest, "AssetBundleManifest", {doc.begin(), doc.end()});
  auto bundle = AssetBundle::LoadFromStream(Memory(w.Build()));
  auto m = bundle->LoadAsset<AssetBundleManifest>("assetbundlemanifest");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetDirectDependencies("ui/main.bytes"),
            (std::vector<std::string>{"ui/common.bytes", "fonts.bytes"}));
  // The walk goes depth first: common, then its atlas, then the fonts atlas needs. Breadth first
  // would put fonts before atlas. The cycle back to main is dropped, as a bundle is not listed as
  // its own dependency, and fonts appears once though two paths lead to it.
  EXPECT_EQ(m->GetAllDependencies("ui/main.bytes"),
            (std::vector<std::string>{"ui/common.bytes", "atlas.bytes", "fonts.bytes"}));
  EXPECT_EQ(m->GetAllDependencies("ui/common.bytes"),
            (std::vector<std::string>{"atlas.bytes", "fonts.bytes", "ui/main.bytes"}));
  EXPECT_TRUE(m->GetAllDependencies("unknown.bytes").empty());
  EXPECT_EQ(m->GetAllAssetBundles(), (std::vector<std::string>{"ui/main.bytes", "ui/common.bytes",
                                                                "atlas.bytes", "fonts.bytes"}));
}

TEST_F(BundleTest, ThreadedLoadersReadOneBundleAtOnce) {
  AssetLoader::SetThreaded(true);
  AssetBundleWriter w;
  // Sizes run from 1000 to 1063 bytes, so a payload read at the wrong place or mixed up between
  // threads shows as a wrong size.
  for (int i = 0; i < 64; ++i) w.AddText("t" + std::to_string(i), std::string(1000 + i, 'a' + i % 26));
  auto create = AssetBundle::LoadFromStreamAsync(Memory(w.Build()));
  ASSERT_TRUE(TickUntilDone(*create));
  auto bundle = create->assetBundle();
  ASSERT_TRUE(bundle);
  std::vector<std::shared_ptr<AssetBundleRequest>> requests;
  for (int round = 0; round < 4; ++round) {
    // Four rounds of 64 names queue 256 requests, so the same asset may be wanted by several
    // loaders at the same time. The capital T also sends the lookup through the case-insensitive
    // path.
    for (int i = 0; i < 64; ++i) requests.push_back(bundle->LoadAssetAsync("T" + std::to_string(i)));
  }
  for (std::size_t k = 0; k < requests.size(); ++k) {
    ASSERT_TRUE(TickUntilDone(*requests[k]));
    auto text = requests[k]->assetAs<TextAsset>();
    ASSERT_TRUE(text);
    // Requests were queued round by round, so k % 64 gives the asset: request 130 belongs to the
    // third round and asks for t2, of 1002 bytes. requests[i] is the first round's request for it,
    // already waited for.
    const int i = static_cast<int>(k % 64);
    EXPECT_EQ(text->bytes().size(), 1000u + i);
    EXPECT_EQ(text, requests[i]->asset());  // every round answers the same object
  }
  auto late = bundle->LoadAllAssetsAsync();
  // The loaders may or may not have begun on the request by now; in both cases the answer after
  // Unload must be empty.
  bundle->Unload(true);
  ASSERT_TRUE(TickUntilDone(*late));
  EXPECT_TRUE(late->allAssets().empty());
}

// A process that starts again (Reset) must not run, or complete, a load the last run queued: its
// stream may read an archive that run has closed.
TEST_F(BundleTest, ResetDropsTheLoadsTheLastRunQueued) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "deterministic");
    AssetLoader::SetThreaded(threaded);
    auto record = std::make_shared<TrackedStream::Record>();
    auto stale = AssetBundle::LoadFromStreamAsync(Tracked(SampleBundle(), record));
    bool completed = false;
    stale->OnCompleted([&](AsyncOperation&) { completed = true; });
    AssetLoader::Reset();
    // Reset also goes back to deterministic mode, which is why a single Tick is enough for the
    // fresh load below, in the threaded pass too.
    EXPECT_FALSE(AssetLoader::threaded());
    EXPECT_EQ(AssetLoader::pending(), 0u);
    // In threaded mode a loader may have read the stream before Reset came, so the number of reads
    // is checked in deterministic mode only.
    if (!threaded) {
      EXPECT_EQ(record->reads, 0);  // the work never ran
    }
    AssetLoader::Tick();
    EXPECT_FALSE(completed);
    // A dropped request stays undone for good; its handlers do not run.
    EXPECT_FALSE(stale->isDone());
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

    // The loader works as before for the new run.
    auto fresh = AssetBundle::LoadFromStreamAsync(Memory(SampleBundle()));
    AssetLoader::Tick();
    ASSERT_TRUE(fresh->isDone());
    EXPECT_TRUE(fresh->assetBundle());
    // The next pass expects no loaded bundles after its Reset, so this one must not be left over.
    AssetBundle::UnloadAllAssetBundles(true);
  }
}

}  // namespace
}  // namespace platform
