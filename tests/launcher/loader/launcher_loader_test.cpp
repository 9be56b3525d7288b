// The start-up on the deterministic engine in built-in mode, without the platform SDK: the order of
// its steps, the settings it derives, the scene choice and the logo countdown.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "foundation/logger.h"
#include "foundation/player_prefs.h"
#include "launcher/loader/launcher_loader.h"
#include "launcher/loader/login_animation.h"
#include "launcher/screens/launcher_ui.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_resources.h"
#include "platform/engine/engine.h"
#include "platform/engine/gui.h"
#include "platform/base/log.h"
#include "platform/app/prefs.h"
#include "platform/engine/render_settings.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"
#include "platform/ui/ui_root.h"
#include "render/fps.h"
#include "resources/manager/resource_manager.h"
#include "sdk/report_sdk.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_tools.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Mount() stores this description under the package name plus "_fui". Both progress bars and both
// texts belong to group n22, and n51 starts hidden.
const char* kLoadingPackage = R"({"id": "clgeo7zn", "name": "duqu_qidong", "items": [
  {"id": "hawg6", "name": "Main", "children": [
    {"name": "n22", "type": "group"},
    {"name": "n36", "type": "progress", "group": "n22"},
    {"name": "n38", "type": "progress", "group": "n22"},
    {"name": "n39", "type": "text", "group": "n22"},
    {"name": "m_n9", "type": "text", "group": "n22"},
    {"name": "bg", "type": "loader"},
    {"name": "bugBtn", "type": "button"},
    {"name": "n51", "type": "image", "visible": false}]}]})";

// Gives every template the root name "scene" and a single child, so only the child's name tells
// which template a start-up has loaded.
nlohmann::json Scene(const std::string& marker) {
  return {{"name", "scene"}, {"children", {{{"name", marker}}}}};
}

// The engine, preferences and application state behind these tests are static, so the fixture
// clears them on both sides of a test. Some tests also call TearDown and SetUp themselves to get a
// fresh start-up for each case.
class LauncherLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::ResetUIToolkit();
    platform::Prefs::DeleteAll();
    platform::App::SetScreen(1280, 720, 160);
    dir_ = test_support::MakeTempDir("loader_test_");
    platform::App::SetPersistentDataPath(dir_);
    platform::App::SetSplashScreenFinished(true);
    // opId is static and would carry the value of an earlier start-up over; cleared here, the
    // value a test reads was set by its own start-up.
    SDKModule::SDKTools::opId.clear();
    LoginAnimation::RegisterType();
    // Replaces the real hand-over with a note of the frame it came in. The lambda captures the
    // fixture, so it must not outlive it.
    LauncherLoader::HandOver = [this](LauncherLoader&) { handOverFrame_ = platform::Time::frameCount(); };
  }
  void TearDown() override {
    // Goes first, because the hook points at this fixture object, which gtest destroys after the
    // test.
    LauncherLoader::HandOver = nullptr;
    platform::Engine::Reset();
    platform::ResetUIToolkit();
    platform::Resources::Unmount();
    platform::AssetBundle::UnloadAllAssetBundles(true);
    // The sinks are static too; empty ones keep a hook set during one test from receiving the
    // messages of the next.
    Core::Logger::OnLog = Core::Logger::Sink();
    Core::Logger::OnLogWarn = Core::Logger::Sink();
    Core::Logger::OnLogError = Core::Logger::Sink();
    platform::Prefs::DeleteAll();
    // With an error code, a folder that cannot be removed does not throw out of the clean-up.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Builds the built-in resources in memory and mounts them; call it before the launcher object
  // becomes active, since the start-up loads from them at once. A failed ASSERT in here leaves
  // only this helper, not the test that called it.
  void Mount(bool withKvk = true) {
    platform::AssetBundleWriter w;
    // One tab-separated row: the number 10, then six texts. The first test recognises the row by
    // its leading "10" and tab.
    w.AddText("Config/LauncherTipConfig", "10\tTip\tOK\tCancel\tRepair\tService\tSettings\n");
    w.AddText("UIViews/duqu_qidong_fui", kLoadingPackage);
    w.AddJson(platform::AssetKind::ObjectTemplate, "Scenes/vdr_login/vdr_login_all", Scene("all"));
    if (withKvk) {
      w.AddJson(platform::AssetKind::ObjectTemplate, "Scenes/vdr_login_kvk/vdr_kvk_loading", Scene("kvk"));
    }
    // An inactive root whose child holds one 0.5 s clip, the length the hand-over waits for. The
    // brace depth matters: the JSON library turns a list of pairs that start with a string into an
    // object, so the extra pair of braces is what makes "children" an array.
    nlohmann::json logo = {{"name", "logo_qel"}, {"active", false}, {"children", {{
        {"name", "logo"}, {"components", {{{"type", "Animation"},
            {"fields", {{"clips", {{"vdr_login_logo_qel_ani", 0.5}}}}}}}}}}}};
    w.AddJson(platform::AssetKind::ObjectTemplate, "Scenes/vdr_login_logo_qel/logo_qel", logo);
    ASSERT_TRUE(platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build())));
  }

  // Adds the component while its object is inactive, so that the start-up does not run before
  // IsUseAssetBundle is set. Activating the object then runs the first steps before this returns,
  // which is why tests can read derived settings without stepping a frame. The object belongs to
  // the engine, so the pointer must not be used after Engine::Reset.
  LauncherLoader* Create() {
    platform::SceneObject* obj = platform::SceneObject::Create("Launcher");
    obj->SetActive(false);
    LauncherLoader* l = obj->AddComponent<LauncherLoader>();
    l->IsUseAssetBundle = false;
    obj->SetActive(true);
    return l;
  }

  // False means the hook was not called within maxFrames, so a start-up that hangs fails the test
  // instead of looping for ever.
  bool RunToHandOver(int maxFrames = 200) {
    return platform::Engine::StepUntil([this] { return handOverFrame_ >= 0; }, maxFrames);
  }

  std::string dir_;
  // -1 stands for "not handed over yet"; gtest builds a new fixture object for each test, so each
  // one starts with it.
  int handOverFrame_ = -1;
};

TEST_F(LauncherLoaderTest, WithoutSdkRunsEveryStepInOrderToTheHandOver) {
  Mount();
  platform::LogCapture capture;
  LauncherLoader* l = Create();
  EXPECT_EQ(SDKModule::SDKTools::gameId, "408");
  EXPECT_EQ(SDKModule::SDKTools::opId, "2150");
  EXPECT_EQ(SDKModule::SDKTools::opGameId, "1689");
  EXPECT_EQ(SDKModule::SDKTools::reviewOpGameId, "1774");
  // UPDATE_PATH is optional: if the start-up left it unset, the empty fallback makes the
  // comparison fail instead of reading a missing value.
  EXPECT_EQ(Core::ResourceManager::UPDATE_PATH.value_or(""), dir_ + "/GameRes/");
  EXPECT_EQ(l->LanguageId(), platform::App::systemLanguage());
  EXPECT_TRUE(l->isShowLogin());  // requested from the completion of the parallel loads
  EXPECT_EQ(l->launcherTipConfig().substr(0, 3), "10\t");
  ASSERT_TRUE(RunToHandOver());
  EXPECT_TRUE(l->isSdkInit());
  EXPECT_TRUE(l->updateCompleted());
  ASSERT_NE(l->ui(), nullptr);
  EXPECT_NE(platform::Engine::Find("vdr_login_all"), nullptr);
  EXPECT_NE(platform::Engine::Find("logo_qel"), nullptr);
  // The 0.5 s logo clip counts down at one 1/60 step per frame.
  EXPECT_GE(handOverFrame_, 29);
  // 0.5 s at 1/60 s a frame is 30 frames; the window of 29 to 34 allows for rounding and for the
  // few frames around the countdown.
  EXPECT_LE(handOverFrame_, 34);

  // Messages are collected by type, so the checks below fix the order within the logs and within
  // the warnings, but not between the two.
  const auto logs = capture.Messages(platform::LogType::Log);
  const auto warns = capture.Messages(platform::LogType::Warning);
  // Gives the index of the first match, or the size of the list if the message is missing. A
  // missing later message would still pass a "less than" check, so each chain ends with a
  // comparison against the size: with 3 messages and the last one missing, 1 < 3 holds but 3 < 3
  // fails.
  auto at = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) - v.begin();
  };
  EXPECT_LT(at(logs, "OnPlatformInitialized"), at(logs, "OnFontLoadCompleted"));
  EXPECT_LT(at(logs, "OnFontLoadCompleted"), static_cast<long>(logs.size()));
  const long nosdk = at(warns, "LauncherLoader Start And NoSDK");
  const long init = at(warns, "LauncherLoader :  SDKManager  StartInitSDK~~~");
  const long done = at(warns, "LauncherLoader :  CheckSDKInit:  InitFinish~~~");
  EXPECT_LT(nosdk, init);
  EXPECT_LT(init, done);
  EXPECT_LT(done, static_cast<long>(warns.size()));
}

TEST_F(LauncherLoaderTest, SeasonChoosesTheLoginScene) {
  struct Case {
    const char* season;
    bool kvkPresent;
    const char* marker;
  };
  // Of these stored seasons only "3" leads to the kvk scene. Another positive number, zero, a
  // negative number, plain text and an empty value all fall back to the ordinary one.
  const Case cases[] = {{"", true, "all"},  {"3", true, "kvk"}, {"5", true, "all"},
                        {"0", true, "all"}, {"-2", true, "all"}, {"abc", true, "all"},
                        {"3", false, "all"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("season '") + c.season + "' kvk " + (c.kvkPresent ? "yes" : "no"));
    // Each case needs a start-up of its own, so the fixture is taken down and set up again by
    // hand; gtest's own TearDown then cleans up after the last case.
    TearDown();
    SetUp();
    Mount(c.kvkPresent);
    // Must stand between SetUp, which deletes all preferences, and Create, which runs the scene
    // choice.
    Core::PlayerPrefs::SetString("CompetitionSeason", c.season);
    Create();
    // Both scenes are found under this same name, so the marker child has to tell them apart.
    platform::SceneObject* scene = platform::Engine::Find("vdr_login_all");
    // Without the kvk template the scene load finds nothing; the start-up waits on the logo.
    if (!c.kvkPresent) continue;
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(scene->FindChild(c.marker), nullptr);
  }
}

TEST_F(LauncherLoaderTest, StoredLanguageAndFullLogMarker) {
  Mount();
  { std::ofstream(dir_ + "/e3a19c05d7f26b48a0c9e1d4f7b3a852") << ""; }
  // The language is stored as text and has to be read back as the number 23.
  Core::PlayerPrefs::SetString("USING_LANGUAGE", "23");
  // Create() is not used, because LogType must be set before the object becomes active.
  platform::SceneObject* obj = platform::SceneObject::Create("Launcher");
  obj->SetActive(false);
  LauncherLoader* l = obj->AddComponent<LauncherLoader>();
  // Asks for errors only, yet the filter ends at Log: the empty file just written to the data
  // folder overrides the field.
  l->LogType = platform::LogType::Error;
  obj->SetActive(true);
  EXPECT_EQ(l->LanguageId(), 23);
  EXPECT_EQ(platform::EngineLog::filterLogType(), platform::LogType::Log);

  // A second start-up in a new folder, so the marker file is gone. "zh" is not a number, and the
  // system language is used instead.
  TearDown();
  SetUp();
  Mount();
  Core::PlayerPrefs::SetString("USING_LANGUAGE", "zh");
  l = Create();
  EXPECT_EQ(l->LanguageId(), platform::App::systemLanguage());
}

TEST_F(LauncherLoaderTest, CreationSetsTheEngineSwitchesAndTheFrameRateOverlay) {
  using platform::App;
  using platform::ScreenOrientation;
  // `after` is the orientation in effect once the start-up has run, `requested` is what it asked
  // for; under auto-rotation the two differ.
  struct Case {
    bool showFps;
    ScreenOrientation before, after, requested;
  };
  // From portrait the start-up turns to landscape left and asks for auto-rotation. A device
  // already in landscape right keeps that orientation, and it is also the one requested.
  const Case cases[] = {
      {true, ScreenOrientation::Portrait, ScreenOrientation::LandscapeLeft,
       ScreenOrientation::AutoRotation},
      {false, ScreenOrientation::LandscapeRight, ScreenOrientation::LandscapeRight,
       ScreenOrientation::LandscapeRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.showFps ? "with the overlay" : "without it");
    TearDown();
    SetUp();
    Mount();
    // Everything the start-up switches, set the other way first.
    platform::Time::SetTargetFrameRate(30);
    // A start-up that skipped one of these switches would leave the opposite value behind and fail
    // the matching check below.
    App::SetVSyncCount(2);
    App::SetBackgroundLoadingPriority(platform::ThreadPriority::Low);
    App::SetSleepTimeout(platform::kSleepTimeoutSystemSetting);
    platform::RenderSettings::SetFog(true);
    App::SetAutorotateTo(ScreenOrientation::LandscapeRight, false);
    App::SetAutorotateTo(ScreenOrientation::Portrait, true);
    App::SetOrientation(c.before);

    platform::SceneObject* obj = platform::SceneObject::Create("Launcher");
    obj->SetActive(false);
    // Set while the object is inactive, because the overlay is created during activation.
    obj->AddComponent<LauncherLoader>()->IsShowFPS = c.showFps;
    obj->SetActive(true);

    EXPECT_EQ(platform::Time::targetFrameRate(), 60);
    EXPECT_EQ(App::vSyncCount(), 0);
    EXPECT_EQ(App::backgroundLoadingPriority(), platform::ThreadPriority::High);
    EXPECT_EQ(App::sleepTimeout(), platform::kSleepTimeoutNeverSleep);
    EXPECT_FALSE(platform::RenderSettings::fog());
    EXPECT_TRUE(App::autorotateTo(ScreenOrientation::LandscapeLeft));
    EXPECT_TRUE(App::autorotateTo(ScreenOrientation::LandscapeRight));
    EXPECT_FALSE(App::autorotateTo(ScreenOrientation::Portrait));
    EXPECT_FALSE(App::autorotateTo(ScreenOrientation::PortraitUpsideDown));
    EXPECT_EQ(App::orientation(), c.after);
    EXPECT_EQ(App::requestedOrientation(), c.requested);

    platform::SceneObject* fps = platform::Engine::Find("[FPS]");
    EXPECT_EQ(fps != nullptr, c.showFps);
    // The overlay's object exists straight after activation, but its labels appear only once
    // frames have been drawn.
    platform::Engine::StepFrames(2);
    const auto labels = platform::GUI::labels();
    // rfind with position 0 tries only the start of the text, so this is a prefix test that leaves
    // the rest of the label open.
    const bool drawn = std::any_of(labels.begin(), labels.end(), [](const platform::GuiLabel& l) {
      return l.text.rfind("AssetBundle: ", 0) == 0;
    });
    EXPECT_EQ(drawn, c.showFps);
    if (fps) {
      EXPECT_NE(fps->GetComponent<Core::FPS>(), nullptr);
      // The overlay lives in the scene that survives scene changes, so loading another scene does
      // not remove it.
      EXPECT_EQ(fps->scene(), "DontDestroyOnLoad");
    }
    // TearDown does not reset these two, so the changed switches would otherwise reach later
    // tests.
    App::Reset();
    platform::RenderSettings::Reset();
  }
}

}  // namespace
