// The end-to-end start-up fixture: builds the sample content (package, signed patch, keys) once
// per test program, runs sample/services.py on 127.0.0.1 as a child process, and starts the client
// (LauncherLoader on the deterministic engine) over the package.
//
// Needs the bundle tool, the list signer and the sample game built (the tools and sample_game
// targets); without them the tests skip.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/handover/payload_trust.h"
#include "launcher/main/client_audio.h"
#include "launcher/main/client_device.h"
#include "launcher/loader/launcher_loader.h"
#include "launcher/loader/login_animation.h"
#include "launcher/screens/launcher_alert.h"
#include "launcher/updater/list_signature.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/engine/engine.h"
#include "platform/bridge/java_bridge.h"
#include "platform/base/log.h"
#include "platform/net/net_service.h"
#include "platform/app/prefs.h"
#include "platform/app/crash_reporter.h"
#include "platform/bridge/sdk_fake.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_widgets.h"
#include "resources/archive/bundle_system.h"
#include "resources/download/web_downloader.h"
#include "resources/manager/resource_manager.h"
#include "sdk/report_sdk.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_tools.h"
#include "tests/support/child_process.h"
#include "tests/support/ports.h"
#include "tests/support/temp_folder.h"

namespace startup_test {

namespace fs = std::filesystem;

// Under CI (the environment sets CI=true) every prerequisite of these tests is installed on
// purpose: a missing one is a broken install step, not a reason to skip.
inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Skips the test when `ok` is false, except under CI, where that fails it.
#define STARTUP_REQUIRE(ok, why)                                        \
  do {                                                                  \
    if (!(ok)) {                                                        \
      if (::startup_test::UnderCi()) FAIL() << why << " (required under CI)"; \
      GTEST_SKIP() << why;                                              \
    }                                                                   \
  } while (false)

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the sample content below out with build_package.py; extra arguments go to the script.
// Answers false when the tools are missing or the build fails.
inline bool BuildSample(const std::string& out, const std::vector<std::string>& extra = {}) {
  const fs::path bin = RT_BINARY_DIR;
  const fs::path tool = bin / "tools" / "pack_bundle";
  const fs::path signer = bin / "tools" / "sign_list";
  const fs::path payload = bin / "sample_game" / "payload";
  if (!fs::exists(tool) || !fs::exists(signer) || !fs::exists(payload / "plugins")) return false;
  std::string cmd = "/usr/bin/python3 " + std::string(RT_SOURCE_DIR) + "/sample/build_package.py --pack-bundle " +
                    tool.string() + " --sign-list " + signer.string() + " --out " + out + " --payload " +
                    payload.string() + " --payload-v2 " + (bin / "sample_game" / "payload_v2").string();
  for (const auto& a : extra) cmd += " '" + a + "'";
  cmd += " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// A loopback port nothing listens on: free a moment ago (9, discard, when none could be had).
inline int ClosedPort() {
  const int port = test_support::FreePort();
  return port > 0 ? port : 9;
}

// While it lives, the client-log reports of a start go to a closed loopback port: every POST
// fails, so the reporter keeps them all queued, oldest first, and ReportSteps() reads the steps.
class ReportsToNowhere {
 public:
  ReportsToNowhere() {
    ReportSDKV1::ReportSDK::DefaultReportUrl = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/clientlog";
  }
  ~ReportsToNowhere() { ReportSDKV1::ReportSDK::DefaultReportUrl.clear(); }
};

inline std::vector<std::string> ReportSteps() {
  std::vector<std::string> out;
  const std::string key = "&loading_step=";
  for (const std::string& r : ReportSDKV1::ReportSDK::GetInstance().Queue()) {
    const auto at = r.find(key);
    if (at == std::string::npos) continue;
    const auto from = at + key.size();
    out.push_back(r.substr(from, r.find('&', from) - from));
  }
  return out;
}

// The alert on top of the UI root, or null.
inline LauncherAlert* TopAlert() {
  const auto& children = platform::GRoot::inst().children();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto* a = dynamic_cast<LauncherAlert*>(it->get())) return a;
  return nullptr;
}
inline std::string AlertMessage(const LauncherAlert* a) {
  return a && a->content ? a->content->text : std::string();
}

// The message of alert `id` in the sample's table (language 10), "{0}" left in place.
inline std::string SampleTipMessage(LauncherAlert::AlertID id) {
  std::string row = ReadAll(fs::path(RT_SOURCE_DIR) / "sample" / "content" / "HotFixTipConfig.txt");
  std::vector<std::string> cells;
  std::size_t from = 0;
  for (;;) {
    const auto tab = row.find_first_of("\t\r\n", from);
    cells.push_back(row.substr(from, tab - from));
    if (tab == std::string::npos || row[tab] != '\t') break;
    from = tab + 1;
  }
  const std::size_t column = static_cast<std::size_t>(id) + 1;
  if (column >= cells.size()) return {};
  const std::string& cell = cells[column];
  const auto a = cell.find('#');
  const auto b = a == std::string::npos ? a : cell.find('#', a + 1);
  return b == std::string::npos ? std::string() : cell.substr(a + 1, b - a - 1);
}

// sample/services.py as a child process: the version service and the CDN over cdnRoot.
class Services {
 public:
  ~Services() { Stop(); }
  // Extra arguments go to the script. Answers false when it did not come up within 20 s.
  bool Start(const std::string& cdnRoot, const std::string& workDir, const std::vector<std::string>& extra = {}) {
    Stop();
    const std::string ready = workDir + "/ready-" + std::to_string(++starts_) + ".json";
    std::error_code ec;
    fs::remove(ready, ec);
    std::vector<std::string> args = {"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/sample/services.py",
                                     "--cdn-root", cdnRoot, "--ready", ready};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!child_.Start(args)) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a file, bounded
    }
    if (!fs::exists(ready)) return false;
    const auto j = nlohmann::json::parse(ReadAll(ready));
    versionBase = j.at("version").get<std::string>();
    cdnBase = j.at("cdn").get<std::string>();
    return true;
  }
  void Stop() {
    child_.Stop();
    versionBase.clear();  // a stopped instance starts again on its next use
    cdnBase.clear();
  }

  std::string versionBase, cdnBase;

 private:
  test_support::Child child_;
  int starts_ = 0;
};

// What one start of the client runs on; empty fields take the fixture's defaults.
struct ClientOptions {
  std::string package;     // default: the sample's package.zip
  std::string dataFolder;  // default: root_ + "/data"
  std::vector<std::string> versionBases;  // default: the default services, three times
  std::string listKey;     // default: the sample's public list key
  bool useSdk = false;  // the fake SDK (DefaultScenario) and the object "SDKManager"
  ClientAudio audio;    // the client's audio settings
  // Runs once the engine is set up, before the launcher is created (to script the fake SDK).
  std::function<void()> setUp;
  std::chrono::milliseconds maxWall{30000};
  // Runs before each frame (for example to move a virtual clock); answering true ends the start
  // there, for roads that stop short of the hand-over (an alert waiting for a click).
  std::function<bool()> eachFrame;
};

class StartupRoadTest : public ::testing::Test {
 protected:
  // The sample built once for the whole test program, and the default services over its patch.
  static void SetUpTestSuite() {
    if (!root_.empty()) return;
    const std::string dir = test_support::MakeTempDir("startup_road_");
    if (!BuildSample(dir + "/sample")) return;
    root_ = dir;
  }
  static void TearDownTestSuite() {
    services_.Stop();
    Reset();
    platform::NetService::Shutdown();  // no completion thread may outlive the suite
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    root_.clear();
  }

  void SetUp() override {
    STARTUP_REQUIRE(!root_.empty(), "sample content unavailable");
    STARTUP_REQUIRE(!services_.versionBase.empty() || services_.Start(root_ + "/sample/cdn", root_),
                    "local services unavailable");
  }
  void TearDown() override { Reset(); }

  static void Reset() { ResetClientProcess(); }

  // One start of the client over a package; answers whether the game started. The road ends with
  // the game started, the game code refused, or the engine's quit flag.
  bool StartClient(platform::LogCapture& capture, ClientOptions o = {}) {
    using namespace platform;
    Reset();
    if (o.package.empty()) o.package = root_ + "/sample/package.zip";
    if (o.dataFolder.empty()) o.dataFolder = root_ + "/data";
    if (o.versionBases.empty()) o.versionBases = {services_.versionBase, services_.versionBase, services_.versionBase};
    if (o.listKey.empty()) o.listKey = root_ + "/sample/keys/list_key.pub.pem";
    PrepareClientDevice({o.package, o.dataFolder, ReadAll(o.listKey), o.versionBases});
    if (o.useSdk) {
      FakeSdk::Install();
      FakeSdk::LoadScenario(FakeSdk::DefaultScenario());
      SceneObject::Create("SDKManager")->AddComponent<SDKModule::SDKManager>();
    }
    if (o.setUp) o.setUp();
    bool started = false;
    LauncherLoader::OnGameStarted = [&started](LauncherLoader&) { started = true; };
    SceneObject* obj = SceneObject::Create("Launcher");
    obj->SetActive(false);
    loader_ = obj->AddComponent<LauncherLoader>();
    loader_->IsUseAssetBundle = true;
    loader_->IsUseHotUpdate = true;
    loader_->IsUseSDK = o.useSdk;
    obj->SetActive(true);
    StartClientAudio(o.audio);
    Engine::RunUntil([&] {
      if (started || capture.Contains("the game is not started") || App::quitRequested()) return true;
      return o.eachFrame && o.eachFrame();
    }, o.maxWall);
    return started;
  }

  static inline std::string root_;
  static inline Services services_;
  LauncherLoader* loader_ = nullptr;
};

}  // namespace startup_test
