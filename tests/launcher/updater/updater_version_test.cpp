// The updater's version check end to end: a scripted Python version service on three ports of
// 127.0.0.1 answers (a status and a body per port, held until the test releases it where the order
// of the answers matters), nginx serves the signed CDN lists and, on its TLS port, a version
// answer. The platform is Android with the fake SDK, so that a quit reaches the engine; client-log
// reports are read from the reporter's queue (its endpoint refuses every post, so nothing leaves
// the queue).
#include <array>
#include <sstream>

#include <nlohmann/json.hpp>

#include "launcher/sdk_hooks/sdk_report_name.h"
#include "net/http/tls_settings.h"
#include "platform/bridge/java_bridge.h"
#include "platform/bridge/sdk_fake.h"
#include "sdk/sdk_manager.h"
#include "tests/launcher/updater/updater_fixture.h"
#include "tests/support/sdk_fixture.h"

namespace {

using namespace updater_test;
using Json = nlohmann::json;

constexpr const char* kApp = "1.2.3";
constexpr const char* kPackage = "com.pkg.game";

struct PortAnswer {
  PortAnswer(int status, std::string body = "", bool hold = false) : status(status), body(std::move(body)), hold(hold) {}
  int status;
  std::string body;
  bool hold;  // answered only once the test releases it
  long gzipZeros = 0;  // instead of the body: a gzip stream of that many zero bytes
};

// An answer of the service: "content" holds the JSON text of `content`.
std::string Answer(const Json& content) { return Json{{"content", content.dump()}}.dump(); }

// Up to date for the app, no CDN entry: the update is skipped.
Json Content(const std::string& version = kApp, const std::string& whiteList = "w") {
  return Json{{"whiteList", whiteList},
              {"version", version},
              {"arraignmentVersion", ""},
              {"arraignmentOpGameId", ""},
              {"cdnArray2", Json::object()}};
}

// A newer version that does not accept this app: the forced-update alert.
Json ForcedContent(const std::string& whiteList, const std::string& store = "https://store.example/app") {
  Json c = Content("1.3", whiteList);
  c["ex_version"] = "";
  c["forceUpdateArray"] = Json::array({Json{{"name", kPackage}, {"address", store}}});
  return c;
}

// What the game would receive, copied when OnUpdateCompleted fires (the component then dies).
struct Seen {
  int completed = 0;
  bool compatible = false;
  std::string whiteList, store;
};

class UpdaterVersionTest : public UpdaterNginxTest {
 protected:
  void SetUp() override {
    platform::App::Reset();  // quit and opened-URL records of earlier tests
    UpdaterNginxTest::SetUp();
    if (HasFatalFailure()) return;
    platform::App::SetVersion(kApp);
    platform::App::SetIdentifier(kPackage);
    platform::App::SetPlatform(platform::RuntimePlatform::Android);
    platform::JavaRuntime::Reset();
    platform::FakeSdk::Reset();
    platform::FakeSdk::Install();
    // Alert texts that tell the alerts apart: "tips1" ... "tips8".
    platform::Resources::Unmount();
    platform::AssetBundleWriter w;
    std::string tips = "10";
    for (int i = 1; i <= 8; ++i) tips += "\tt#tips" + std::to_string(i) + "#ok#no";
    w.AddText("UIViews/Laucher_tips_fui", kAlertPackage);
    w.AddText("Config/HotFixTipConfig", tips + "\r\n");
    ASSERT_TRUE(platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(w.Build())));
    LauncherAlert::languages.clear();
    ClearReports();
    script_ = root_ + "/script.json";
    Script({PortAnswer{404}, PortAnswer{404}, PortAnswer{404}});
    ASSERT_TRUE(service_.Start({"/usr/bin/python3",
                                std::string(RT_SOURCE_DIR) + "/tests/launcher/updater/version_service.py", script_},
                               true, false));
    std::istringstream ports(service_.FirstLine(10000));
    for (auto& b : bases_) {
      int port = 0;
      ports >> port;
      ASSERT_GT(port, 0);
      b = "http://127.0.0.1:" + std::to_string(port);
    }
  }
  void TearDown() override {
    ReportSDKV1::ReportSDK::ResetForTests();
    UpdaterNginxTest::TearDown();
    service_.Stop();
    SDKModule::SDKManager::ResetForTests();
    Core::SSLTrustStore::ResetToSystem();
    LauncherAlert::languages.clear();
    platform::FakeSdk::Reset();
    platform::JavaRuntime::Reset();
    platform::App::Reset();
  }

  static void ClearReports() {
    ReportSDKV1::ReportSDK::ResetForTests();
    ReportSDKV1::ReportSDK::GetInstance().ReportUrl = "https://127.0.0.1:9/clientlog";  // refused
  }
  static int Reports(SDKReportName name) {
    const std::string want = "&loading_step=" + std::string(SDKReportNameText(name)) + "&";
    int n = 0;
    for (const auto& r : ReportSDKV1::ReportSDK::GetInstance().Queue()) n += r.find(want) != std::string::npos;
    return n;
  }

  // Replaces the service's script at once (a reader sees the old or the new one, never half).
  void Script(const std::array<PortAnswer, 3>& answers) {
    Json ports = Json::array();
    for (const auto& a : answers)
      ports.push_back({{"status", a.status}, {"body", a.body}, {"hold", a.hold}, {"gzip_zeros", a.gzipZeros}});
    WriteFile(script_ + ".new", Json{{"ports", ports}}.dump());
    fs::rename(script_ + ".new", script_);
  }
  void ClearLogs() { logs_.Clear(); }
  // Requests each port has received.
  std::vector<int> Requests() {
    const Json counts = Json::parse(Read(script_ + ".counts"), nullptr, false);
    if (!counts.is_object() || !counts.contains("requests")) return {};
    return counts["requests"].get<std::vector<int>>();
  }

  // The service's three bases.
  platform::Handle<LauncherUpdater> Run(Seen* seen) { return Run(seen, {bases_.begin(), bases_.end()}); }
  platform::Handle<LauncherUpdater> Run(Seen* seen, const std::vector<std::string>& bases, int cdnIndex = 0) {
    auto* u = platform::SceneObject::Create("launcher")->AddComponent<LauncherUpdater>();
    u->SetCdnAddressIndex(cdnIndex);
    life_ = std::make_shared<int>(0);
    u->OnUpdateCompleted = Core::CallBack<>::Lambda(std::weak_ptr<int>(life_), [u, seen] {
      seen->completed++;
      seen->compatible = u->serverValues().IsCompatibleVersion;
      seen->whiteList = u->serverValues().WhiteIPList.value_or("");
      seen->store = u->serverValues().AppStoreURL.value_or("");
    });
    u->Run(bases, "g1", "op1");
    return platform::Handle<LauncherUpdater>(u);
  }
  // A test that ends while the updater waits on an alert removes it; a fault may have ended it.
  static void DestroyIfAlive(const platform::Handle<LauncherUpdater>& u) {
    if (LauncherUpdater* p = u.Get()) platform::Engine::Destroy(p);
  }

  // Waits, without running the main-thread queue, until a completion is queued; then runs it.
  static bool RunNextCompletion() {
    if (!platform::Engine::RunUntil([] { return Core::ThreadHelper::PendingCount() > 0; },
                                    std::chrono::milliseconds(20000)))
      return false;
    return Until([] { return Core::ThreadHelper::PendingCount() == 0; });
  }

  std::string script_;
  std::array<std::string, 3> bases_;
  test_support::Child service_;
};

TEST_F(UpdaterVersionTest, FirstCompletedGoodAnswerWinsAndReports122Once) {
  const std::string broken = Json{{"content", "{\"whiteList\":"}}.dump();  // outer JSON fine, content not
  // Every answer is held; they are released one by one in `order`, each handled before the next.
  struct Case {
    const char* name;
    std::array<PortAnswer, 3> answers;
    std::array<int, 3> order;
  } cases[] = {
      {"two good answers, the second later",
       {PortAnswer{200, Answer(ForcedContent("first"))}, PortAnswer{200, Answer(Content(kApp, "second"))},
        PortAnswer{500, "down"}},
       {0, 2, 1}},
      {"a broken answer first never wins",
       {PortAnswer{200, broken}, PortAnswer{200, Answer(ForcedContent("first"))},
        PortAnswer{200, Answer(Content(kApp, "second"))}},
       {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearReports();
    std::vector<int> after = Requests();
    for (int& n : after) n++;
    auto answers = c.answers;
    for (auto& a : answers) a.hold = true;
    Script(answers);
    Seen seen;
    auto u = Run(&seen);
    ASSERT_TRUE(Until([&] { return Requests() == after; }));
    for (int port : c.order) {
      answers[static_cast<std::size_t>(port)].hold = false;
      Script(answers);
      ASSERT_TRUE(RunNextCompletion()) << port;
    }
    // The answers after the winner arrive while the forced-update alert waits: they change nothing.
    ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
    EXPECT_EQ(AlertText(), "tips5");
    EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_1_SUCCESS), 1);
    EXPECT_EQ(Reports(SDKReportName::ON_ALERT_FOUND_NEWVERSION), 1);
    EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_ERROR), 0);
    ASSERT_TRUE(u.Alive());
    EXPECT_EQ(u->serverValues().WhiteIPList, "first");
    Until([] { return false; }, 50);
    EXPECT_EQ(Alerts(), 1);
    EXPECT_EQ(seen.completed, 0);
    ASSERT_TRUE(Click("n3"));
    DestroyIfAlive(u);
    Until([] { return false; }, 50);
  }
}

TEST_F(UpdaterVersionTest, RetryAlertOnlyAfterTheThirdFailureThenRetryOrQuit) {
  const std::array<PortAnswer, 3> failing = {PortAnswer{500, "down"}, PortAnswer{200, ""}, PortAnswer{200, "not json"}};
  for (int button : {1, 2}) {
    SCOPED_TRACE(button);
    ClearReports();
    ClearLogs();
    const std::vector<int> before = Requests();
    const auto plus = [&before](int n) {
      std::vector<int> v = before;
      for (int& x : v) x += n;
      return v;
    };
    const int quits = platform::App::quitCount();
    auto held = failing;
    held[1].hold = held[2].hold = true;
    Script(held);
    Seen seen;
    auto u = Run(&seen);
    ASSERT_TRUE(Until([&] { return Logged("Get version failed"); }));
    EXPECT_EQ(Alerts(), 0);
    held[1].hold = false;  // the empty 200
    Script(held);
    ASSERT_TRUE(RunNextCompletion());
    EXPECT_EQ(Alerts(), 0);
    EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_ERROR), 0);
    held[2].hold = false;  // the text that is no JSON: the third failure
    Script(held);
    ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
    EXPECT_EQ(AlertText(), "tips1");
    EXPECT_TRUE(Logged("Get version content error"));
    EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_ERROR), 1);
    EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_1_SUCCESS), 0);
    EXPECT_EQ(Requests(), plus(1));

    if (button == 1) {
      // A new attempt: three new requests, and again one alert once all three failed.
      ASSERT_TRUE(Click("n4"));
      EXPECT_EQ(Reports(SDKReportName::ON_PLAYER_SELECT_RETRY_1), 1);
      ASSERT_TRUE(Until([&] { return Alerts() == 1 && Reports(SDKReportName::ON_UPDATE_HTTP_ERROR) == 2; }));
      EXPECT_EQ(Requests(), plus(2));
      EXPECT_EQ(Reports(SDKReportName::ON_RUN_UPDATE), 2);
      EXPECT_EQ(platform::App::quitCount(), quits);
      ASSERT_TRUE(Click("n3"));
    } else {
      ASSERT_TRUE(Click("n3"));
      EXPECT_EQ(Reports(SDKReportName::ON_PLAYER_SELECT_CANCEl_1), 1);
      EXPECT_EQ(Reports(SDKReportName::ON_PLAYER_SELECT_RETRY_1), 0);
      EXPECT_EQ(platform::App::quitCount(), quits + 1);
      Until([] { return false; }, 100);
      EXPECT_EQ(Requests(), plus(1));
      EXPECT_EQ(Alerts(), 0);
    }
    EXPECT_EQ(seen.completed, 0);
    DestroyIfAlive(u);
    Until([] { return false; }, 50);
  }
}

// A service that sends an answer far too large, one that expands without end, or nothing at all
// after accepting: each request is a failed attempt with its own log line, and the retry alert
// comes once all three failed.
TEST_F(UpdaterVersionTest, OversizedExpandingOrSilentAnswersAreFailedAttempts) {
  PortAnswer big{200, std::string(2 << 20, ' ') + Answer(Content(kApp, "big"))};  // valid, 2 MiB
  PortAnswer bomb{200};
  bomb.gzipZeros = 64l << 20;
  PortAnswer silent{200, Answer(Content(kApp, "late")), true};
  const struct {
    const char* name;
    PortAnswer answer;
    const char* logged;
  } cases[] = {
      {"too large", big, "HTTP body larger than 1048576 bytes"},
      {"gzip bomb", bomb, "HTTP body larger than 1048576 bytes"},
      {"silent", silent, "Get version: nothing received for 1 s, giving up"},
  };
  LauncherUpdater::AskIdleSeconds = 1.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearReports();
    ClearLogs();
    Script({c.answer, c.answer, c.answer});
    Seen seen;
    auto u = Run(&seen);
    ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
    EXPECT_EQ(AlertText(), "tips1");
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_ERROR), 1);
    EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_1_SUCCESS), 0);
    EXPECT_EQ(seen.completed, 0);
    ASSERT_TRUE(Click("n3"));
    DestroyIfAlive(u);
    Until([] { return false; }, 50);
  }
  LauncherUpdater::AskIdleSeconds = 20.0;
}

TEST_F(UpdaterVersionTest, ABaseThatIsNoAddressIsOneFailedRequest) {
  Script({PortAnswer{200, Answer(Content(kApp, "good"))}, PortAnswer{500}, PortAnswer{500}});
  struct Case {
    std::vector<std::string> bases;
    bool completes;
  } cases[] = {
      {{"", "no address", bases_[0]}, true},
      {{bases_[1], "", "no address"}, false},
      {{"", "no address"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bases.size());
    ClearReports();
    ClearLogs();
    Seen seen;
    auto u = Run(&seen, c.bases);
    if (c.completes) {
      ASSERT_TRUE(Until([&] { return seen.completed > 0; }));
      EXPECT_EQ(seen.whiteList, "good");
      EXPECT_TRUE(Logged("Get version failed, state:NOTSTARTED url:no address"));
      EXPECT_EQ(Alerts(), 0);
      continue;
    }
    ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
    EXPECT_EQ(AlertText(), "tips1");
    EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_ERROR), 1);
    // The retry asks the same bases again and ends the same way.
    ASSERT_TRUE(Click("n4"));
    ASSERT_TRUE(Until([&] { return Alerts() == 1 && Reports(SDKReportName::ON_UPDATE_HTTP_ERROR) == 2; }));
    ASSERT_TRUE(Click("n3"));
    EXPECT_EQ(seen.completed, 0);
    DestroyIfAlive(u);
    Until([] { return false; }, 50);
  }
}

TEST_F(UpdaterVersionTest, UpToDateOrCompatibleVersionGoesOn) {
  Json compatible = Content("1.3");
  compatible["ex_version"] = "1.0.0,1.2.3";
  compatible["forceUpdateArray"] = Json::array(
      {Json{{"name", "com.other"}, {"address", "https://store.example/other"}},
       Json{{"name", kPackage}, {"address", "https://store.example/app"}}});
  struct Case {
    Json content;
    bool compatible;
    const char* store;
  } cases[] = {
      {Content("1.2.3"), false, ""},
      {Content("1.2"), false, ""},
      {compatible, true, "https://store.example/app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.dump());
    Script({PortAnswer{200, Answer(c.content)}, PortAnswer{500}, PortAnswer{500}});
    Seen seen;
    Run(&seen);
    ASSERT_TRUE(Until([&] { return seen.completed > 0; }));
    EXPECT_EQ(seen.compatible, c.compatible);
    EXPECT_EQ(seen.store, c.store);
    EXPECT_EQ(Alerts(), 0);
  }
  EXPECT_FALSE(platform::App::quitRequested());
}

TEST_F(UpdaterVersionTest, ForcedUpdateAlertOpensOnlyAnAllowedStoreThenQuits) {
  struct Case {
    int button;
    const char* store;
    SDKReportName report;
    bool opened;
  } cases[] = {
      {1, "https://store.example/app", SDKReportName::ON_PLAYER_SELECT_UPDATE_NEWVERSION, true},
      {1, "market://details?id=com.pkg.game", SDKReportName::ON_PLAYER_SELECT_UPDATE_NEWVERSION, true},
      {1, "javascript:alert(1)", SDKReportName::ON_PLAYER_SELECT_UPDATE_NEWVERSION, false},
      {2, "https://store.example/app", SDKReportName::ON_PLAYER_SELECT_NOUPDATE_NEWVERSION, false},
  };
  int quits = platform::App::quitCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.button) + " " + c.store);
    ClearReports();
    const std::size_t opened = platform::App::openedURLs().size();
    Script({PortAnswer{200, Answer(ForcedContent("w", c.store))}, PortAnswer{500}, PortAnswer{500}});
    Seen seen;
    auto u = Run(&seen);
    ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
    EXPECT_EQ(AlertText(), "tips5");
    EXPECT_EQ(Reports(SDKReportName::ON_ALERT_FOUND_NEWVERSION), 1);
    ASSERT_TRUE(Click(c.button == 1 ? "n4" : "n3"));
    EXPECT_EQ(Reports(c.report), 1);
    const auto urls = platform::App::openedURLs();
    ASSERT_EQ(urls.size(), opened + (c.opened ? 1 : 0));
    if (c.opened) {
      EXPECT_EQ(urls.back(), c.store);
    }
    EXPECT_EQ(platform::App::quitCount(), ++quits);
    Until([] { return false; }, 50);
    EXPECT_EQ(seen.completed, 0);
    EXPECT_EQ(Alerts(), 0);
    DestroyIfAlive(u);
  }
}

TEST_F(UpdaterVersionTest, ListFailureAlertRetriesTheNextBaseOrQuits) {
  // The network report of a failed list goes to the SDK once it is in use.
  SDKModule::SDKManager::InitSDK(true, std::make_shared<sdk_test::RecordingManager>());
  SDKModule::SDKManager::IsSDKInitialized = true;
  ServeList("notes without a bar\n");  // signed, nothing to download
  const std::string bad = base_ + "/missing", good = base_ + "/cdn";
  struct Case {
    int startIndex;
    std::vector<std::string> cdn;
    int button;
  } cases[] = {{0, {bad, good}, 1}, {1, {good, bad}, 1}, {0, {bad, good}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.startIndex) + " " + std::to_string(c.button));
    ClearReports();
    const int quits = platform::App::quitCount();
    platform::FakeSdk::ClearCalls();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ + "/data/GameRes")) fs::remove_all(e.path(), ec);
    Json content = Content();
    content["cdnArray2"] = {{kApp, c.cdn}};
    Script({PortAnswer{200, Answer(content)}, PortAnswer{500}, PortAnswer{500}});
    Seen seen;
    auto u = Run(&seen, {bases_.begin(), bases_.end()}, c.startIndex);
    ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
    EXPECT_EQ(AlertText(), "tips2");
    EXPECT_EQ(Reports(SDKReportName::ON_LOAD_CDN_SETTING_FILE), 1);
    EXPECT_EQ(Reports(SDKReportName::ON_LOAD_CDN_SETTING_FILE_ERROR), 1);
    EXPECT_EQ(Reports(SDKReportName::ON_LOAD_CDN_SETTING_FILE_SUCCESS), 0);
    ASSERT_TRUE(Click(c.button == 1 ? "n4" : "n3"));
    // Either button first reports the failed host to the SDK.
    const auto network = platform::FakeSdk::Calls("stats", "reportNetworkInfo");
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network[0].params.at("extra").at("host"), "127.0.0.1:" + std::to_string(nginx_.port));
    EXPECT_EQ(network[0].params.at("desc"), "VH Game Report:COMPLETED");
    if (c.button == 1) {
      EXPECT_EQ(Reports(SDKReportName::ON_PLAYER_SELECT_RETRY_2), 1);
      ASSERT_TRUE(Until([&] { return seen.completed > 0; }));
      EXPECT_EQ(Reports(SDKReportName::ON_LOAD_CDN_SETTING_FILE), 2);
      EXPECT_EQ(Reports(SDKReportName::ON_LOAD_CDN_SETTING_FILE_SUCCESS), 1);
      EXPECT_TRUE(Logged("list.settings:" + good + "/list.settings"));
      EXPECT_EQ(platform::App::quitCount(), quits);
    } else {
      EXPECT_EQ(Reports(SDKReportName::ON_PLAYER_SELECT_CANCEl_2), 1);
      EXPECT_EQ(platform::App::quitCount(), quits + 1);
      Until([] { return false; }, 100);
      EXPECT_EQ(Reports(SDKReportName::ON_LOAD_CDN_SETTING_FILE), 1);
      EXPECT_EQ(seen.completed, 0);
      DestroyIfAlive(u);
    }
    EXPECT_EQ(Alerts(), 0);
  }
}

TEST_F(UpdaterVersionTest, VersionServiceOverTlsNeedsTheTestCa) {
  fs::create_directories(www_ + "/vs/g1");
  WriteFile(www_ + "/vs/g1/op1", Answer(Content(kApp, "over tls")));
  const std::string https = "https://127.0.0.1:" + std::to_string(nginx_.tls_good) + "/vs";
  // Without the test CA the certificate does not validate: the retry alert, never success.
  Seen seen;
  Run(&seen, {https, https, https});
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
  EXPECT_EQ(AlertText(), "tips1");
  EXPECT_TRUE(Logged("unable to get local issuer certificate"));
  EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_1_SUCCESS), 0);
  EXPECT_EQ(seen.completed, 0);
  // Given the CA as a setting, the retry's new attempt validates and goes on.
  Core::SSLTrustStore::AddTrustedCertificateFile(test_support::TestCertificates::Get().dir + "/ca.pem");
  ASSERT_TRUE(Click("n4"));
  ASSERT_TRUE(Until([&] { return seen.completed > 0; }));
  EXPECT_EQ(seen.whiteList, "over tls");
  EXPECT_EQ(Reports(SDKReportName::ON_UPDATE_HTTP_1_SUCCESS), 1);
}

}  // namespace
