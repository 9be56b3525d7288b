// The launcher's SDK hooks: init, masked answers, client IP and DoH, campaigns, exceptions, threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "launcher/sdk_hooks/sdk_bi_event.h"
#include "launcher/sdk_hooks/sdk_crash_report_hander.h"
#include "launcher/sdk_hooks/sdk_default_hander.h"
#include "launcher/sdk_hooks/sdk_report_name.h"
#include "net/dns/http_dns.h"
#include "platform/app/crash_reporter.h"
#include "platform/app/device.h"
#include "platform/net/net_service.h"
#include "sdk/h5_web_game_manager.h"
#include "sdk/report_sdk.h"
#include "sdk/sdk_tools.h"
#include "tests/support/log_capture.h"
#include "tests/support/sdk_fixture.h"

namespace {

using platform::FakeSdk;
using SDKModule::SDKManager;

// Hands SDK answers, as module, function and JSON text, to SDKDefaultHander and checks what they
// change: the init gate, the reports sent, the DoH handler, the campaign type, the log and the
// exit call. Further tests cover the funnel event, the crash reporter set-up and the report names.
// Much of this state is static, so the fixture resets it around its tests. Answers given on the
// test's thread act at once, while those from another thread wait for ThreadHelper::Update().
class NoDns : public Core::HttpDNSHandler {
 public:
  // The callback is never called. The tests look only at whether a handler is installed, so an
  // empty one will do.
  void ResolveIPAddress(const std::string&, Core::CallBack<Core::IPAddressArray>) override {}
};

class SdkHooksTest : public sdk_test::SdkFixture {
 protected:
  // The two host names differ so that a report's text shows which of them was used. The recorded
  // calls are cleared last, so that the tests count from zero.
  void SetUp() override {
    SdkFixture::SetUp();
    Core::ThreadHelper::Init();
    platform::CrashReporter::Reset();
    ReportSDKV1::ReportSDK::ResetForTests();
    SDKModule::H5WebGameManager::CampaignType.clear();
    SDKDefaultHander::OverseasStatsHost = "stats.abroad.example";
    SDKDefaultHander::DomesticStatsHost = "stats.home.example";
    FakeSdk::ClearCalls();
  }
  // The DNS handler is static, so a NoDns left installed would reach into the next test.
  void TearDown() override {
    Core::HttpDNS::SetHandler(nullptr);
    ReportSDKV1::ReportSDK::ResetForTests();
    platform::CrashReporter::Reset();
    SdkFixture::TearDown();
    platform::NetService::Shutdown();
  }

  std::shared_ptr<SDKDefaultHander> Handler(int* actionRuns = nullptr) {
    // The action keeps the raw actionRuns pointer, so the counter must outlive the handler. The
    // two flags are taken inside the action because they prove the order of events; read after
    // OnCallBack() they would show just the end state.
    return std::make_shared<SDKDefaultHander>(true, Core::CallBack<>::Lambda([this, actionRuns] {
      if (actionRuns) ++*actionRuns;
      // The gate is open and the network report already went out when the action runs.
      actionSawInit_ = SDKManager::IsSDKInitialized;
      actionSawNetworkReport_ = !FakeSdk::Calls("stats", "reportNetworkInfo").empty();
    }));
  }
  // The log and error lines ("I:text", "E:text") in order.
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    // The first character of a captured line is its level; lines of other levels are dropped, so
    // indexes into Log() count information and error lines alone.
    for (const auto& l : capture_.Lines())
      if (l[0] == 'I' || l[0] == 'E') out.push_back(l);
    return out;
  }
  bool Logged(const std::string& line) const {
    // Log() builds a new vector on each call, so one copy is kept for both iterators to come from
    // the same container.
    const auto log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // The quit shows up as a recorded Java call, which lets the test go on after it.
  bool Exited() const {
    for (const auto& c : platform::JavaRuntime::Calls())
      if (c.member == "exit") return true;
    return false;
  }

  test_support::LogCapture capture_;
  bool actionSawInit_ = false;
  bool actionSawNetworkReport_ = false;
};

TEST_F(SdkHooksTest, InitSuccessOpensTheGateReportsNetworkInfoThenRunsTheActionOnce) {
  struct Case {
    const char* module;
    const char* func;
    const char* result;
  } cases[] = {
      {"platform", "init", R"({"code":1})"},
      {"platform", "init", R"({"code":"1"})"},
      {"PLATFORM", "Init", R"({"code":1,"data":{}})"},
  };
  // Init accepts the code as a number or as the text "1", and matches module and function names in
  // any case. The client IP answer further down is stricter on both points.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    SDKManager::IsUseSDK = true;
    // The previous case left the gate open, so it is closed again before each run.
    SDKManager::IsSDKInitialized = false;
    FakeSdk::ClearCalls();
    int runs = 0;
    auto h = Handler(&runs);
    h->OnCallBack(c.module, c.func, c.result);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(actionSawInit_);
    EXPECT_TRUE(actionSawNetworkReport_);
    // The callback is emptied once it has run, which is why a repeated success cannot run the
    // action again.
    EXPECT_TRUE(h->OnSDKInitSuccessCallBack.IsEmpty());
    const auto calls = FakeSdk::Calls("stats", "reportNetworkInfo");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].paramText,
              R"({"event_id":"sdk","event_label":"collect_sdk_network_info","desc":"VH OmniGate Report ","stack":"",)"
              R"("extra":{"host":"stats.abroad.example","timeInterval":"30"}})");

    capture_.Clear();
    // A second success is logged again, but it sends no second report and runs no action.
    h->OnCallBack(c.module, c.func, c.result);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(FakeSdk::Calls("stats", "reportNetworkInfo").size(), 1u);
    EXPECT_TRUE(Logged("I:SDK初始化成功"));
  }
}

TEST_F(SdkHooksTest, InitFailureLogsClosesTheCrashReporterAndQuits) {
  // The close count keeps growing across the cases, so the expected value grows with it.
  int closes = 0;
  // Success needs a code of 1: the boolean true does not count as 1, and an answer without a code
  // is a failure too.
  for (const char* result : {R"({"code":0})", R"({"code":"0"})", R"({"code":true})", R"({"data":{}})"}) {
    SCOPED_TRACE(result);
    // The runtime is reset for each case so that Exited() speaks for this answer and not for an
    // earlier one. The fake SDK is then installed again.
    platform::JavaRuntime::Reset();
    platform::FakeSdk::Install();
    capture_.Clear();
    int runs = 0;
    auto h = Handler(&runs);
    h->OnCallBack("platform", "init", result);
    EXPECT_TRUE(Logged("E:SDK初始化失败，必须重启游戏"));
    EXPECT_EQ(platform::CrashReporter::closeCount(), ++closes);
    EXPECT_TRUE(Exited());
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(SDKManager::IsSDKInitialized);
  }
  // Other functions of the module are ignored.
  Handler()->OnCallBack("platform", "login", R"({"code":0})");
  // The login answer also carries code 0, yet the count stays at four: a failing code closes the
  // game for init only.
  EXPECT_EQ(platform::CrashReporter::closeCount(), closes);
}

TEST_F(SdkHooksTest, AnswersAreLoggedWithSecretsMasked) {
  auto h = Handler();
  h->OnCallBack("login", "login", R"({"code":1,"data":{"token":"s3cr3t-value","uid":"42"}})");
  // Stops the test here if lines are missing, since the checks below index the first three.
  ASSERT_GE(Log().size(), 3u);
  EXPECT_EQ(Log()[0], "I:SDKDefaultHander moduleName:login");
  EXPECT_EQ(Log()[1], "I:SDKDefaultHander funcName:login");
  // Just the start of the line is compared, because masking alters the JSON after it. The loop
  // below then looks for the token in every line.
  EXPECT_EQ(Log()[2].rfind("I:SDKDefaultHander result:", 0), 0u);
  for (const auto& line : Log()) EXPECT_EQ(line.find("s3cr3t-value"), std::string::npos) << line;
}

TEST_F(SdkHooksTest, ClientIpAnswerStoresTheIpAndSwitchesDohOffForCnOrRu) {
  struct Case {
    const char* country;
    // The country is searched for "cn" or "ru" anywhere and in any case, so "PERU" switches DoH
    // off as well, while an empty country leaves it on.
    bool dohOff;
  } cases[] = {{"cn", true}, {"xRUx", true}, {"PERU", true}, {"CN", true}, {"us", false}, {"", false}};
  auto h = Handler();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.country);
    // A match removes the handler, so each case starts with a fresh one.
    Core::HttpDNS::SetHandler(std::make_shared<NoDns>());
    capture_.Clear();
    h->OnCallBack("tools", "getClientIPInfoJson",
                  std::string(R"({"code":1,"data":{"data":{"ip":"203.0.113.7","country":")") + c.country + "\"}}}");
    EXPECT_EQ(Core::HttpDNS::Handler() == nullptr, c.dohOff);
    EXPECT_TRUE(Logged("I:client ip:203.0.113.7"));
    EXPECT_EQ(ReportSDKV1::ReportSDK::GetInstance().client_ip, "203.0.113.7");
  }

  // Exact names only; a code that is not the integer 1 changes nothing or raises.
  Core::HttpDNS::SetHandler(std::make_shared<NoDns>());
  ReportSDKV1::ReportSDK::GetInstance().client_ip.clear();
  // The country here is "cn", so the handler would be gone if either answer were accepted. "Tools"
  // fails on its capital letter and the next answer on its code 0.
  h->OnCallBack("Tools", "getClientIPInfoJson", R"({"code":1,"data":{"data":{"ip":"1.2.3.4","country":"cn"}}})");
  h->OnCallBack("tools", "getClientIPInfoJson", R"({"code":0,"data":{"data":{"ip":"1.2.3.4","country":"cn"}}})");
  EXPECT_NE(Core::HttpDNS::Handler(), nullptr);
  EXPECT_EQ(ReportSDKV1::ReportSDK::GetInstance().client_ip, "");
  // The text "1" raises here, although init takes it as success.
  EXPECT_ANY_THROW(h->OnCallBack("tools", "getClientIPInfoJson", R"({"code":"1","data":{}})"));
  // A null ip is read as empty text, and the absent country does not raise.
  h->OnCallBack("tools", "getClientIPInfoJson", R"({"code":1,"data":{"data":{"ip":null}}})");
  EXPECT_TRUE(Logged("I:client ip:"));
}

TEST_F(SdkHooksTest, CampaignAnswerSetsTheCampaignType) {
  struct Case {
    const char* result;
    const char* type;
  } cases[] = {
      {R"({"code":1,"data":"summer"})", "summer"},
      {R"({"code":1,"data":null})", "-2"},
      {R"({"code":1})", "-2"},
      {R"({"code":0,"data":"summer"})", "-1"},
  };
  auto h = Handler();
  for (const auto& c : cases) {
    // The marker shows that every answer writes a value: "-2" when the code is 1 but the data is
    // null or absent, "-1" when the code is 0.
    SDKModule::H5WebGameManager::CampaignType = "unset";
    h->OnCallBack("advert", "getCampaign", c.result);
    EXPECT_EQ(SDKModule::H5WebGameManager::CampaignType, c.type) << c.result;
  }
  EXPECT_ANY_THROW(h->OnCallBack("advert", "getCampaign", R"({"code":"1","data":"x"})"));
  EXPECT_ANY_THROW(h->OnCallBack("advert", "getCampaign", R"({"code":1.5})"));
  EXPECT_ANY_THROW(h->OnCallBack("advert", "getCampaign", "not json"));
  // A value nested past the JSON limit is refused before it is dumped as the campaign text.
  SDKModule::H5WebGameManager::CampaignType = "unset";
  // The marker must survive, which shows that the exception comes before the campaign type is
  // assigned.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_THROW(h->OnCallBack("advert", "getCampaign", R"({"code":1,"data":)" + deep + "}"), Core::ArgumentError);
  EXPECT_EQ(SDKModule::H5WebGameManager::CampaignType, "unset");
  h->OnException(-100, "boom");
  EXPECT_TRUE(Logged("E:SDK OnException : (-100):boom"));
}

TEST_F(SdkHooksTest, AThrowingAnswerReachesTheBridgeAsOnException) {
  auto h = Handler();
  // Registers the handler with the SDK manager, so the answer arrives by way of the bridge and not
  // through a direct call as in the other tests.
  SDKManager::InitSDK(true, h);
  capture_.Clear();
  SDKManager::IsSDKInitialized = true;
  platform::SdkAnswer answer;
  answer.module = "advert";
  answer.function = "getCampaign";
  // A textual code makes getCampaign throw. The bridge catches that and passes it to OnException
  // with code -100.
  answer.result = nlohmann::json{{"code", "1"}};
  FakeSdk::Schedule(answer);
  platform::Engine::StepFrames(3);
  bool reported = false;
  // Matches the start of the line only, as the text after the code is the exception's own message.
  for (const auto& l : Log()) reported |= l.rfind("E:SDK OnException : (-100):", 0) == 0;
  EXPECT_TRUE(reported);
}

TEST_F(SdkHooksTest, AnswersFromAnotherThreadWaitForTheNextUpdate) {
  int runs = 0;
  auto h = Handler(&runs);
  std::thread worker([&] { h->OnCallBack("platform", "init", R"({"code":1})"); });
  // After the join the plain counter can be read without a lock. It is still 0 because the worker
  // only queued the answer; Update() then runs it on this thread.
  worker.join();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Core::ThreadHelper::PendingCount(), 1u);
  Core::ThreadHelper::Update();
  EXPECT_EQ(runs, 1);
}

TEST_F(SdkHooksTest, FunnelEventKeepsItsExtraOrderAndNeedsTheGate) {
  platform::App::SetVersion("3.4.5");
  // With the gate closed the event is dropped, not kept for later: after the gate opens, the
  // single recorded call is the second event.
  SDKBIEvent::Report("GameInitSuccess", 2, "");
  EXPECT_TRUE(FakeSdk::Calls("stats", "reportDataFunnel").empty());
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  SDKBIEvent::Report(std::string(SdkBIEventNameText(SdkBIEventName::ON_LOAD_CDN_SETTING_FILE_SUCCESS)), 3,
                     "https://cdn.example/base");
  const auto calls = FakeSdk::Calls("stats", "reportDataFunnel");
  ASSERT_EQ(calls.size(), 1u);
  // The text is compared as a whole, so the order of the keys counts, and so do the types: depth
  // goes out as a number. Fields without a value are sent as empty strings, not left out.
  EXPECT_EQ(calls[0].paramText,
            R"({"event_id":"ON_LOAD_CDN_SETTING_FILE_SUCCESS","event_label":"game","desc":"","extra":{"depth":3,)"
            R"("game_version":"3.4.5","account":"","server_id":"","role_id":"","cdn_link":"https://cdn.example/base",)"
            R"("spare_one":""}})");
}

TEST_F(SdkHooksTest, CrashReporterSetUpOrderThenKeyStep104) {
  auto& report = ReportSDKV1::ReportSDK::GetInstance();
  report.ReportUrl = "https://127.0.0.1:9/clientlog";  // refused at once; only the queue is read
  // The app id must be set before Init(), which passes it on in InitWithAppId.
  SDKCrashReportHander::AppId = "0123456789";
  SDKCrashReportHander::Init();
  // The order matters in this list: the configuration calls come before InitWithAppId, and the
  // handlers for exceptions and extra data follow it.
  EXPECT_EQ(platform::CrashReporter::Calls(),
            (std::vector<std::string>{"SetDebugMode:false", "ConfigDefault:|||0", "ConfigAutoReportLogLevel:4",
                                      "ConfigAutoQuitApplication:false", "RegisterLogCallback:false",
                                      "InitWithAppId:0123456789", "EnableExceptionHandler",
                                      "SetLogCallbackExtrasHandler"}));
  ASSERT_FALSE(report.Queue().empty());
  EXPECT_NE(report.Queue().front().find("ON_SDK_CRASHREPORT_HANDLER_OK"), std::string::npos);

  platform::App::SetScreen(1280, 720, 160);
  platform::DeviceInfo d = platform::Device::Get();
  // The device is changed after Init(), and 77 still appears below, so the extras are gathered
  // when they are asked for and not at set-up. The device is static and is reset at the end.
  d.graphicsDeviceID = 77;
  platform::Device::Set(d);
  const auto extras = platform::CrashReporter::CollectExtras();
  EXPECT_EQ(extras.size(), 13u);
  EXPECT_EQ(extras.at("ScreenSolution"), "1280x720");
  EXPECT_EQ(extras.at("gDId"), "77");
  EXPECT_EQ(extras.at("EngineVersion"), d.engineVersion);
  EXPECT_EQ(platform::CrashReporter::LogLines(),
            (std::vector<std::string>{"0|CrashReport|extra handler", "2|CrashReport|Package extra data"}));
  platform::Device::Reset();
}

TEST(SdkReportNames, WireTextsAndKeySteps) {
  EXPECT_EQ(SDKReportNameText(SDKReportName::ON_ENGINE_AWAKE), "ON_ENGINE_AWAKE");
  // The texts repeat the enumerator names letter for letter, odd spellings and the lower-case "l"
  // in CANCEl_2 included. Tidying a name would change the text that is reported.
  EXPECT_EQ(SDKReportNameText(SDKReportName::ON_LOAD_FIRET_UI_OK), "ON_LOAD_FIRET_UI_OK");
  EXPECT_EQ(SDKReportNameText(SDKReportName::ON_PLAYER_SELECT_CANCEl_2), "ON_PLAYER_SELECT_CANCEl_2");
  EXPECT_EQ(SDKReportNameText(SDKReportName::ON_LOAD_DLL_FINISH), "ON_LOAD_DLL_FINISH");
  // Pins the number, so that inserting an enumerator earlier in the list, which would shift it,
  // does not go unnoticed.
  EXPECT_EQ(static_cast<int>(SDKReportName::ON_UPDATE_DOWNLOAD_), 137);
  // A number without a name gives an empty text, as the cast of 8 does for the other enum below.
  EXPECT_EQ(SDKReportNameText(static_cast<SDKReportName>(140)), "");
  EXPECT_TRUE(SDKReportIsKeyStep(SDKReportName::ON_RUN_UPDATE));
  EXPECT_FALSE(SDKReportIsKeyStep(SDKReportName::ON_UPDATE_HTTP_ERROR));
  EXPECT_TRUE(SDKReportIsKeyStep(SDKReportName::ON_LOAD_CDN_SETTING_FILE_SUCCESS));
  EXPECT_EQ(SdkBIEventNameText(SdkBIEventName::GameInitSuccess), "GameInitSuccess");
  EXPECT_EQ(SdkBIEventNameText(SdkBIEventName::ON_RUN_FINISH), "ON_RUN_FINISH");
  EXPECT_EQ(SdkBIEventNameText(static_cast<SdkBIEventName>(8)), "");
}

}  // namespace
