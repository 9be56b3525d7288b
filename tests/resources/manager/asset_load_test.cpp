// The asset, sprite and scene loads of the resource manager: joins through the request cache,
// counted references, guarded delivery, scenes and the unsafe loads.
#include "platform/assets/scene_loader.h"
#include "tests/support/resource_manager_fixture.h"

namespace manager_test {
namespace {

using Core::ResourceManager;
using platform::SceneObject;
using platform::TextAsset;
using TextCb = Core::CallBack<std::shared_ptr<TextAsset>>;
using ObjCb = Core::CallBack<SceneObject*>;

// Exercises loads against one packed bundle holding two texts, an object template, two sprites on
// a shared texture and a scene. URLs have the form "bundle$asset", so "UI/Main$Panel" means the
// asset Panel in ui/main.bytes. Most tests start loads, pump frames until the callbacks have
// answered, then check that the progress counter and the bundle's reference count are back at 0.
// The unsafe loads bypass that bookkeeping, and their tests check that nothing was counted or
// cached.
class AssetLoadTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    platform::AssetBundleWriter w;
    w.AddText("Panel", "panel");
    w.AddText("Other", "other");
    w.AddJson(platform::AssetKind::ObjectTemplate, "Hero", {{"name", "Hero"}});
    // Alpha8 takes one byte per pixel, so a 2 x 2 texture needs exactly 4 bytes.
    w.AddTexture("atlas", 2, 2, platform::kTextureFormatAlpha8, std::vector<std::uint8_t>(4, 1));
    w.AddJson(platform::AssetKind::Sprite, "s1", {{"texture", "atlas"}, {"rect", {0, 0, 1, 1}}, {"pivot", {0.5, 0.5}}});
    w.AddJson(platform::AssetKind::Sprite, "s2", {{"texture", "atlas"}, {"rect", {1, 1, 1, 1}}, {"pivot", {0.5, 0.5}}});
    w.AddJson(platform::AssetKind::Scene, "Level", {{"roots", nlohmann::json::array({{{"name", "Root"}}})}, {"sky", nullptr}});
    WriteBundle("ui/main.bytes", w);
    ResourceManager::Initialize(true);
  }
};

TEST_F(AssetLoadTest, TwoLoadsShareOneBundleLoadAndOneRequest) {
  std::vector<std::shared_ptr<TextAsset>> got;
  auto cb = TextCb::Lambda([&](std::shared_ptr<TextAsset> t) { got.push_back(t); });
  ResourceManager::Load<TextAsset>("UI/Main$Panel", cb);
  ResourceManager::Load<TextAsset>("UI/Main$Panel", cb);
  // Both callers are counted as in progress, although they share a single request.
  EXPECT_EQ(ResourceManager::ProgressingCount(), 2);
  ASSERT_TRUE(PumpUntil([&] {
    // The bundle is null in the first frames, until its own load has finished, hence the check
    // before reading the count.
    Core::ResourceHolderPtr h = ResourceManager::GetBundleUnsafe("UI/Main");
    if (h && got.empty()) {
      // The count is 1 and not 2: the shared request holds the bundle, not each caller.
      EXPECT_EQ(h->RefCount, 1);  // raised while the request runs
    }
    return got.size() == 2;
  }));
  EXPECT_EQ(OpensOf("ui/main.bytes"), 1);
  // The finished request stays cached, which is what lets the later load answer at once.
  EXPECT_EQ(ResourceManager::RequestCount(), 1u);
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0]->text(), "panel");
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);
  // The bundle remains loaded with no references left; finishing a request releases its hold but
  // does not unload the bundle.
  EXPECT_EQ(ResourceManager::GetBundleUnsafe("UI/Main")->RefCount, 0);

  // A finished request answers inside the call.
  bool inside = false;
  ResourceManager::Load<TextAsset>("UI/Main$Panel", TextCb::Lambda([&](std::shared_ptr<TextAsset> t) { inside = t != nullptr; }));
  // No frame is pumped between the load and this check, so the callback must have run inside the
  // call.
  EXPECT_TRUE(inside);
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);
  // UnLoadBundle(url) forgets the cached request.
  ResourceManager::UnLoadBundle("UI/Main$Panel");
  EXPECT_EQ(ResourceManager::RequestCount(), 0u);
}

TEST_F(AssetLoadTest, TemplatesAnswerInstancesForSceneObjectsAndThemselvesOtherwise) {
  std::vector<SceneObject*> objs;
  auto cb = ObjCb::Lambda([&](SceneObject* o) { objs.push_back(o); });
  ResourceManager::Load<SceneObject>("UI/Main$Hero", cb);
  ResourceManager::Load<SceneObject>("UI/Main$Hero", cb);
  ASSERT_TRUE(PumpUntil([&] { return objs.size() == 2; }));
  ASSERT_TRUE(objs[0] && objs[1]);
  // Joined callers share a text asset, but each scene object caller needs an instance of its own;
  // a shared one could be changed or destroyed by the other caller.
  EXPECT_NE(objs[0], objs[1]);
  EXPECT_FALSE(objs[0]->isTemplate());

  std::shared_ptr<platform::ObjectTemplate> tpl;
  // A separate flag ends the wait, because a null `tpl` alone could mean either no answer yet or a
  // null answer.
  bool answered = false;
  ResourceManager::Load<platform::ObjectTemplate>(
      "UI/Main$Hero", Core::CallBack<std::shared_ptr<platform::ObjectTemplate>>::Lambda(
                          [&](std::shared_ptr<platform::ObjectTemplate> t) { answered = true; tpl = t; }));
  ASSERT_TRUE(PumpUntil([&] { return answered; }));
  EXPECT_TRUE(tpl);
}

TEST_F(AssetLoadTest, ThrowingCallbackIsReportedAndLeavesCountersBalanced) {
  std::vector<std::string> reported;
  ResourceManager::OnException = Core::CallBack<std::string>::Lambda([&](std::string t) { reported.push_back(t); });
  // Counts root objects named like an instance of Hero; each comparison adds 0 or 1.
  auto clones = [] {
    int n = 0;
    for (SceneObject* o : platform::Engine::RootObjects()) n += o->name() == "Hero(Clone)";
    return n;
  };
  // Comparing with a count taken beforehand keeps the test independent of instances that already
  // exist.
  const int before = clones();
  SceneObject* given = nullptr;
  ResourceManager::Load<SceneObject>("UI/Main$Hero", ObjCb::Lambda([&](SceneObject* o) {
                                       // The pointer is saved before the throw and afterwards only
                                       // compared with null, since the object it names is
                                       // destroyed by then.
                                       given = o;
                                       throw Core::IOError("boom");
                                     }));
  ASSERT_TRUE(PumpUntil([&] { return !reported.empty(); }));
  EXPECT_EQ(reported[0], "boom");
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);
  // The instances are counted two frames later, leaving room for destruction that is deferred to
  // the end of a frame.
  Pump(2);
  EXPECT_NE(given, nullptr);
  EXPECT_EQ(clones(), before);  // the instance given to the callback was destroyed

  // A cached request asked with another type: the cast error is reported, not leaked.
  bool answered = false;
  // The cached result is an object template, so the cast to an audio clip fails inside this call.
  // The callback does not run, the error becomes the second report, and the counter still returns
  // to 0.
  ResourceManager::Load<platform::AudioClip>("UI/Main$Hero", Core::CallBack<std::shared_ptr<platform::AudioClip>>::Lambda(
                                                                 [&](std::shared_ptr<platform::AudioClip>) { answered = true; }));
  EXPECT_FALSE(answered);
  EXPECT_EQ(reported.size(), 2u);
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);

  // Without OnException the text is logged as an error.
  ResourceManager::OnException.Clear();
  // The exception has to come from a load that runs after the handler was cleared; otherwise its
  // text would go to `reported` and not to the log.
  ResourceManager::Load<TextAsset>("UI/Main$Panel", TextCb::Lambda([](std::shared_ptr<TextAsset>) { throw Core::IOError("bang"); }));
  ASSERT_TRUE(PumpUntil([&] { return LogCount("E:bang") == 1; }));
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);
}

TEST_F(AssetLoadTest, MissingAssetsUrlsAndBundlesAnswerNull) {
  int nulls = 0;
  auto cb = TextCb::Lambda([&](std::shared_ptr<TextAsset> t) { nulls += t == nullptr; });
  ResourceManager::Load<TextAsset>("UI/Main$Nope", cb);
  ResourceManager::Load<TextAsset>("UI/Main$a$b", cb);   // cannot be split: at once
  // Only the URL with two separators has answered so far. The load of Nope is still waiting for
  // its bundle, so the count is 1 and not 2.
  EXPECT_EQ(nulls, 1);
  ResourceManager::Load<TextAsset>("UI/Gone$x", cb);     // bundle cannot be loaded
  // The three nulls are the missing asset, the URL that cannot be split and the missing bundle.
  ASSERT_TRUE(PumpUntil([&] { return nulls == 3; }));
  EXPECT_EQ(LogCount("E:NotFound:UI/Main$Nope"), 1u);
  // The NotFound line is written when the bundle was opened but lacks the asset; a bundle that
  // cannot be loaded answers null without that line.
  EXPECT_EQ(LogCount("E:NotFound:UI/Gone$x"), 0u);
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);

  Core::AssetArray sprites;
  bool spritesDone = false;
  auto scb = Core::CallBack<Core::AssetArray>::Lambda([&](Core::AssetArray a) { sprites = a; spritesDone = true; });
  ResourceManager::LoadAllSprite("UI/Main", scb);
  ASSERT_TRUE(PumpUntil([&] { return spritesDone; }));
  ASSERT_TRUE(sprites);
  // Only s1 and s2 are counted; the texture they share is not part of the result.
  EXPECT_EQ(sprites->size(), 2u);
  // The flag must be cleared first, or the next wait would end at once on the previous answer.
  spritesDone = false;
  ResourceManager::LoadAllSprite("UI/Gone", scb);
  ASSERT_TRUE(PumpUntil([&] { return spritesDone; }));
  // `sprites` still held the first result, so being empty now shows that the callback received a
  // null array.
  EXPECT_FALSE(sprites);
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);

  // The editor refuses effect prefabs without an answer.
  platform::App::SetIsEditor(true);
  bool effect = false;
  // The lower-case URL is refused as well, so the check on the folder does not depend on the case
  // used in the message.
  ResourceManager::Load<TextAsset>("effect/prefabs/fire", TextCb::Lambda([&](std::shared_ptr<TextAsset>) { effect = true; }));
  EXPECT_FALSE(effect);
  EXPECT_EQ(LogCount("E:Load Effect from Effect/Prefabs/ NOT Support! :effect/prefabs/fire"), 1u);
}

// Unlike asset loads, a second load of a scene already in progress does not join the first: it is
// dropped with a warning and its callback does not run.
TEST_F(AssetLoadTest, ScenesLoadOnceAndSweepAfterwards) {
  int answers = 0;
  auto cb = Core::CallBack<>::Lambda([&] { ++answers; });
  ResourceManager::LoadScene("UI/Main$Level", cb);
  ResourceManager::LoadScene("UI/Main$Level", cb);
  ASSERT_TRUE(PumpUntil([&] { return answers == 1; }));
  // Extra frames give a wrongly queued second callback the chance to run before the count is
  // checked again.
  Pump(3);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(LogCount("W:LoadScene:UI/Main$Level is already progress loading ."), 1u);
  EXPECT_EQ(platform::Engine::ActiveScene(), "Level");
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);
  // Scene requests are not kept, so loading the same scene again starts a fresh load, as the next
  // part does.
  EXPECT_EQ(ResourceManager::RequestCount(), 0u);
  EXPECT_EQ(ResourceManager::GCNextSecondTime(), kNow + 60);  // the sweep ran

  // A throwing scene callback still settles the counters.
  ResourceManager::LoadScene("UI/Main$Level", Core::CallBack<>::Lambda([&] {
                               // Counted before the throw, so the wait below can end although the
                               // callback fails.
                               ++answers;
                               throw Core::IOError("scene");
                             }));
  ASSERT_TRUE(PumpUntil([&] { return answers == 2; }));
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);
  EXPECT_EQ(ResourceManager::GetBundleUnsafe("UI/Main")->RefCount, 0);
}

TEST_F(AssetLoadTest, BuiltInModeLoadsFromResources) {
  platform::AssetBundleWriter w;
  w.AddText("Config/Tip", "tip");
  w.AddJson(platform::AssetKind::Scene, "Scenes/Main", {{"roots", nlohmann::json::array()}, {"sky", nullptr}});
  platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build()));
  // Switched off after the fixture has initialised the manager, so the loads below go to the
  // mounted resources and not to ui/main.bytes.
  ResourceManager::IsUseAssetBundle = false;
  std::string text;
  // In this mode the separator becomes a slash: "Config$Tip" finds the asset "Config/Tip". The
  // text "null" makes a failed load end the wait and fail the comparison instead of running into
  // the time limit.
  ResourceManager::Load<TextAsset>("Config$Tip", TextCb::Lambda([&](std::shared_ptr<TextAsset> t) { text = t ? t->text() : "null"; }));
  ASSERT_TRUE(PumpUntil([&] { return !text.empty(); }));
  EXPECT_EQ(text, "tip");
  bool scene = false;
  ResourceManager::LoadScene("Scenes/Main", Core::CallBack<>::Lambda([&] { scene = true; }));
  ASSERT_TRUE(PumpUntil([&] { return scene; }));
  // The active scene is named by the last part of its path, so "Scenes/Main" becomes "Main".
  EXPECT_EQ(platform::Engine::ActiveScene(), "Main");
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);
  EXPECT_EQ(ResourceManager::GCNextSecondTime(), kNow + 5);  // sweep ran, deferred (built-in)

  // Unsafe built-in load: not counted, unloaded after the answer when asked.
  std::shared_ptr<TextAsset> tip;
  // The last two arguments ask to unload the asset after the callback and to load from built-in
  // resources instead of a bundle.
  ResourceManager::LoadAssetUnsafe<TextAsset>("Config/Tip", "", TextCb::Lambda([&](std::shared_ptr<TextAsset> t) { tip = t; }), true, false);
  ASSERT_TRUE(PumpUntil([&] { return tip != nullptr; }));
  // The shared pointer keeps the object readable, but its asset is already unloaded; a callback
  // that asks for unloading must use the content before it returns.
  EXPECT_TRUE(tip->destroyed());
  bool missing = false;
  ResourceManager::LoadAssetUnsafe<TextAsset>("Config/None", "", TextCb::Lambda([&](std::shared_ptr<TextAsset> t) { missing = !t; }), false, false);
  ASSERT_TRUE(PumpUntil([&] { return missing; }));
  EXPECT_EQ(LogCount("W:Asset not found:Config/None"), 1u);
}

TEST_F(AssetLoadTest, UnsafeBundleLoadsTouchNoCounters) {
  std::shared_ptr<TextAsset> got;
  bool done = false;
  ResourceManager::LoadAssetUnsafe<TextAsset>("ui/main", "Panel", TextCb::Lambda([&](std::shared_ptr<TextAsset> t) {
                                                got = t;
                                                done = true;
                                                // Inside the callback the bundle is still loaded; it
                                                // goes away once the callback has returned, as the
                                                // checks below show.
                                                EXPECT_FALSE(platform::AssetBundle::GetAllLoadedAssetBundles().empty());
                                              }),
                                              true, true);
  // Read directly after the start, while the load may still be running: an unsafe load is not
  // counted even then.
  EXPECT_EQ(ResourceManager::ProgressingCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->destroyed());  // unloaded with its objects after the callback
  EXPECT_TRUE(platform::AssetBundle::GetAllLoadedAssetBundles().empty());
  // The manager's own table never saw this bundle, so none of its reference counts protect it.
  EXPECT_EQ(ResourceManager::GetBundleCount(), 0);
  EXPECT_EQ(ResourceManager::RequestCount(), 0u);

  done = false;
  // `done` is set only by a null answer, so the wait cannot succeed on a wrongly found asset.
  ResourceManager::LoadAssetUnsafe<TextAsset>("ui/main", "Nope", TextCb::Lambda([&](std::shared_ptr<TextAsset> t) { done = !t; }), false, true);
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(LogCount("W:Asset not found:Nope in ui/main"), 1u);

  std::shared_ptr<platform::AssetBundle> mine;
  ResourceManager::LoadBundleUnsafe("ui/main.bytes", Core::CallBack<std::shared_ptr<platform::AssetBundle>>::Lambda(
                                                         [&](std::shared_ptr<platform::AssetBundle> b) { mine = b; }),
                                    false);
  // There is no pumping before this check: the bundle is handed over inside the call.
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->Contains("Panel"));
  // The manager does not track a bundle obtained this way, so the receiver has to unload it.
  mine->Unload(true);
  // A missing bundle throws to the caller here, while the asset loads above answer null through
  // their callback.
  EXPECT_THROW(ResourceManager::LoadBundleUnsafe("ui/none", nullptr, true), std::exception);
  // A path with a parent folder step is rejected as an argument error, although the file name it
  // ends in exists.
  EXPECT_THROW(ResourceManager::LoadAssetStream("../ui/main.bytes", nullptr, false), Core::ArgumentError);
  std::shared_ptr<platform::Stream> stream;
  ResourceManager::LoadAssetStream("ui/main.bytes", Core::CallBack<std::shared_ptr<platform::Stream>>::Lambda(
                                                        [&](std::shared_ptr<platform::Stream> s) { stream = s; }),
                                   false);
  ASSERT_TRUE(stream);
  EXPECT_GT(stream->Length(), 16);
  // The receiver owns the stream and has to close it.
  stream->Dispose();
}

}  // namespace
}  // namespace manager_test
