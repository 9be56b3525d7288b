// The client's road end to end on the deterministic engine: the sample package, the local
// version service and CDN (sample/services.py on 127.0.0.1), the signed patch, the download and
// the hand-over to the patched game; then a second start with nothing to do, and a start after the
// installed game code was tampered with.
//
// Needs the bundle tool, the list signer and the sample game built (the tools and sample_game
// targets); without them the tests skip.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/handover/payload_trust.h"
#include "launcher/loader/launcher_loader.h"
#include "launcher/loader/login_animation.h"
#include "launcher/updater/list_signature.h"
#include "platform/app.h"
#include "platform/asset_bundle.h"
#include "platform/engine.h"
#include "platform/java_bridge.h"
#include "platform/log.h"
#include "platform/net_service.h"
#include "platform/prefs.h"
#include "platform/scene_object.h"
#include "platform/ui_root.h"
#include "resources/archive/bundle_system.h"
#include "sdk/report_sdk.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_tools.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StartupRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path bin = RT_BINARY_DIR;
    const fs::path tool = bin / "tools" / "pack_bundle";
    const fs::path signer = bin / "tools" / "sign_list";
    const fs::path payload = bin / "sample_game" / "payload";
    if (!fs::exists(tool) || !fs::exists(signer) || !fs::exists(payload / "plugins")) return;
    char tmpl[] = "/tmp/startup_road_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    root_ = tmpl;
    const std::string cmd = "/usr/bin/python3 " + std::string(RT_SOURCE_DIR) +
                            "/sample/build_package.py --pack-bundle " + tool.string() +
                            " --sign-list " + signer.string() + " --out " + root_ + "/sample" +
                            " --payload " + payload.string() + " --payload-v2 " +
                            (bin / "sample_game" / "payload_v2").string() + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) return;
    const std::string ready = root_ + "/ready.json";
    services_ = fork();
    if (services_ == 0) {
      const std::string script = std::string(RT_SOURCE_DIR) + "/sample/services.py";
      const std::string cdn = root_ + "/sample/cdn";
      execl("/usr/bin/python3", "python3", script.c_str(), "--cdn-root", cdn.c_str(), "--ready",
            ready.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a file, bounded
    }
    if (!fs::exists(ready)) return;
    versionBase_ = nlohmann::json::parse(ReadAll(ready)).at("version").get<std::string>();
  }
  static void TearDownTestSuite() {
    if (services_ > 0) {
      kill(services_, SIGTERM);
      waitpid(services_, nullptr, 0);
    }
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  void SetUp() override {
    if (versionBase_.empty()) GTEST_SKIP() << "sample content or services unavailable";
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    LauncherLoader::OnGameStarted = nullptr;
    platform::Engine::Reset();
    platform::ResetUIToolkit();
    platform::AssetBundle::UnloadAllAssetBundles(true);
    Core::BundleSystem::Dispose();
    PayloadTrust::ClearExpectedDigests();
    SDKModule::SDKManager::ResetForTests();
    ReportSDKV1::ReportSDK::ResetForTests();
    platform::JavaRuntime::Reset();
  }

  // One start of the client over the sample package; answers whether the game started.
  bool StartClient(platform::LogCapture& capture) {
    using namespace platform;
    Reset();
    const std::string package = root_ + "/sample/package.zip";
    App::SetPlatform(RuntimePlatform::Android);
    App::SetPersistentDataPath(root_ + "/data");
    fs::create_directories(root_ + "/data");
    App::SetStreamingAssetsPath("jar:file://" + package + "!/assets");
    JavaRuntime::EnsureCurrentActivity();
    JavaRuntime::DefineMethod(kJavaActivityClass, "getPackageResourcePath",
                              [package](JavaInstance&, const JavaArgs&) -> JavaValue {
                                return JavaString(package);
                              });
    updater::ListSignature::SetPublicKey(ReadAll(root_ + "/sample/keys/list_key.pub.pem"));
    LauncherLoader::VersionServiceBases = {versionBase_, versionBase_, versionBase_};
    LoginAnimation::RegisterType();
    bool started = false;
    LauncherLoader::OnGameStarted = [&started](LauncherLoader&) { started = true; };
    SceneObject* obj = SceneObject::Create("Launcher");
    obj->SetActive(false);
    LauncherLoader* l = obj->AddComponent<LauncherLoader>();
    l->IsUseAssetBundle = true;
    l->IsUseHotUpdate = true;
    obj->SetActive(true);
    // The road ends with the game started, or with the game code refused.
    Engine::RunUntil([&] { return started || capture.Contains("the game is not started"); },
                     std::chrono::seconds(30));
    return started;
  }

  static inline std::string root_;
  static inline std::string versionBase_;
  static inline pid_t services_ = -1;
};

TEST_F(StartupRoadTest, FreshInstallPatchesThenSecondStartHasNothingToDoThenTamperIsRefused) {
  {
    platform::LogCapture capture;
    ASSERT_TRUE(StartClient(capture));
    EXPECT_TRUE(capture.Contains("Download Success"));
    EXPECT_TRUE(capture.Contains("Main v2 started"));
  }
  const fs::path installed = fs::path(root_) / "data" / "GameRes" / "plugins" / "quillon-demo.bytes";
  ASSERT_TRUE(fs::exists(installed));
  {
    platform::LogCapture capture;
    ASSERT_TRUE(StartClient(capture));
    EXPECT_FALSE(capture.Contains("Download Success"));
    EXPECT_TRUE(capture.Contains("list.settings: exists"));
    EXPECT_TRUE(capture.Contains("Main v2 started"));
  }
  {
    // The same length, other bytes: only the load-time digest check can tell.
    std::string bytes = ReadAll(installed);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x5a;
    std::ofstream(installed, std::ios::binary | std::ios::trunc) << bytes;
    platform::LogCapture capture;
    EXPECT_FALSE(StartClient(capture));
    EXPECT_TRUE(capture.Contains(platform::LogType::Error, "quillon-demo.bytes"));
    EXPECT_FALSE(capture.Contains("Main v2 started"));
  }
}

}  // namespace
