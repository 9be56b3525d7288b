// Launcher utilities: sizes, case-insensitive tests, versions, music setting, channels, cache clearing.
#include "launcher/utils/launcher_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/player_prefs.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/app/crash_reporter.h"
#include "platform/app/prefs.h"
#include "platform/ui/ui_package.h"
#include "sdk/sdk_tools.h"
#include "tests/support/log_capture.h"
#include "tests/support/sdk_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::TextAsset;
using Bundle = LauncherUtils::BundlePtr;

// The temporary stream closes at the end of its statement, so the file is complete on disk when
// this returns. Binary mode keeps the bytes as given.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Builds the archive in memory and opens it through the normal stream loader, so tests get a real
// bundle without touching the disk.
std::shared_ptr<platform::AssetBundle> MemoryBundle(const platform::AssetBundleWriter& w) {
  return platform::AssetBundle::LoadFromStream(std::make_unique<platform::MemoryReadStream>(w.Build()));
}

// The utilities work on process-wide state: app paths, preferences, the op id, the crash reporter
// and the resource hooks. The fixture resets these before and after a test so that no case depends
// on the one run before it.
class LauncherUtilsTest : public sdk_test::SdkFixture {
 protected:
  void SetUp() override {
    SdkFixture::SetUp();
    // A separate root per test, with "data" and "streaming" below it, lets a test place a file in
    // one location and prove that the other was not used.
    root_ = test_support::MakeTempDir("launcher_utils_");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "streaming");
    platform::App::SetPersistentDataPath((root_ / "data").string());
    platform::App::SetStreamingAssetsPath((root_ / "streaming").string());
    platform::Prefs::Reload();
    platform::Prefs::DeleteAll();
    SDKModule::SDKTools::ResetForTests();
    platform::CrashReporter::Reset();
    LauncherResourceAccess::ResetToDefaults();
  }
  void TearDown() override {
    // Restoring the default loader comes first because the one from UseBundles holds a pointer to
    // this fixture and often references to locals of the finished test.
    LauncherResourceAccess::ResetToDefaults();
    // Passing true also destroys the objects loaded from the bundles, so nothing survives into the
    // next test.
    platform::AssetBundle::UnloadAllAssetBundles(true);
    platform::Prefs::DeleteAll();
    SDKModule::SDKTools::ResetForTests();
    platform::CrashReporter::Reset();
    SdkFixture::TearDown();
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(root_, ec);
  }

  // Bundle mode with a loader that answers `make(name)` and records the names asked for.
  void UseBundles(std::function<Bundle(const std::string&)> make) {
    LauncherResourceAccess::isUseAssetBundle = true;
    // `make` is copied into the loader because the loader outlives this call. Whatever `make`
    // captures by reference must live until the last load in the test.
    LauncherResourceAccess::LoadBundleUnsafe = [this, make](const std::string& name, bool appendBytes) {
      // The name is recorded before `make` runs, so a request shows up even when `make` throws or
      // returns null. The ".bytes" suffix is added only to the record, to show that the caller set
      // the flag; `make` gets the bare name.
      asked_.push_back(name + (appendBytes ? ".bytes" : ""));
      return make(name);
    };
  }

  fs::path root_;
  // Gives the warnings captured so far; a test that counts the lines of a single call has to clear
  // the capture first.
  std::vector<std::string> Warnings() const { return capture_.Texts('W'); }
  test_support::LogCapture capture_;
  std::vector<std::string> asked_;
};

// A unit changes only above its limit, not at it: 1048576 bytes still print as 1024.00KB, and one
// byte more gives 1.00MB. The same holds for GB, which is used only when asked for; otherwise
// 2147483648 bytes stay 2048.00MB.
TEST(LauncherUtilsPure, FormatSizeUnitsAndBoundaries) {
  struct Case {
    std::int64_t size;
    bool showGB;
    const char* text;
  } cases[] = {
      {0, false, "0.00KB"},
      {1536, false, "1.50KB"},
      {1048576, false, "1024.00KB"},
      {1048577, false, "1.00MB"},
      {2147483648LL, false, "2048.00MB"},
      {2147483648LL, true, "2.00GB"},
      {1073741824LL, true, "1024.00MB"},
      {1073741825LL, true, "1.00GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(LauncherUtils::FormatSize(c.size, c.showGB), c.text) << c.size;
}

// The text comes first and the part to look for second. Case is ignored on both sides, an empty
// prefix matches, and a part longer than the text gives false rather than reading past its end.
TEST(LauncherUtilsPure, CaseInsensitiveTextTests) {
  EXPECT_TRUE(LauncherUtils::StrStartsWith("HTTPS://x", "https"));
  EXPECT_FALSE(LauncherUtils::StrStartsWith("ht", "http"));
  EXPECT_TRUE(LauncherUtils::StrStartsWith("abc", ""));
  EXPECT_TRUE(LauncherUtils::StrContains("PERU", "ru"));
  EXPECT_TRUE(LauncherUtils::StrContains("xcNx", "CN"));
  EXPECT_FALSE(LauncherUtils::StrContains("us", "cn"));
  EXPECT_FALSE(LauncherUtils::StrContains("c", "cn"));
}

TEST_F(LauncherUtilsTest, CheckHasNewVersionComparesStrictDecimalParts) {
  platform::App::SetVersion("1.2.3");
  struct Case {
    const char* server;
    bool notOlder;
  } cases[] = {
      {"1.2.3", true}, {"1.2", true},    {"1.2.3.4", true}, {"1.2.2", true},  {"0.9.9", true},
      {"1.3", false},  {"1.2.10", false}, {"1.10.0", false}, {"1.2.a", false}, {"1.+2.3", false},
      {"1. 2", false}, {"1..3", false},  {"", false},       {"1.2.4294967299", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LauncherUtils::CheckHasNewVersion(c.server), c.notOlder) << c.server;
  // A malformed app version gives false as well, even against a well-formed server version.
  platform::App::SetVersion("1.x.3");
  EXPECT_FALSE(LauncherUtils::CheckHasNewVersion("1.2.3"));
}

// The music is on when the key is missing or empty, or when the part before the first '#' is
// exactly "1". "1#171234" therefore gives 1, while "11" gives 0. "#1" also gives 0: its first part
// is empty, but the stored text is not.
TEST_F(LauncherUtilsTest, SettingMusicValueReadsThePartBeforeTheFirstHash) {
  EXPECT_EQ(LauncherUtils::GetSettingMusicValue(), 1.0f);  // missing
  struct Case {
    const char* stored;
    float value;
  } cases[] = {{"", 1}, {"1", 1}, {"1#171234", 1}, {"0#171234", 0}, {"0", 0}, {"11", 0}, {"#1", 0}};
  for (const auto& c : cases) {
    Core::PlayerPrefs::SetString("GAME_SETTINGMUSICBTN", c.stored);
    EXPECT_EQ(LauncherUtils::GetSettingMusicValue(), c.value) << c.stored;
  }
}

TEST_F(LauncherUtilsTest, ChannelTestsMatchTheOpIdExactly) {
  using Test = bool (*)();
  // Each op id is paired with the checks that must accept it; several ids satisfy more than one.
  // The last two rows show that a leading zero or a trailing space matches nothing, so ids compare
  // as text and not as numbers.
  const std::vector<std::pair<std::string, std::vector<Test>>> cases = {
      {"3166", {&LauncherUtils::IsFenmar, &LauncherUtils::IsVossen}},
      {"3283", {&LauncherUtils::IsZQ, &LauncherUtils::IsZQ_Spare}},
      {"3282", {&LauncherUtils::IsZQ}},
      {"2790", {&LauncherUtils::IsDessa}},
      {"2937", {&LauncherUtils::IsSelta}},
      {"3267", {&LauncherUtils::IsHarlune, &LauncherUtils::IsAAB}},
      {"2181", {&LauncherUtils::IsPellam}},
      {"3389", {&LauncherUtils::IsWx}},
      {"631", {&LauncherUtils::IsWxWeb}},
      {"3392", {&LauncherUtils::IsUmbral, &LauncherUtils::IsAAB}},
      {"3435", {&LauncherUtils::IsMirvon, &LauncherUtils::IsAAB}},
      {"3469", {&LauncherUtils::IsTarsel, &LauncherUtils::IsAAB}},
      {"03166", {}},
      {"3166 ", {}},
  };
  // A new channel check has to be added here too. One that appears only in the table above would
  // never be called, since the loop walks this list.
  const std::vector<Test> all = {
      &LauncherUtils::IsDessa, &LauncherUtils::IsSelta,  &LauncherUtils::IsFenmar, &LauncherUtils::IsHarlune,
      &LauncherUtils::IsVossen, &LauncherUtils::IsPellam, &LauncherUtils::IsZQ,     &LauncherUtils::IsZQ_Spare,
      &LauncherUtils::IsWx,    &LauncherUtils::IsWxWeb,  &LauncherUtils::IsUmbral, &LauncherUtils::IsMirvon,
      &LauncherUtils::IsTarsel, &LauncherUtils::IsAAB};
  for (const auto& [id, passing] : cases) {
    SDKModule::SDKTools::SetOPId(id);
    // Runs the full grid, so a check that accepts an id it should not fails just like one that
    // misses its own.
    for (std::size_t i = 0; i < all.size(); ++i) {
      const bool expected = std::find(passing.begin(), passing.end(), all[i]) != passing.end();
      EXPECT_EQ(all[i](), expected) << "op id " << id << " test #" << i;
    }
  }
}

TEST_F(LauncherUtilsTest, ClearCacheWipesOnlyWhenTheBuildChanges) {
  platform::App::SetVersion("2.0.1");
  platform::App::SetBuildGUID("abc");
  const fs::path update = root_ / "data" / "GameRes";
  LauncherResourceAccess::updatePath = update.string() + "/";
  WriteFile(update / "ui" / "a.bytes", "x");

  // The stored mark is the version, an underscore and the build GUID. It equals the current build
  // here, so neither the update folder nor the download cache is touched.
  Core::PlayerPrefs::SetString("APP_BUILD_GUID", "2.0.1_abc");
  LauncherUtils::ClearCache();
  EXPECT_TRUE(fs::exists(update / "ui" / "a.bytes"));
  EXPECT_EQ(platform::App::clearDownloadCacheCount(), 0);

  // Only the version part differs, which is enough to count as another build. The update folder
  // itself goes, not just its files, the download cache is cleared once, and the new mark is
  // written.
  Core::PlayerPrefs::SetString("APP_BUILD_GUID", "2.0.0_abc");
  LauncherUtils::ClearCache();
  EXPECT_FALSE(fs::exists(update));
  EXPECT_EQ(platform::App::clearDownloadCacheCount(), 1);
  platform::Prefs::Reload();  // saved, not only set
  EXPECT_EQ(Core::PlayerPrefs::GetString("APP_BUILD_GUID"), "2.0.1_abc");
}

// The update folder exists and its path is set, so only the empty data path can be holding the
// deletion back. The build mark is not written either.
TEST_F(LauncherUtilsTest, ClearCacheTouchesNothingWithoutAnAppDataPath) {
  const fs::path update = root_ / "GameRes";
  LauncherResourceAccess::updatePath = update.string() + "/";
  WriteFile(update / "keep.bytes", "x");
  platform::App::SetPersistentDataPath("");
  LauncherUtils::ClearCache();
  LauncherUtils::ClearHotFixCache();
  EXPECT_TRUE(fs::exists(update / "keep.bytes"));
  EXPECT_FALSE(Core::PlayerPrefs::HasKey("APP_BUILD_GUID"));
}

TEST_F(LauncherUtilsTest, ClearHotFixCacheNeverFollowsSymbolicLinks) {
  const fs::path outside = root_ / "outside";
  WriteFile(outside / "precious.txt", "keep");
  const fs::path update = root_ / "data" / "GameRes";

  // A link inside the folder: the link goes, its target stays.
  WriteFile(update / "a.bytes", "x");
  // Deleting recursively through this link would remove precious.txt, which lies outside the
  // update folder.
  fs::create_directory_symlink(outside, update / "link");
  LauncherResourceAccess::updatePath = update.string() + "/";
  LauncherUtils::ClearHotFixCache();
  // `symlink_status` looks at the link itself. A plain `exists` follows links, so it would report
  // a leftover link with a lost target as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(update)));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));

  // The folder itself a link (the trailing '/' must not resolve it).
  fs::create_directory_symlink(outside, update);
  LauncherUtils::ClearHotFixCache();
  EXPECT_FALSE(fs::exists(fs::symlink_status(update)));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));

  LauncherResourceAccess::updatePath.reset();  // not set: nothing to do, no throw
  LauncherUtils::ClearHotFixCache();
}

// Bundle mode is off after the fixture's reset, so even a name with no file behind it is reported
// as present, and no path is logged.
TEST_F(LauncherUtilsTest, CheckAssetBundleOutsideBundleModeLooksAtNothing) {
  EXPECT_TRUE(LauncherUtils::CheckAssetBundle("NoSuchFile", true));
  EXPECT_TRUE(Warnings().empty());
}

// The name is lowercased and given ".bytes" before the search. One warning is logged per path
// tried, so the number of warnings tells how far the search went. The second argument decides
// whether the update folder is searched at all.
TEST_F(LauncherUtilsTest, CheckAssetBundleLooksInTheUpdateFolderThenTheStreamingRoot) {
  LauncherResourceAccess::isUseAssetBundle = true;
  // The update path ends in '/' and the streaming root does not, which is why the expected texts
  // below join them differently.
  const std::string update = (root_ / "data" / "GameRes").string() + "/";
  const std::string streaming = (root_ / "streaming").string();
  LauncherResourceAccess::updatePath = update;

  EXPECT_FALSE(LauncherUtils::CheckAssetBundle("UI/Login", true));
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"检查 路径 1 " + update + "ui/login.bytes",
                                                 "检查 路径 2 " + streaming + "/ui/login.bytes"}));

  WriteFile(streaming + "/ui/login.bytes", "b");
  capture_.Clear();
  // With false the update folder is skipped, so there is one warning, for the streaming path.
  EXPECT_TRUE(LauncherUtils::CheckAssetBundle("UI/Login", false));
  EXPECT_EQ(Warnings().size(), 1u);

  fs::remove(streaming + "/ui/login.bytes");
  WriteFile(update + "ui/login.bytes", "b");
  capture_.Clear();
  // The hit in the update folder ends the search before the streaming root, hence again a single
  // warning.
  EXPECT_TRUE(LauncherUtils::CheckAssetBundle("ui/login", true));
  EXPECT_EQ(Warnings().size(), 1u);
  // The file is now only in the update folder, so a search limited to the streaming root misses
  // it.
  EXPECT_FALSE(LauncherUtils::CheckAssetBundle("ui/login", false));
}

// The whole lowercased path names the bundle and the last segment names the asset inside it. The
// bundle is open while the callback runs and is unloaded with its objects right after, so a
// callback must copy the text out and not keep the asset.
TEST_F(LauncherUtilsTest, LoadTextAssetUnloadsItsBundleAfterTheCallback) {
  std::shared_ptr<platform::AssetBundle> loaded;
  UseBundles([&](const std::string&) {
    platform::AssetBundleWriter w;
    w.AddText("LauncherTipConfig", "10\tHello");
    // Assigning while returning leaves the test its own reference, so it can ask for the unloaded
    // state after the utility has let go of the bundle.
    return loaded = MemoryBundle(w);
  });
  std::string text;
  bool unloadedDuringCallback = true;
  std::shared_ptr<TextAsset> kept;
  LauncherUtils::LoadTextAsset("Config/LauncherTipConfig", Core::CallBack<std::shared_ptr<TextAsset>>::Lambda(
                                                               [&](std::shared_ptr<TextAsset> a) {
                                                                 ASSERT_TRUE(a);
                                                                 text = a->text();
                                                                 kept = a;
                                                                 unloadedDuringCallback = loaded->unloaded();
                                                               }));
  EXPECT_EQ(asked_, std::vector<std::string>{"config/launchertipconfig.bytes"});
  EXPECT_EQ(text, "10\tHello");
  EXPECT_FALSE(unloadedDuringCallback);
  EXPECT_TRUE(loaded->unloaded());
  EXPECT_TRUE(kept->destroyed());  // unloaded together with its objects
}

// The callback runs exactly once in each failing case, with null, so callers need no separate
// error path. The cases are no bundle, a bundle without the wanted asset, and a loader that
// throws.
TEST_F(LauncherUtilsTest, LoadTextAssetHandsNullWhenTheBundleOrAssetIsMissing) {
  std::shared_ptr<platform::AssetBundle> loaded;
  bool giveBundle = false;
  UseBundles([&](const std::string&) -> Bundle {
    if (!giveBundle) return nullptr;
    platform::AssetBundleWriter w;
    w.AddText("Other", "x");
    return loaded = MemoryBundle(w);
  });
  int calls = 0;
  auto expectNull = Core::CallBack<std::shared_ptr<TextAsset>>::Lambda([&](std::shared_ptr<TextAsset> a) {
    ++calls;
    EXPECT_FALSE(a);
  });
  LauncherUtils::LoadTextAsset("Config/HotFixTipConfig", expectNull);
  giveBundle = true;
  LauncherUtils::LoadTextAsset("Config/HotFixTipConfig", expectNull);
  EXPECT_EQ(calls, 2);
  // The bundle is released even though the asset was not found in it.
  EXPECT_TRUE(loaded->unloaded());

  // An unreadable bundle file is logged and handed on as null.
  std::vector<std::string> errors;
  Core::Logger::OnLogError = Core::Logger::Sink::Lambda([&](const std::string& m) { errors.push_back(m); });
  // Replaces the recording loader with one that throws. The utility must catch this, log the
  // message once and still call back with null.
  LauncherResourceAccess::LoadBundleUnsafe = [](const std::string& url, bool) -> Bundle {
    throw Core::IOError("File Not found:" + url);
  };
  LauncherUtils::LoadTextAsset("Config/HotFixTipConfig", expectNull);
  // The sink refers to a local vector, so it is removed before the assertions below, one of which
  // can leave the test early.
  Core::Logger::OnLogError.Clear();
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("File Not found:config/hotfixtipconfig"), std::string::npos);

  // A throwing callback still releases the bundle.
  UseBundles([&](const std::string&) -> Bundle {
    platform::AssetBundleWriter w;
    w.AddText("Other", "x");
    return loaded = MemoryBundle(w);
  });
  // Unlike a loader failure, an exception from the callback reaches the caller, but only after the
  // bundle has been unloaded.
  EXPECT_THROW(LauncherUtils::LoadTextAsset("Config/HotFixTipConfig",
                                            Core::CallBack<std::shared_ptr<TextAsset>>::Lambda(
                                                [](std::shared_ptr<TextAsset>) { throw std::runtime_error("x"); })),
               std::runtime_error);
  EXPECT_TRUE(loaded->unloaded());
}

// Here the url is cut at its last '/': "UI/Textures/Logo" asks for bundle "ui/textures" and asset
// "Logo". The bundle is handed over still loaded, and the receiver decides when to unload it.
TEST_F(LauncherUtilsTest, LoadObjectSplitsTheUrlAndLeavesTheBundleToTheCaller) {
  std::shared_ptr<platform::AssetBundle> loaded;
  UseBundles([&](const std::string&) {
    platform::AssetBundleWriter w;
    w.AddText("Logo", "png");
    return loaded = MemoryBundle(w);
  });
  std::shared_ptr<TextAsset> got;
  Bundle gotBundle;
  LauncherUtils::LoadObject<TextAsset>("UI/Textures/Logo",
                                       Core::CallBack<std::shared_ptr<TextAsset>, Bundle>::Lambda(
                                           [&](std::shared_ptr<TextAsset> a, Bundle b) {
                                             got = a;
                                             gotBundle = b;
                                           }));
  EXPECT_EQ(asked_, std::vector<std::string>{"ui/textures.bytes"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text(), "png");
  EXPECT_EQ(gotBundle, loaded);
  EXPECT_FALSE(loaded->unloaded());
  // Only the last segment is used for the lookup, so the folders in front may be anything. A
  // repeated load returns the same object, and a missing name gives null.
  EXPECT_EQ(LauncherUtils::LoadObjectByBundle<TextAsset>("any/path/Logo", loaded), got);
  EXPECT_FALSE(LauncherUtils::LoadObjectByBundle<TextAsset>("any/path/Missing", loaded));
}

TEST_F(LauncherUtilsTest, LoadUIPackageFromABundleHandsPackageAndBundle) {
  std::shared_ptr<platform::AssetBundle> loaded;
  UseBundles([&](const std::string&) {
    platform::AssetBundleWriter w;
    // The package description is found under the last path segment plus "_fui", while the bundle
    // keeps the plain path as its name.
    w.AddText("Laucher_tips_fui",
              R"({"id":"grf5fhbp","name":"Laucher_tips","items":[{"id":"dq731","name":"Main"}]})");
    return loaded = MemoryBundle(w);
  });
  LauncherUtils::UIPackagePtr pkg;
  Bundle bundle;
  LauncherUtils::LoadUIPackage("UIViews/Laucher_tips",
                               Core::CallBack<LauncherUtils::UIPackagePtr, Bundle>::Lambda(
                                   [&](LauncherUtils::UIPackagePtr p, Bundle b) {
                                     pkg = p;
                                     bundle = b;
                                   }));
  EXPECT_EQ(asked_, std::vector<std::string>{"uiviews/laucher_tips.bytes"});
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->name(), "Laucher_tips");
  EXPECT_EQ(bundle, loaded);
  // The bundle stays loaded and goes to the callback together with the package, so releasing it is
  // again up to the receiver.
  EXPECT_FALSE(loaded->unloaded());
  // Packages are registered globally and the fixture's teardown does not remove them, so the test
  // does it itself.
  platform::UIPackage::RemoveAllPackages();
}

// In built-in mode assets are looked up by their full path in its original case, without
// lowercasing or splitting off a bundle name. The callbacks are the same as in bundle mode, with
// null in place of the bundle.
TEST_F(LauncherUtilsTest, BuiltInModeLoadsFromTheBuiltInResources) {
  platform::AssetBundleWriter w;
  w.AddText("Config/SplashConfig", "10\tsplash");
  w.AddText("UIViews/Laucher_tips_fui",
            R"({"id":"grf5fhbp","name":"Laucher_tips","items":[{"id":"dq731","name":"Main"}]})");
  ASSERT_TRUE(platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build())));
  // This loader fails loudly if it is reached. UseBundles also switches bundle mode on, so the
  // flag has to be turned off after this call, not before.
  UseBundles([](const std::string&) -> Bundle { throw std::logic_error("no bundle in built-in mode"); });
  LauncherResourceAccess::isUseAssetBundle = false;

  std::string text;
  LauncherUtils::LoadTextAsset("Config/SplashConfig", Core::CallBack<std::shared_ptr<TextAsset>>::Lambda(
                                                          [&](std::shared_ptr<TextAsset> a) { text = a ? a->text() : "null"; }));
  EXPECT_EQ(text, "10\tsplash");
  int calls = 0;
  // A missing built-in asset still produces one callback, with both arguments null.
  LauncherUtils::LoadObject<TextAsset>("Config/Missing", Core::CallBack<std::shared_ptr<TextAsset>, Bundle>::Lambda(
                                                             [&](std::shared_ptr<TextAsset> a, Bundle b) {
                                                               ++calls;
                                                               EXPECT_FALSE(a);
                                                               EXPECT_FALSE(b);
                                                             }));
  EXPECT_EQ(calls, 1);
  LauncherUtils::UIPackagePtr pkg;
  LauncherUtils::LoadUIPackage("UIViews/Laucher_tips", Core::CallBack<LauncherUtils::UIPackagePtr, Bundle>::Lambda(
                                                           [&](LauncherUtils::UIPackagePtr p, Bundle b) {
                                                             pkg = p;
                                                             EXPECT_FALSE(b);
                                                           }));
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->id(), "grf5fhbp");
  EXPECT_TRUE(asked_.empty());
  platform::UIPackage::RemoveAllPackages();
  // The mounted resources are global and are not undone by the fixture's teardown.
  platform::Resources::Unmount();
}

TEST_F(LauncherUtilsTest, QuitClosesTheCrashReporterThenExits) {
  // The callback has run by the time the setup returns: its line is the only one in the reporter,
  // which the fixture emptied beforehand.
  LauncherUtils::SetupPlatformAPI(Core::CallBack<>::Lambda([] { platform::CrashReporter::Log(platform::CrashLogSeverity::Info, "t", "setup"); }));
  EXPECT_EQ(platform::CrashReporter::LogLines().size(), 1u);
  LauncherUtils::Quit();
  EXPECT_EQ(platform::CrashReporter::closeCount(), 1);
  bool exited = false;
  // The recorded Java calls may include others, so the loop looks for an "exit" anywhere among
  // them instead of expecting a fixed position.
  for (const auto& c : platform::JavaRuntime::Calls()) exited |= c.member == "exit";
  EXPECT_TRUE(exited);
}

}  // namespace
