// Scenes and built-in resources: templates, bundle scenes, load order, threads, unload counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "bundle_fixture.h"
#include "platform/app/app.h"
#include "platform/assets/assets_resources.h"
#include "platform/engine/engine.h"
#include "platform/assets/scene_loader.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using testing::Memory;

// Packs small bundles in memory, loads them back and checks the templates, scenes and built-in
// resources that come out. Node writes the JSON for an object and its children, and the Marker on
// it copies its value in Awake, which reveals whether fields were filled in first. Asynchronous
// loads finish inside the engine's frame loop, so the tests submit, step a frame or run until
// done, and only then look at results. Marker has to be registered by name before a template or
// scene that uses it is loaded, which the fixture does.
struct Marker : Component {
  int value = -1;
  // Starts at a different number from value, so an Awake that never ran cannot look like a match.
  int seenInAwake = -2;
  void ReadFields(const nlohmann::json& f) { value = f.at("value").get<int>(); }

 protected:
  void Awake() override { seenInAwake = value; }
};

// Layer 5 and the tag are set so that a test can tell they were carried over from the JSON.
// children must be a JSON array; the default is an empty one.
nlohmann::json Node(const std::string& name, int value, nlohmann::json children = nlohmann::json::array()) {
  return {{"name", name},
          {"layer", 5},
          {"tag", "Player"},
          {"components", {{{"type", "Marker"}, {"fields", {{"value", value}}}}}},
          {"children", std::move(children)}};
}

class SceneTest : public testing::BundleTest {
 protected:
  void SetUp() override {
    BundleTest::SetUp();
    Engine::Reset();
    ComponentTypes::Register<Marker>("Marker");
  }
  // Registered types and mounted resources are static state, so both are undone here or the next
  // test would see them.
  void TearDown() override {
    ComponentTypes::Unregister("Marker");
    Resources::Unmount();
    BundleTest::TearDown();
    Engine::Reset();
  }
};

TEST_F(SceneTest, TemplatesInstantiateWithFieldsBeforeAwake) {
  AssetBundleWriter w;
  nlohmann::json inactiveChild = Node("hidden", 3);
  inactiveChild["active"] = false;
  nlohmann::json root = Node("logo", 1, {Node("logo", 2), inactiveChild});
  // An unknown component type costs a warning only; the object and its other components still
  // load.
  root["components"].push_back({{"type", "NotRegistered"}});
  w.AddJson(AssetKind::ObjectTemplate, "Scenes/logo_qel", root);
  auto bundle = AssetBundle::LoadFromStream(Memory(w.Build()));
  // The name was packed as "Scenes/logo_qel", so finding it in lower case shows that case does not
  // matter.
  auto tmpl = bundle->LoadAsset<ObjectTemplate>("scenes/logo_qel");
  ASSERT_TRUE(tmpl);
  ASSERT_TRUE(tmpl->object());
  EXPECT_TRUE(log_.Contains(LogType::Warning, "'NotRegistered' on 'logo' is not registered"));
  EXPECT_TRUE(tmpl->object()->isTemplate());
  EXPECT_EQ(Engine::Find("logo"), nullptr);  // templates are never found

  SceneObject* a = tmpl->Instantiate();
  SceneObject* b = tmpl->Instantiate();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->name(), "logo(Clone)");
  EXPECT_EQ(a->layer(), 5);
  EXPECT_EQ(a->tag(), "Player");
  auto* m = a->GetComponent<Marker>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value, 1);
  // Had Awake run before the fields were read, this would be -1, the starting value.
  EXPECT_EQ(m->seenInAwake, 1);
  // The child shares its parent's name but keeps it without "(Clone)", which goes on the root
  // alone, and it has its own value of 2.
  SceneObject* child = a->FindChild("logo");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->GetComponent<Marker>()->seenInAwake, 2);
  SceneObject* hidden = a->FindChild("hidden");
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->activeSelf());

  // Destroying the bundle's objects takes the template, not the instances.
  bundle->Unload(true);
  // The shared pointer keeps the template asset itself valid after the unload, but its object is
  // gone, so Instantiate gives null.
  EXPECT_TRUE(tmpl->destroyed());
  EXPECT_EQ(tmpl->Instantiate(), nullptr);
  EXPECT_TRUE(Handle<SceneObject>(a).Alive());
}

TEST_F(SceneTest, BundleScenesLoadByNameAtTheNextFrame) {
  AssetBundleWriter w;
  // json::array is spelt out for the single child because a braced list of one element may be read
  // as a copy of that element. The sky entry names the material packed next to the scene.
  w.AddJson(AssetKind::Scene, "Scenes/vdr_login",
            {{"roots", {Node("Root", 7, nlohmann::json::array({Node("Child", 8)})), Node("Second", 9)}}, {"sky", "sky"}});
  w.AddJson(AssetKind::Material, "sky", {{"shader", "Skybox/Cube"}});
  auto bundle = AssetBundle::LoadFromStream(Memory(w.Build()));
  SceneObject* old = SceneObject::Create("OldObject");
  // The load destroys this object, so its raw pointer must not be used afterwards; the handle can
  // still tell whether it lives.
  Handle<SceneObject> oldHandle(old);

  std::vector<std::string> seen;
  // Each call is noted as name, number of roots and mode. The expected "vdr_login:2:single" counts
  // Root and Second but not Child.
  const auto token = SceneLoader::AddSceneLoaded([&](const LoadedScene& s, LoadSceneMode mode) {
    seen.push_back(s.name + ":" + std::to_string(s.roots.size()) +
                   (mode == LoadSceneMode::Single ? ":single" : ":additive"));
  });
  // The last part of the packed name "Scenes/vdr_login" is enough to find the scene. Nothing
  // happens until the next step.
  auto op = SceneLoader::LoadSceneAsync("vdr_login");
  EXPECT_FALSE(op->isDone());
  Engine::Step(1.0f / 60);
  SceneLoader::RemoveSceneLoaded(token);
  ASSERT_TRUE(op->isDone());
  EXPECT_EQ(seen, std::vector<std::string>{"vdr_login:2:single"});
  EXPECT_FALSE(oldHandle.Alive());
  SceneObject* root = Engine::Find("Root");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->GetComponent<Marker>()->seenInAwake, 7);
  EXPECT_TRUE(Engine::Find("Root/Child"));
  EXPECT_EQ(Engine::ActiveScene(), "vdr_login");
  ASSERT_TRUE(SceneLoader::skybox());
  EXPECT_EQ(SceneLoader::skybox()->name(), "sky");

  auto missing = SceneLoader::LoadSceneAsync("Scenes/Nowhere");
  Engine::Step(1.0f / 60);
  // A failed load still finishes, so code waiting for isDone is not left hanging.
  EXPECT_TRUE(missing->isDone());
  EXPECT_TRUE(log_.Contains(LogType::Error, "scene 'Scenes/Nowhere' is in no loaded bundle"));
  EXPECT_TRUE(Engine::Find("Root"));  // a failed load leaves the scene alone
}

TEST_F(SceneTest, FrameLoopCompletesBundleLoadsInSubmissionOrder) {
  AssetBundleWriter w;
  w.AddText("a", "1");
  auto create = AssetBundle::LoadFromStreamAsync(Memory(w.Build()));
  std::vector<int> order;
  std::shared_ptr<AssetBundleRequest> inner;
  create->OnCompleted([&](AsyncOperation&) {
    order.push_back(1);
    // Submitted from a completion: due in the next frame, not this one.
    inner = create->assetBundle()->LoadAssetAsync("A");
    inner->OnCompleted([&](AsyncOperation&) { order.push_back(3); });
  });
  // Submitted before the first load completes, so it stands ahead of the inner request. The first
  // step therefore gives 1 and 2, and 3 follows in the second.
  auto other = AssetBundle::LoadFromStreamAsync(Memory(w.Build()));
  other->OnCompleted([&](AsyncOperation&) { order.push_back(2); });
  Engine::Step(1.0f / 60);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  Engine::Step(1.0f / 60);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(inner->asset());
}

TEST_F(SceneTest, ThreadedLoadsCompleteThroughTheFrameLoop) {
  AssetLoader::SetThreaded(true);
  AssetBundleWriter w;
  w.AddText("a", "1");
  auto create = AssetBundle::LoadFromStreamAsync(Memory(w.Build()));
  // With a worker thread the number of frames is not fixed, so the test steps until the load is
  // done, with ten seconds as the limit, instead of stepping once.
  ASSERT_TRUE(Engine::RunUntil([&] { return create->isDone(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(create->assetBundle());
  auto request = create->assetBundle()->LoadAssetAsync("a");
  ASSERT_TRUE(Engine::RunUntil([&] { return request->isDone(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(request->asset());
}

TEST_F(SceneTest, BuiltInResourcesByPath) {
  AssetBundleWriter w;
  w.AddText("Config/LauncherTipConfig", "10\ttip");
  w.AddTexture("UI/Icons/skill", 4, 4, kTextureFormatAlpha8, std::vector<std::uint8_t>(16, 1));
  w.AddJson(AssetKind::Sprite, "UI/Icons/skill/a", {{"texture", "UI/Icons/skill"}});
  w.AddJson(AssetKind::Sprite, "b", {{"texture", "UI/Icons/skill"}, {"rect", {0, 0, 1, 1}}});
  w.AddJson(AssetKind::Sprite, "UI/Iconsx", {{"texture", "UI/Icons/skill"}});
  w.AddJson(AssetKind::Scene, "Scenes/Main", {{"roots", {Node("MainRoot", 1)}}});
  ASSERT_TRUE(Resources::Mount(Memory(w.Build())));

  auto text = Resources::Load<TextAsset>("config/launchertipconfig");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "10\ttip");
  auto request = Resources::LoadAsync("Config/LauncherTipConfig", AssetType::Of<TextAsset>());
  EXPECT_FALSE(request->isDone());
  Engine::Step(1.0f / 60);
  ASSERT_TRUE(request->isDone());
  // The asynchronous load returns the very object that the earlier Load gave, not a second copy.
  EXPECT_EQ(request->asset(), text);

  auto folder = Resources::LoadAll("UI/Icons", AssetType::Of<Sprite>());
  ASSERT_EQ(folder.size(), 1u);  // "UI/Iconsx" is not below "UI/Icons"
  EXPECT_EQ(folder[0]->name(), "UI/Icons/skill/a");
  // This path names a texture, and asking it for sprites gives all three that use it, although
  // only one of them is named below that path.
  EXPECT_EQ(Resources::LoadAll("UI/Icons/skill", AssetType::Of<Sprite>()).size(), 3u);

  // The "Resources/" prefix leads to the scene packed as "Scenes/Main" in the mounted built-in
  // file.
  auto scene = SceneLoader::LoadSceneAsync("Resources/Scenes/Main");
  Engine::Step(1.0f / 60);
  ASSERT_TRUE(scene->isDone());
  EXPECT_TRUE(Engine::Find("MainRoot"));

  // Unloading destroys the asset even though the test still holds it; the next Load has to make a
  // new object.
  Resources::UnloadAsset(text);
  EXPECT_TRUE(text->destroyed());
  auto again = Resources::Load<TextAsset>("Config/LauncherTipConfig");
  ASSERT_TRUE(again);
  EXPECT_NE(again, text);

  // A bad built-in file leaves the built-in resources empty.
  auto bytes = w.Build();
  bytes[5] = 9;
  EXPECT_FALSE(Resources::Mount(Memory(bytes)));
  EXPECT_FALSE(Resources::Load("Config/LauncherTipConfig"));
}

TEST_F(SceneTest, BuiltInResourcesMountTheDataFolderFileByDefault) {
  const test_support::TempDir tmp("bundles_builtin_");
  const std::string dir = tmp.path();
  App::SetDataPath(dir);
  // With nothing mounted, the next Load turns to resources.bytes in the data folder, which does
  // not exist yet.
  Resources::Unmount();
  EXPECT_FALSE(Resources::Load("Config/SplashConfig"));  // no file: empty, no crash

  AssetBundleWriter w;
  w.AddText("Config/SplashConfig", "splash");
  const auto bytes = w.Build();
  {
    std::FILE* f = std::fopen((dir + "/resources.bytes").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The file must be closed before Load reads it, or buffered bytes could be missing.
    std::fclose(f);
  }
  // Drops the empty state left by the first Load, so the next one can pick up the file that now
  // exists.
  Resources::Unmount();
  auto text = Resources::Load<TextAsset>("Config/SplashConfig");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "splash");
  Resources::Unmount();
  App::Reset();
  std::remove((dir + "/resources.bytes").c_str());
  std::remove(dir.c_str());
}

TEST_F(SceneTest, UnusedAssetUnloadAndCollectAreCounted) {
  Resources::ResetCounters();
  GC::ResetCounters();
  AssetBundleWriter w;
  w.AddText("kept", "k");
  w.AddText("dropped", "d");
  auto bundle = AssetBundle::LoadFromStream(Memory(w.Build()));
  auto kept = bundle->LoadAsset("kept");
  // Only the id is kept. The pointer from LoadAsset dies with this statement, so nothing in the
  // test holds the asset when unused ones are unloaded.
  const int droppedId = bundle->LoadAsset("dropped")->GetInstanceID();
  auto op = Resources::UnloadUnusedAssets();
  GC::Collect();
  // The counter rises with the call itself, while the operation is done only after the next step.
  EXPECT_EQ(Resources::unloadUnusedAssetsCount(), 1);
  EXPECT_EQ(GC::collectCount(), 1);
  Engine::Step(1.0f / 60);
  ASSERT_TRUE(op->isDone());
  EXPECT_EQ(bundle->LoadAsset("kept"), kept);                         // still held: same object
  EXPECT_NE(bundle->LoadAsset("dropped")->GetInstanceID(), droppedId);  // decoded again
}

}  // namespace
}  // namespace platform
