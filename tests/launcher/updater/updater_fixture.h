// The updater's test fixture: the headless engine with the updater's alert package, a signing key
// made by openssl, nginx on 127.0.0.1 serving the version answer, the signed CDN list and the files,
// and (UpdaterStallTest) the Range-aware fault server in front of the same CDN folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "launcher/updater/launcher_updater.h"
#include "launcher/updater/list_signature.h"
#include "launcher/updater/update_journal.h"
#include "net/http/http_connections.h"
#include "launcher/screens/launcher_alert.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_resources.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_widgets.h"
#include "sdk/report_sdk.h"
#include "platform/engine/engine.h"
#include "platform/net/net_service.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"
#include "resources/download/web_downloader.h"
#include "resources/manager/resource_manager.h"
#include "sdk/sdk_tools.h"
#include "tests/support/fault_server.h"
#include "tests/support/http_servers.h"
#include "tests/support/launcher_layouts.h"  // the alert's UI package
#include "tests/support/log_capture.h"
#include "tests/support/ports.h"
#include "tests/support/temp_folder.h"

namespace updater_test {

namespace fs = std::filesystem;
using test_support::WriteFile;

inline std::string Md5(const std::string& bytes) { return SDKModule::SDKTools::CalcMD5Hash(bytes); }

// The outcome of the read is not passed on: the caller gets whatever ReadWholeFile left in the
// string, which starts out empty.
inline std::string Read(const std::string& path) {
  std::string s;
  updater::ReadWholeFile(path, &s);
  return s;
}

// SetUp builds an empty install and a running nginx; a test then publishes with the Serve helpers,
// calls Start and pumps frames with Until. What is served may be changed between two runs, since
// the helpers only write files below www_.
class UpdaterNginxTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this function, so an overriding SetUp has to check HasFatalFailure
  // before it goes on.
  void SetUp() override {
    Core::ThreadHelper::Init();
    platform::Engine::Reset();
    root_ = test_support::MakeTempDir("updater_it_");
    www_ = root_ + "/www";
    fs::create_directories(www_ + "/vs/g1");
    fs::create_directories(www_ + "/cdn");
    fs::create_directories(root_ + "/data/GameRes");
    fs::create_directories(root_ + "/stream");
    platform::App::SetPersistentDataPath(root_ + "/data");
    platform::App::SetStreamingAssetsPath(root_ + "/stream");
    platform::App::SetVersion("1.0.0");
    // This clock moves only when a test advances it, so retry pauses and watchdog delays do not
    // pass by waiting.
    platform::Time::SetRealtime(1);
    Core::ResourceManager::UPDATE_PATH = root_ + "/data/GameRes/";
    Core::WebDownloader::Reset();
    SDKModule::SDKTools::opId.clear();
    // Each test gets its own Ed25519 pair. The private half stays on disk for ServeList to sign
    // with, and the public half is handed to the updater's check below.
    const std::string key = root_ + "/k.pem", pub = root_ + "/k.pub";
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key + " 2>/dev/null && openssl pkey -in " +
                           key + " -pubout -out " + pub + " 2>/dev/null")
                              .c_str()),
              0);
    key_ = key;
    updater::ListSignature::SetPublicKey(Read(pub));
    platform::ResetUIToolkit();
    platform::AssetBundleWriter w;
    // One tab-separated row: the language id 10, equal to languageId below, then eight cells such
    // as "t1#msg {0}#ok#no". The alert puts its argument in place of {0}, which gives texts like
    // "msg 5.00MB".
    std::string tips = "10";
    for (int i = 1; i <= 8; ++i) tips += "\tt" + std::to_string(i) + "#msg {0}#ok#no";
    w.AddText("UIViews/Laucher_tips_fui", kAlertPackage);
    w.AddText("Config/HotFixTipConfig", tips + "\r\n");
    ASSERT_TRUE(platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build())));
    LauncherAlert::languageId = 10;
    // The singleton outlives a test, so a disk size left by an earlier one would still steer the
    // disk check here.
    ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size.clear();
    ASSERT_TRUE(nginx_.Start(www_));
    base_ = "http://127.0.0.1:" + std::to_string(nginx_.port);
  }
  void TearDown() override {
    platform::Engine::Reset();
    Core::HTTPConnections::Clear();
    // Runs completions still queued for the main thread before the network service goes down. The
    // wait is bounded at 2 s, and running out of time does not fail the test.
    Until([] { return Core::ThreadHelper::PendingCount() == 0; }, 2000);
    platform::NetService::Shutdown();
    updater::ListSignature::SetPublicKey("");
    platform::ResetUIToolkit();
    platform::Resources::Unmount();
    ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size.clear();
    Core::WebDownloader::Reset();
    nginx_.Stop();
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void ServeVersionAnswer() { ServeVersionAnswer(base_ + "/cdn"); }
  void ServeVersionAnswer(const std::string& cdn) { ServeVersionAnswer(std::vector<std::string>{cdn}); }
  // The CDN bases in this order (the list comes from the first, the first file from the second).
  void ServeVersionAnswer(const std::vector<std::string>& cdns) {
    // The key in cdnArray2 has to equal the app version set in SetUp, or the updater finds no CDN
    // entry for itself.
    nlohmann::json inner = {{"whiteList", ""}, {"version", "1.0.0"}, {"arraignmentVersion", ""},
                            {"arraignmentOpGameId", ""}, {"cdnArray2", {{"1.0.0", cdns}}}};
    // The content is JSON text inside a JSON string, so the updater parses twice.
    nlohmann::json outer = {{"content", inner.dump()}};
    // The path is the base "/vs" followed by the "g1" and "op1" that Start passes to Run.
    WriteFile(www_ + "/vs/g1/op1", outer.dump());
  }
  void ServeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(www_ + "/cdn/" + path).parent_path());
    WriteFile(www_ + "/cdn/" + path, bytes);
  }
  void ServeList(const std::string& list, bool sign = true) {
    WriteFile(www_ + "/cdn/list.settings", list);
    const std::string signedPath = root_ + "/signed";
    // For the unsigned case the signature is made over the list plus one byte, so it is well
    // formed but does not match the list being served.
    WriteFile(signedPath, sign ? list : list + "x");
    ASSERT_EQ(std::system(("openssl pkeyutl -sign -rawin -inkey " + key_ + " -in " + signedPath + " -out " + www_ +
                           "/cdn/list.settings.sig 2>/dev/null")
                              .c_str()),
              0);
  }
  // A list entry is path, MD5 and size in bytes: three bytes in a.bin give "a.bin|<md5>|3".
  static std::string Line(const std::string& path, const std::string& bytes) {
    return path + "|" + Md5(bytes) + "|" + std::to_string(bytes.size());
  }

  // Counts the direct children of the UI root, which equals the number of alerts only while
  // nothing else is added there.
  static int Alerts() { return platform::GRoot::inst().numChildren(); }
  static std::string AlertText() {
    platform::GObject* o = platform::GRoot::inst().FindDescendant("n2");
    return o && o->asTextField() ? o->asTextField()->text : std::string();
  }
  // False when no such widget is shown. In these alerts "n4" is the first button (retry, download)
  // and "n3" the second (quit).
  static bool Click(const char* name) {
    platform::GObject* o = platform::GRoot::inst().FindDescendant(name);
    return o && o->FireClick();
  }

  // The component may be gone once completion has fired, so use the returned pointer only before
  // that. `completed` must outlive the run.
  LauncherUpdater* Start(int* completed, const std::string& third = "/vs") {
    auto* obj = platform::SceneObject::Create("launcher");
    auto* u = obj->AddComponent<LauncherUpdater>();
    u->SetCdnAddressIndex(0);
    // A second Start replaces this token, so the weak pointer held by the previous run's callback
    // expires.
    life_ = std::make_shared<int>(0);
    u->OnUpdateCompleted = Core::CallBack<>::Lambda(std::weak_ptr<int>(life_), [completed] { ++*completed; });
    // The three bases are a port nobody listens on, a path that answers 404, and the one that
    // counts.
    u->Run({"http://127.0.0.1:" + std::to_string(test_support::FreePort()) + "/vs", base_ + "/missing", base_ + third},
           "g1", "op1");
    return u;
  }
  // Returns false on timeout. Tests also pass a predicate that is never true, to let frames run
  // for a fixed time.
  static bool Until(const std::function<bool()>& pred, int ms = 20000) {
    return platform::Engine::RunUntil(
        [&] {
          // Queued completions run before the predicate looks, so it sees their effects in the
          // same frame.
          Core::ThreadHelper::Update();
          return pred();
        },
        std::chrono::milliseconds(ms));
  }
  bool Logged(const std::string& part) const { return logs_.Has(part); }

  // key_ holds the path of the private key, not its text.
  std::string root_, www_, base_, key_;
  test_support::NginxServer nginx_;
  test_support::LogCapture logs_;
  std::shared_ptr<int> life_;
};

// The fault server (fault_server.py) serves the CDN folder; without a script a "stall" file stops
// after 16 KiB on its first request.
class UpdaterStallTest : public UpdaterNginxTest {
 protected:
  // Only the CDN base points at the fault server; the version answer still comes from nginx.
  void StartFaultServer() { ServeVersionAnswer(StartFaults()); }
  // Starts the fault server (in `server`, else fault_) with an optional script and request log
  // and answers its base address; empty (and a test failure) when it does not start.
  std::string StartFaults(const std::string& script = "", const std::string& log = "",
                          test_support::FaultServer* server = nullptr) {
    test_support::FaultServer& s = server ? *server : fault_;
    // ASSERT cannot be used here, because it returns nothing and this function returns a string.
    if (!s.Start(www_ + "/cdn", {script, log, false})) ADD_FAILURE() << "the fault server did not start";
    return s.Base();
  }
  // The engine and its connections are taken down before the server they read from. Only fault_ is
  // stopped here, not a server the caller passed in.
  void TearDown() override {
    UpdaterNginxTest::TearDown();
    fault_.Stop();
  }
  test_support::FaultServer fault_;
};

}  // namespace updater_test
