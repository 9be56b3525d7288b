// The updater end to end on the headless engine: nginx on 127.0.0.1 serves the version answer,
// the signed CDN list and the files; one version base is a closed port and one answers 404.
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
#include "platform/app.h"
#include "platform/asset_bundle_writer.h"
#include "platform/assets_resources.h"
#include "platform/ui_root.h"
#include "platform/ui_widgets.h"
#include "sdk/report_sdk.h"
#include "platform/engine.h"
#include "platform/net_service.h"
#include "platform/scene_object.h"
#include "platform/time.h"
#include "resources/download/web_downloader.h"
#include "resources/manager/resource_manager.h"
#include "sdk/sdk_tools.h"
#include "tests/launcher/screens/screens_fixture.h"  // the alert's UI package
#include "tests/net/http/test_servers.cpp"           // the shared nginx runner of the HTTP tests

namespace {

namespace fs = std::filesystem;
using http_test::WriteFile;

std::string Md5(const std::string& bytes) { return SDKModule::SDKTools::CalcMD5Hash(bytes); }

std::string Read(const std::string& path) {
  std::string s;
  updater::ReadWholeFile(path, &s);
  return s;
}

class UpdaterNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Core::ThreadHelper::Init();
    platform::Engine::Reset();
    root_ = http_test::MakeTempDir("updater_it_");
    www_ = root_ + "/www";
    fs::create_directories(www_ + "/vs/g1");
    fs::create_directories(www_ + "/cdn");
    fs::create_directories(root_ + "/data/GameRes");
    fs::create_directories(root_ + "/stream");
    platform::App::SetPersistentDataPath(root_ + "/data");
    platform::App::SetStreamingAssetsPath(root_ + "/stream");
    platform::App::SetVersion("1.0.0");
    platform::Time::SetRealtime(1);
    Core::ResourceManager::UPDATE_PATH = root_ + "/data/GameRes/";
    Core::WebDownloader::Reset();
    SDKModule::SDKTools::opId.clear();
    auto add = [this](const char* level) {
      return Core::Logger::Sink::Lambda([this, level](const std::string& line) {
        std::lock_guard<std::mutex> lock(logMu_);  // the network threads log too
        logs_.push_back(level + line);
      });
    };
    Core::Logger::OnLog = add("I:");
    Core::Logger::OnLogWarn = add("W:");
    Core::Logger::OnLogError = add("E:");
    const std::string key = root_ + "/k.pem", pub = root_ + "/k.pub";
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key + " 2>/dev/null && openssl pkey -in " +
                           key + " -pubout -out " + pub + " 2>/dev/null")
                              .c_str()),
              0);
    key_ = key;
    updater::ListSignature::SetPublicKey(Read(pub));
    platform::ResetUIToolkit();
    platform::AssetBundleWriter w;
    std::string tips = "10";
    for (int i = 1; i <= 8; ++i) tips += "\tt" + std::to_string(i) + "#msg {0}#ok#no";
    w.AddText("UIViews/Laucher_tips_fui", kAlertPackage);
    w.AddText("Config/HotFixTipConfig", tips + "\r\n");
    ASSERT_TRUE(platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build())));
    LauncherAlert::languageId = 10;
    ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size.clear();
    ASSERT_TRUE(nginx_.Start(www_));
    base_ = "http://127.0.0.1:" + std::to_string(nginx_.port);
  }
  void TearDown() override {
    platform::Engine::Reset();
    Core::HTTPConnections::Clear();
    Until([] { return Core::ThreadHelper::PendingCount() == 0; }, 2000);
    platform::NetService::Shutdown();
    Core::Logger::OnLog.Clear();
    Core::Logger::OnLogWarn.Clear();
    Core::Logger::OnLogError.Clear();
    updater::ListSignature::SetPublicKey("");
    platform::ResetUIToolkit();
    platform::Resources::Unmount();
    ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size.clear();
    Core::WebDownloader::Reset();
    nginx_.Stop();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void ServeVersionAnswer() { ServeVersionAnswer(base_ + "/cdn"); }
  void ServeVersionAnswer(const std::string& cdn) {
    const std::string content = R"({"whiteList":"","version":"1.0.0","arraignmentVersion":"","arraignmentOpGameId":"",)"
                                R"("cdnArray2":{"1.0.0":[")" + cdn + R"("]}})";
    nlohmann::json outer = {{"content", content}};
    WriteFile(www_ + "/vs/g1/op1", outer.dump());
  }
  void ServeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(www_ + "/cdn/" + path).parent_path());
    WriteFile(www_ + "/cdn/" + path, bytes);
  }
  void ServeList(const std::string& list, bool sign = true) {
    WriteFile(www_ + "/cdn/list.settings", list);
    const std::string signedPath = root_ + "/signed";
    WriteFile(signedPath, sign ? list : list + "x");
    ASSERT_EQ(std::system(("openssl pkeyutl -sign -rawin -inkey " + key_ + " -in " + signedPath + " -out " + www_ +
                           "/cdn/list.settings.sig 2>/dev/null")
                              .c_str()),
              0);
  }
  static std::string Line(const std::string& path, const std::string& bytes) {
    return path + "|" + Md5(bytes) + "|" + std::to_string(bytes.size());
  }

  static int Alerts() { return platform::GRoot::inst().numChildren(); }
  static std::string AlertText() {
    platform::GObject* o = platform::GRoot::inst().FindDescendant("n2");
    return o && o->asTextField() ? o->asTextField()->text : std::string();
  }
  static bool Click(const char* name) {
    platform::GObject* o = platform::GRoot::inst().FindDescendant(name);
    return o && o->FireClick();
  }

  LauncherUpdater* Start(int* completed, const std::string& third = "/vs") {
    auto* obj = platform::SceneObject::Create("launcher");
    auto* u = obj->AddComponent<LauncherUpdater>();
    u->SetCdnAddressIndex(0);
    life_ = std::make_shared<int>(0);
    u->OnUpdateCompleted = Core::CallBack<>::Lambda(std::weak_ptr<int>(life_), [completed] { ++*completed; });
    u->Run({"http://127.0.0.1:" + std::to_string(http_test::FreePort()) + "/vs", base_ + "/missing", base_ + third},
           "g1", "op1");
    return u;
  }
  static bool Until(const std::function<bool()>& pred, int ms = 20000) {
    return platform::Engine::RunUntil(
        [&] {
          Core::ThreadHelper::Update();
          return pred();
        },
        std::chrono::milliseconds(ms));
  }
  bool Logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMu_);
    for (const auto& l : logs_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::string root_, www_, base_, key_;
  http_test::NginxServer nginx_;
  std::mutex logMu_;
  std::vector<std::string> logs_;  // guarded by logMu_
  std::shared_ptr<int> life_;
};

TEST_F(UpdaterNginxTest, FirstGoodAnswerWinsAndTheSignedListIsDownloaded) {
  const std::string a(300, 'a'), b(100, 'b'), empty;
  const std::string voice = Line("audio/soundbanks/korean/v.bnk", "v");
  const std::string list = Line("a.bin", a) + "\r\n" + voice + "\n" + Line("dir/b.bin", b) + "\n" + Line("e.bin", empty) + "\n";
  ServeVersionAnswer();
  ServeFile("a.bin", a);
  ServeFile("dir/b.bin", b);
  ServeFile("e.bin", empty);
  ServeList(list);
  // Partial files of an older run are swept first; the sweep never follows a link out.
  fs::create_directories(root_ + "/data/GameRes/old");
  WriteFile(root_ + "/data/GameRes/old/x.bin.tmp", "partial");
  fs::create_directories(root_ + "/outside");
  WriteFile(root_ + "/outside/keep.tmp", "keep");
  fs::create_directory_symlink(root_ + "/outside", root_ + "/data/GameRes/link");
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  const std::string game = root_ + "/data/GameRes/";
  EXPECT_FALSE(fs::exists(game + "old/x.bin.tmp"));
  EXPECT_TRUE(fs::exists(root_ + "/outside/keep.tmp"));
  EXPECT_EQ(Read(game + "a.bin"), a);
  EXPECT_EQ(Read(game + "dir/b.bin"), b);
  EXPECT_TRUE(fs::exists(game + "e.bin"));
  EXPECT_FALSE(fs::exists(game + "audio"));
  auto journal = updater::UpdateJournal::ReadLines(game + "/list.settings");
  std::sort(journal.begin(), journal.end());
  EXPECT_EQ(journal, (std::vector<std::string>{Line("a.bin", a), Line("dir/b.bin", b), Line("e.bin", empty)}));
  EXPECT_EQ(Read(game + "VoicePackage.settings"), base_ + "/cdn\n" + voice + "\n");
  const std::string cache = game + "/list.settings." + Md5(base_ + "/cdn");
  EXPECT_EQ(Read(cache), "\xEF\xBB\xBF" + list);
  Until([] { return false; }, 100);
  EXPECT_EQ(completed, 1);

  // A second start finds everything current: nothing is fetched again, and it finishes.
  fs::remove(www_ + "/cdn/list.settings");
  int again = 0;
  Start(&again);
  ASSERT_TRUE(Until([&] { return again > 0; }));
  EXPECT_EQ(updater::UpdateJournal::ReadLines(game + "/list.settings").size(), 3u);
}

TEST_F(UpdaterNginxTest, ListWithBadSignatureIsNeitherUsedNorCached) {
  ServeVersionAnswer();
  ServeFile("a.bin", "aaa");
  ServeList(Line("a.bin", "aaa") + "\n", /*sign=*/false);
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return Logged("signature does not verify"); }));
  Until([] { return false; }, 200);
  EXPECT_EQ(completed, 0);
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/a.bin"));
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/list.settings." + Md5(base_ + "/cdn")));
}

TEST_F(UpdaterNginxTest, SignedListWithAnEscapingPathIsABadList) {
  ServeVersionAnswer();
  ServeList(Line("ok.bin", "ok") + "\n" + Line("../../evil.bin", "evil") + "\n");
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));  // the list-failure alert
  Until([] { return false; }, 100);
  EXPECT_EQ(completed, 0);
  EXPECT_TRUE(Logged("bad list"));
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/ok.bin"));
  EXPECT_FALSE(fs::exists(root_ + "/evil.bin"));
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/list.settings." + Md5(base_ + "/cdn")));
}

TEST_F(UpdaterNginxTest, WrongFileIsRetriedAfterAPauseAndCountedExactly) {
  const std::string good(1000, 'g');
  ServeVersionAnswer();
  ServeFile("f.bin", std::string(1000, 'x'));  // same size, other bytes: the digest fails
  ServeList(Line("f.bin", good) + "\n");
  int completed = 0;
  LauncherUpdater* u = Start(&completed);
  ASSERT_TRUE(Until([&] { return u->failedTransfers() == 1 && u->runningCount() == 0; }));
  EXPECT_EQ(u->queuedCount(), 1u);
  EXPECT_EQ(u->downloadedSizeValue(), 0);
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/f.bin"));
  // Real time stands still: the paused file is not asked for again.
  Until([] { return false; }, 200);
  EXPECT_EQ(u->runningCount(), 0);
  EXPECT_EQ(u->failedTransfers(), 1);
  ServeFile("f.bin", good);
  platform::Time::AdvanceRealtime(1.5);
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  EXPECT_EQ(Read(root_ + "/data/GameRes/f.bin"), good);
}

TEST_F(UpdaterNginxTest, RetryAlertOnlyAfterEveryBaseFailedThenANewAttempt) {
  fs::create_directories(www_ + "/bad/g1");
  WriteFile(www_ + "/bad/g1/op1", "not json");
  ServeList("notes without a bar\n");  // nothing to download
  int completed = 0;
  Start(&completed, "/bad");
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
  Until([] { return false; }, 100);
  EXPECT_EQ(Alerts(), 1);  // one alert for the attempt, not one per failure
  EXPECT_TRUE(Logged("Get version failed"));
  EXPECT_TRUE(Logged("Get version content error"));
  // The third base now answers well; the retry button starts a new attempt on all three.
  ServeVersionAnswer();
  fs::copy_file(www_ + "/vs/g1/op1", www_ + "/bad/g1/op1", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(Click("n4"));
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  EXPECT_EQ(Alerts(), 0);
}

TEST_F(UpdaterNginxTest, ConsentAboveFiveMebibytesAndTheDiskGate) {
  const std::string exact(5242880, 'e');
  ServeVersionAnswer();
  ServeFile("exact.bin", exact);
  ServeList(Line("exact.bin", exact) + "\n");
  // Exactly 5 MiB and exactly that much room: no question asked.
  ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size = "5242880";
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  EXPECT_EQ(Alerts(), 0);

  // One byte more needs consent; the first button downloads.
  fs::remove_all(root_ + "/data/GameRes");
  fs::create_directories(root_ + "/data/GameRes");
  const std::string more(5242881, 'm');
  ServeFile("more.bin", more);
  ServeList(Line("more.bin", more) + "\n");
  ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size = "12 GB";  // unparsable: no gate
  int second = 0;
  Start(&second);
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
  EXPECT_EQ(AlertText(), "msg 5.00MB");
  ASSERT_TRUE(Click("n4"));
  ASSERT_TRUE(Until([&] { return second > 0; }));
  EXPECT_EQ(Read(root_ + "/data/GameRes/more.bin").size(), more.size());

  // One byte less room than needed: the disk alert, and nothing is fetched.
  fs::remove_all(root_ + "/data/GameRes");
  fs::create_directories(root_ + "/data/GameRes");
  ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size = "5242880";
  int third = 0;
  LauncherUpdater* u = Start(&third);
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
  EXPECT_EQ(AlertText(), "msg 5.00MB");
  Until([] { return false; }, 100);
  EXPECT_EQ(u->downloadThreadLimitValue(), 0);
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/more.bin"));
}

// The fault server serves the CDN folder; a "stall" file stops after 16 KiB on its first request.
class UpdaterStallTest : public UpdaterNginxTest {
 protected:
  void StartFaultServer() {
    ASSERT_TRUE(fault_.Start({"/usr/bin/python3", std::string(RT_SOURCE_DIR) + "/tests/launcher/updater/fault_server.py",
                              www_ + "/cdn"},
                             true, false));
    const std::string port = fault_.FirstLine(10000);
    ASSERT_FALSE(port.empty());
    ServeVersionAnswer("http://127.0.0.1:" + port);
  }
  void TearDown() override {
    UpdaterNginxTest::TearDown();
    fault_.Stop();
  }
  http_test::Child fault_;
};

TEST_F(UpdaterStallTest, WatchdogRestartsAStalledTransferWhichResumes) {
  StartFaultServer();
  std::string data;
  for (int i = 0; i < 65536; ++i) data.push_back(static_cast<char>('a' + i % 26));
  ServeFile("stall.bin", data);
  ServeList(Line("stall.bin", data) + "\n");
  int completed = 0;
  std::vector<float> progress;
  LauncherUpdater* u = Start(&completed);
  u->OnProgress = Core::CallBack<float, std::string>::Lambda(std::weak_ptr<int>(life_),
                                                             [&](float p, std::string) { progress.push_back(p); });
  ASSERT_TRUE(Until([&] { return u->downloadedSizeValue() == 16384; }));
  // Virtual real time: a tenth of a second per frame while the smoothed speed decays.
  ASSERT_TRUE(Until([&] {
    platform::Time::AdvanceRealtime(0.1);
    return Logged("Aborted: ") || completed > 0;
  }, 60000));
  EXPECT_EQ(completed, 0);
  ASSERT_TRUE(Until([&] {
    platform::Time::AdvanceRealtime(0.1);
    return completed > 0;
  }));
  EXPECT_EQ(Read(root_ + "/data/GameRes/stall.bin"), data);
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.front(), 20.0f);  // 25 % of the bytes, 80 % of the bar
}

TEST_F(UpdaterStallTest, DestructionAbortsTransfersAndTouchesNothingAfterwards) {
  StartFaultServer();
  const std::string data(65536, 's');
  ServeFile("stall.bin", data);
  ServeList(Line("stall.bin", data) + "\n");
  int completed = 0;
  LauncherUpdater* u = Start(&completed);
  ASSERT_TRUE(Until([&] { return u->downloadedSizeValue() == 16384; }));
  platform::Engine::Destroy(u);
  Until([] { return false; }, 300);
  EXPECT_EQ(completed, 0);
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/stall.bin"));
  EXPECT_TRUE(updater::UpdateJournal::ReadLines(root_ + "/data/GameRes//list.settings").empty());
}

}  // namespace
