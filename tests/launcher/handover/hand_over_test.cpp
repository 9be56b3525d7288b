// The hand-over: payload from the package or the hot-update folder through the resource manager,
// the digest check at load time, the wait for the installer step, and the 21 start values.
#include "launcher/handover/hand_over.h"

#include <algorithm>

#include "launcher/handover/assembly_loader.h"
#include "launcher/handover/install_vc_redist.h"
#include "launcher/handover/payload_trust.h"
#include "platform/hotupdate/hot_update.h"
#include "platform/base/log.h"
#include "resources/archive/bundle_system.h"
#include "sdk/sdk_tools.h"
#include "tests/support/resource_manager_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::SceneObject;

class Host : public platform::Component {};

fs::path Payload(const std::string& folder = "payload") {
  return fs::path(RT_BINARY_DIR) / "sample_game" / folder / "plugins";
}

std::string FileMd5(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return SDKModule::SDKTools::CalcMD5Hash(std::string(std::istreambuf_iterator<char>(in), {}));
}

class HandOverTest : public manager_test::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    fs::create_directories(root_ / "stream" / "plugins");
    for (const auto& e : fs::directory_iterator(Payload()))
      fs::copy_file(e.path(), root_ / "stream" / "plugins" / e.path().filename());
    Core::ResourceManager::Initialize(true);
    PayloadTrust::ClearExpectedDigests();
    InstallVCRedist::SetExitCode(0);
    host_ = SceneObject::Create("Launcher")->AddComponent<Host>();
  }
  void TearDown() override {
    PayloadTrust::ClearExpectedDigests();
    InstallVCRedist::SetExitCode(0);
    ManagerTest::TearDown();
  }

  // Puts the patched game assembly into the hot-update folder and records it there.
  void InstallPatchedDemo() {
    const fs::path dst = root_ / "data" / "GameRes" / "plugins" / "quillon-demo.bytes";
    fs::create_directories(dst.parent_path());
    fs::copy_file(Payload("payload_v2") / "quillon-demo.bytes", dst);
    Core::ResourceManager::AddHotfixDownloadedFile("plugins/quillon-demo.bytes|" + FileMd5(dst) + "|1");
  }

  // Runs the hand-over and answers the object "Main" handed to the game, or null.
  SceneObject* RunHandOver(int frames = 60) {
    SceneObject* loaded = nullptr;
    host_->StartCoroutine(HandOver::CheckInstallVCRedist(
        Core::CallBack<SceneObject*>::Lambda([&](SceneObject* o) { loaded = o; })));
    PumpUntil([&] { return loaded != nullptr; }, frames);
    return loaded;
  }

  bool Logged(const std::string& line) const { return LogCount(line) > 0; }

  Host* host_ = nullptr;
};

TEST_F(HandOverTest, WaitsForTheInstallerThenStartsMainWithTheValues) {
  platform::LogCapture engineLog;
  InstallVCRedist::SetExitCode(1);
  SceneObject* loaded = nullptr;
  HandOverSettings settings;
  settings.webAddress = {"http://a/", "http://b/", "http://c/"};
  // As the launcher wires it: the values go out in the same call that added Main.
  host_->StartCoroutine(HandOver::CheckInstallVCRedist(
      Core::CallBack<SceneObject*>::Lambda([&](SceneObject* o) {
        loaded = o;
        HandOver::OnMainLoaded(o, nullptr, MakeLauncherInitParams(settings, {}));
      })));
  Pump(5);
  EXPECT_FALSE(Logged("W:InstallVCRedist OK"));
  EXPECT_EQ(platform::Engine::Find("Main"), nullptr);

  InstallVCRedist::SetExitCode(0);
  ASSERT_TRUE(PumpUntil([&] { return loaded != nullptr; }, 60));
  EXPECT_EQ(loaded->name(), "Main");
  const auto lines = logs_.Lines();
  const auto ok = std::find(lines.begin(), lines.end(), "W:InstallVCRedist OK");
  const auto aot = std::find(lines.begin(), lines.end(), "I:LoadAOTAssemblyDll");
  const auto game = std::find(lines.begin(), lines.end(), "I:LoadGameAssemblyDll");
  ASSERT_TRUE(ok != lines.end() && aot != lines.end() && game != lines.end());
  EXPECT_TRUE(ok < aot && aot < game);
  int images = 0;
  for (const auto& m : platform::HotUpdate::LoadedMetadata())
    images += m.assemblyName.rfind("sample_aot_", 0) == 0;
  EXPECT_EQ(images, 3);

  Pump(2);
  std::vector<std::string> mains;
  for (const auto& m : engineLog.Messages(platform::LogType::Log))
    if (m.rfind("Main v", 0) == 0) mains.push_back(m);
  ASSERT_EQ(mains.size(), 3u);
  EXPECT_EQ(mains[0], "Main v1 created");
  EXPECT_EQ(mains[1], "Main v1 SetInitParamFromLauncher");
  EXPECT_NE(mains[2].find("with 21 values: false, false, false, true, false, true, false, null, "
                          "[\"http://a/\",\"http://b/\",\"http://c/\"], null, false, null, null, "
                          "false, null, null, false, false, false, false, \"\""),
            std::string::npos)
      << mains[2];
}

TEST_F(HandOverTest, DownloadedAssemblyRunsOnlyWithItsSignedDigest) {
  platform::LogCapture engineLog;
  InstallPatchedDemo();
  // No digest from the list, then a wrong one: refused, nothing of the game is started.
  for (const std::string& md5 : {std::string(), std::string(32, '0')}) {
    if (!md5.empty()) PayloadTrust::SetExpectedDigests({{"plugins/quillon-demo.bytes", md5}});
    EXPECT_EQ(RunHandOver(30), nullptr);
    EXPECT_FALSE(engineLog.Contains("Main v"));
  }
  const auto lines = logs_.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("E:LoadGameAssemblyDll: refused, digest mismatch for plugins/quillon-demo.bytes", 0) == 0;
  }));

  PayloadTrust::SetExpectedDigests(
      {{"plugins/quillon-demo.bytes",
        FileMd5(root_ / "data" / "GameRes" / "plugins" / "quillon-demo.bytes")}});
  SceneObject* loaded = RunHandOver();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(engineLog.Contains("Main v2 created"));

  // The file changed after the check that the download passed: refused again at load time.
  std::ofstream(root_ / "data" / "GameRes" / "plugins" / "quillon-demo.bytes",
                std::ios::binary | std::ios::app) << "tampered";
  EXPECT_EQ(RunHandOver(30), nullptr);
}

TEST_F(HandOverTest, TheCheckedBytesAreTheBytesThatRun) {
  platform::LogCapture engineLog;
  InstallPatchedDemo();
  const fs::path installed = root_ / "data" / "GameRes" / "plugins" / "quillon-demo.bytes";
  PayloadTrust::SetExpectedDigests({{"plugins/quillon-demo.bytes", FileMd5(installed)}});
  // Whoever can write the data folder swaps the file for other code as soon as it was opened
  // once (the check): a second read for loading would take the swapped bytes.
  int opens = 0;
  Core::BundleSystem::OnBundleOpenHook = Core::CallBack<std::string>::Lambda([&](std::string url) {
    if (url.find("quillon-demo.bytes") == std::string::npos || ++opens < 2) return;
    fs::copy_file(Payload() / "quillon-demo.bytes", installed, fs::copy_options::overwrite_existing);
  });
  const bool loaded = RunHandOver() != nullptr;
  Core::BundleSystem::OnBundleOpenHook = Core::CallBack<std::string>();
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(engineLog.Contains("Main v2 created"));
  EXPECT_FALSE(engineLog.Contains("Main v1 created"));
}

TEST_F(HandOverTest, MissingPayloadFiles) {
  // A missing metadata image is counted and the hand-over goes on.
  fs::remove(root_ / "stream" / "plugins" / "quillon_aot_1_dll.bytes");
  EXPECT_NE(RunHandOver(), nullptr);
  // An assembly that is nowhere (the resource manager then asks for it on demand) keeps the game
  // from starting, and none of the three is loaded meanwhile.
  fs::remove(root_ / "stream" / "plugins" / "protobuf-serializer.bytes");
  const auto before = platform::HotUpdate::LoadedAssemblies().size();
  EXPECT_EQ(RunHandOver(30), nullptr);
  EXPECT_EQ(platform::HotUpdate::LoadedAssemblies().size(), before);
}

TEST(HandOverValues, StartValuesKeepTheirTypesOrderAndNulls) {
  HandOverSettings s;
  s.IsDropSend = true;
  s.GuideInfo = "";
  s.IsSaveGuideRequest = true;  // only counts in the editor
  s.isFontInit = true;
  ServerHandOverValues v;
  v.WhiteIPList = "1.2.3.4";
  v.WebSocketAddress = "";
  v.IsCompatibleVersion = true;
  v.GM_ServerStateAll = true;
  v.GM_ServerStateIdList = "7,8";
  LauncherInitParams p = MakeLauncherInitParams(s, v);
  ASSERT_EQ(p.size(), kLauncherInitParamCount);
  using T = std::optional<std::string>;
  const LauncherInitParams expected = {
      true, false, false, true, false, true, false, T(""), std::vector<std::string>{},
      T("1.2.3.4"), false, T(), T(""), true, T(), T(), false, true, false, true, T("7,8")};
  EXPECT_EQ(p, expected);
  s.isEditor = true;
  EXPECT_EQ(std::get<bool>(MakeLauncherInitParams(s, v)[10]), true);
}

TEST(HandOverValues, LanguageCodesAreExact) {
  const std::vector<std::pair<std::optional<std::string>, int>> cases = {
      {std::nullopt, 10}, {"EN-US", 10}, {"en-us", 10}, {"in-in", 10}, {"kr-kr", 23},
      {"zh-zh", 41},      {"zh-cn", 40}, {"ar-ar", 1},  {"ru-ru", 30}, {"zh-CN", 10}, {"", 10}};
  for (const auto& [code, n] : cases) EXPECT_EQ(GetLanguage(code), n) << code.value_or("null");
}

TEST(HandOverValues, InstallerStepOnlyDescribesAProcess) {
  const ProcessStartInfo info = InstallVCRedist::CreateExecuteProcess("vc_redist.exe", "/q");
  EXPECT_EQ(info.FileName, "vc_redist.exe");
  EXPECT_EQ(info.Arguments, "/q");
  EXPECT_TRUE(info.CreateNoWindow && info.WindowHidden && !info.UseShellExecute);
  EXPECT_EQ(InstallVCRedist::ExitCode(), 0);
}

}  // namespace
