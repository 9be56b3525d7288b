// The client's road end to end with the platform SDK on (the fake SDK answering as a device does)
// and off: the order of the start-up reports, the calls the launcher makes once the SDK is ready,
// the login scene held back until the SDK names the channel, and the funnel events of the update.
#include <sys/statvfs.h>

#include <algorithm>
#include <map>

#include "platform/base/time.h"
#include "sdk/h5_web_game_manager.h"
#include "tests/launcher/e2e/startup_fixture.h"

namespace {

using namespace startup_test;
using platform::FakeSdk;

// Each of `steps` occurs exactly once in `all`, in the given order.
void ExpectInOrder(const std::vector<std::string>& all, const std::vector<std::string>& steps) {
  long last = -1;
  for (const std::string& s : steps) {
    SCOPED_TRACE(s);
    EXPECT_EQ(std::count(all.begin(), all.end(), s), 1);
    const long at = std::find(all.begin(), all.end(), s) - all.begin();
    EXPECT_GT(at, last) << "out of order";
    last = at;
  }
}

long IndexOf(const std::vector<std::string>& all, const std::string& s) {
  return std::find(all.begin(), all.end(), s) - all.begin();
}

std::string FreeBytes(const std::string& folder) {
  struct statvfs st {};
  if (statvfs(folder.c_str(), &st) != 0) return "0";
  return std::to_string(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize);
}

TEST_F(StartupRoadTest, WithTheSdkTheRoadWaitsForItsInitAndReportsEveryStepInOrder) {
  constexpr int kInitDelay = 8;  // frames between DoSDKInit and the init answer
  ReportsToNowhere reports;
  ClientOptions o;
  o.useSdk = true;
  o.dataFolder = root_ + "/data-sdk";
  std::string disk;  // what the fake reports as free, in bytes
  o.setUp = [&] {
    auto scenario = FakeSdk::DefaultScenario();
    scenario["init"][0]["delayFrames"] = kInitDelay;
    fs::create_directories(o.dataFolder);
    for (auto& rule : scenario["direct"]) {
      if (rule["module"] == "stats" && rule["function"] == "getDeviceInfo") {
        nlohmann::json info = nlohmann::json::parse(rule["values"][0].get<std::string>());
        disk = FreeBytes(o.dataFolder);
        info["available_disk_size"] = disk;
        rule["values"] = {info.dump()};
      }
    }
    FakeSdk::LoadScenario(scenario);
  };
  // Watched between frames: the first frame with the login scene, and what was known then.
  int loginFrame = -1;
  bool sdkReadyAtLogin = false;
  std::string opIdAtLogin;
  o.eachFrame = [&] {
    if (loginFrame < 0 && platform::Engine::Find("vdr_login_all")) {
      loginFrame = platform::Time::frameCount();
      sdkReadyAtLogin = loader_->isSdkInit() && SDKModule::SDKManager::IsSDKInitialized;
      opIdAtLogin = SDKModule::SDKTools::opId;
    }
    return false;
  };
  platform::LogCapture capture;
  ASSERT_TRUE(StartClient(capture, o));
  EXPECT_TRUE(capture.Contains("Main v2 started"));
  EXPECT_TRUE(FakeSdk::ContractFailures().empty());
  EXPECT_EQ(FakeSdk::InitAnswersSent(), 1);

  // No login scene before the SDK answered its init and named the channel.
  int initCallFrame = -1;
  for (const auto& c : FakeSdk::Calls())
    if (c.javaMethod == "DoSDKInit") initCallFrame = c.frame;
  ASSERT_GE(initCallFrame, 0);
  ASSERT_GE(loginFrame, 0);
  EXPECT_GE(loginFrame, initCallFrame + kInitDelay);
  EXPECT_TRUE(sdkReadyAtLogin);
  EXPECT_EQ(opIdAtLogin, "2150");
  EXPECT_EQ(SDKModule::SDKTools::opGameId, "1689");
  EXPECT_EQ(SDKModule::SDKTools::gameId, "408");

  const auto steps = ReportSteps();
  ExpectInOrder(steps, {"ON_ENGINE_AWAKE", "ON_APP_SETTING_OK", "ON_CLEAN_CACHE_OK", "ON_PERMISSION_REQUEST_BEGIN",
                        "ON_PERMISSION_REQUEST_OK", "ON_BUNDLE_SYSTEM_OK", "ON_BEGIN_START", "ON_SDK_INIT_MANAGER_OK",
                        "ON_SDK_INIT_SUCCESS_CALL", "ON_SDK_CRASHREPORT_HANDLER_OK", "ON_SDK_INIT_CALL_OK",
                        "ON_SHOW_LOADING", "ON_RUN_UPDATE", "ON_UPDATE_HTTP_1_SUCCESS", "ON_LOAD_CDN_SETTING_FILE",
                        "ON_LOAD_CDN_SETTING_FILE_SUCCESS", "ON_UPDATE_FINISH", "ON_LOAD_DLL_FINISH"});
  ExpectInOrder(steps, {"ON_BUNDLE_SYSTEM_OK", "ON_LOAD_FIRET_UI_OK", "ON_CREATE_UI_OK", "ON_SHOW_LOADING"});
  EXPECT_EQ(ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size, disk);

  // The SDK calls once it is ready: the handler's network report, then the launcher's three in a
  // row, then the crash reporter; the client address and the key labels once the wait for the SDK
  // ends. The answers to the campaign and the address reach their holders.
  std::vector<platform::SdkCall> invokes;
  for (const auto& c : FakeSdk::Calls())
    if (c.javaMethod == "invoke") invokes.push_back(c);
  auto at = [&](const std::string& m, const std::string& f) {
    return std::find_if(invokes.begin(), invokes.end(),
                        [&](const platform::SdkCall& c) { return c.module == m && c.function == f; }) -
           invokes.begin();
  };
  const long track = at("advert", "track");
  ASSERT_LT(track + 2, static_cast<long>(invokes.size()));
  ASSERT_GT(track, 0);
  EXPECT_EQ(invokes[track - 1].module + "/" + invokes[track - 1].function, "stats/reportNetworkInfo");
  EXPECT_EQ(invokes[track - 1].params.value("event_label", ""), "collect_sdk_network_info");
  EXPECT_EQ(invokes[track].params, nlohmann::ordered_json({{"event_id", "ad_open"}}));
  EXPECT_EQ(invokes[track + 1].module + "/" + invokes[track + 1].function, "advert/getCampaign");
  EXPECT_EQ(invokes[track + 1].params, nlohmann::ordered_json::object());
  EXPECT_EQ(invokes[track + 2].module + "/" + invokes[track + 2].function,
            "mobpushsdk/setAppForegroundHiddenNotification");
  EXPECT_EQ(invokes[track + 2].params, nlohmann::ordered_json::object());
  const auto crash = platform::CrashReporter::Calls();
  EXPECT_TRUE(std::any_of(crash.begin(), crash.end(),
                          [](const std::string& c) { return c.rfind("InitWithAppId:", 0) == 0; }));
  EXPECT_GT(at("tools", "getClientIPInfoJson"), track + 2);
  EXPECT_EQ(ReportSDKV1::ReportSDK::GetInstance().client_ip, "192.0.2.10");
  EXPECT_EQ(SDKModule::H5WebGameManager::CampaignType, "c1");
  const long keys = at("platform", "registerInput");
  ASSERT_LT(keys, static_cast<long>(invokes.size()));
  EXPECT_EQ(invokes[keys].params, nlohmann::ordered_json({{"9", "Zoom in"}, {"10", "Zoom out"}}));

  // The funnel of the update, from the start-up to the hand-over.
  std::vector<std::string> funnel;
  std::map<std::string, int> depth;
  std::map<std::string, std::string> link;
  for (const auto& c : invokes) {
    if (c.module != "stats" || c.function != "reportDataFunnel") continue;
    const std::string id = c.params.value("event_id", "");
    funnel.push_back(id);
    depth[id] = c.params["extra"].value("depth", -1);
    link[id] = c.params["extra"].value("cdn_link", "?");
  }
  std::vector<std::string> want = {"GameInitSuccess", "ON_RUN_UPDATE", "ON_UPDATE_HTTP_1_SUCCESS",
                                   "ON_LOAD_CDN_SETTING_FILE", "ON_LOAD_CDN_SETTING_FILE_SUCCESS"};
  for (int m = 0; m <= 100; m += 10) want.push_back("ON_UPDATE_DOWNLOAD_" + std::to_string(m));
  want.push_back("ON_UPDATE_FINISH");
  want.push_back("ON_RUN_FINISH");
  EXPECT_EQ(funnel, want);
  EXPECT_EQ(depth["GameInitSuccess"], 2);
  EXPECT_EQ(depth["ON_LOAD_CDN_SETTING_FILE_SUCCESS"], 3);
  EXPECT_EQ(depth["ON_UPDATE_DOWNLOAD_50"], 3);
  EXPECT_EQ(depth["ON_RUN_FINISH"], 2);
  EXPECT_EQ(link["GameInitSuccess"], "");
  EXPECT_EQ(link["ON_LOAD_CDN_SETTING_FILE"], services_.cdnBase + "/v2");
  EXPECT_EQ(link["ON_LOAD_CDN_SETTING_FILE_SUCCESS"], services_.cdnBase + "/v2");
  EXPECT_EQ(link["ON_UPDATE_DOWNLOAD_100"], services_.cdnBase + "/v2");
  EXPECT_EQ(link["ON_RUN_FINISH"], "");
}

TEST_F(StartupRoadTest, AFailedSdkInitClosesTheAppBeforeTheLoginSceneOrAnyUpdate) {
  ReportsToNowhere reports;
  ClientOptions o;
  o.useSdk = true;
  o.dataFolder = root_ + "/data-sdk-fails";
  o.setUp = [] {
    auto scenario = FakeSdk::DefaultScenario();
    scenario["init"][0]["result"] = {{"code", 0}};
    FakeSdk::LoadScenario(scenario);
  };
  bool loginShown = false;
  o.eachFrame = [&] {
    loginShown = loginShown || platform::Engine::Find("vdr_login_all") != nullptr;
    return false;
  };
  platform::LogCapture capture;
  EXPECT_FALSE(StartClient(capture, o));
  EXPECT_TRUE(platform::App::quitRequested());
  EXPECT_EQ(FakeSdk::InitAnswersSent(), 1);
  EXPECT_TRUE(capture.Contains(platform::LogType::Error, "SDK初始化失败，必须重启游戏"));
  EXPECT_EQ(platform::CrashReporter::closeCount(), 1);
  EXPECT_FALSE(loginShown);
  EXPECT_FALSE(loader_->isSdkInit());
  const auto steps = ReportSteps();
  EXPECT_LT(IndexOf(steps, "ON_SDK_INIT_MANAGER_OK"), static_cast<long>(steps.size()));
  for (const char* never : {"ON_SDK_INIT_SUCCESS_CALL", "ON_SDK_CRASHREPORT_HANDLER_OK", "ON_SDK_INIT_CALL_OK",
                            "ON_SHOW_LOADING", "ON_RUN_UPDATE"})
    EXPECT_EQ(IndexOf(steps, never), static_cast<long>(steps.size())) << never;
  EXPECT_FALSE(fs::exists(fs::path(o.dataFolder) / "GameRes" / "plugins"));
}

TEST_F(StartupRoadTest, WithoutTheSdkTheCrashReporterStartsOnCreationAndNoInitAnswerIsAwaited) {
  ReportsToNowhere reports;
  ClientOptions o;
  o.dataFolder = root_ + "/data-nosdk";
  platform::LogCapture capture;
  ASSERT_TRUE(StartClient(capture, o));
  EXPECT_TRUE(capture.Contains("Main v2 started"));
  const auto steps = ReportSteps();
  ExpectInOrder(steps, {"ON_ENGINE_AWAKE", "ON_APP_SETTING_OK", "ON_CLEAN_CACHE_OK", "ON_SDK_CRASHREPORT_HANDLER_OK",
                        "ON_PERMISSION_REQUEST_BEGIN", "ON_PERMISSION_REQUEST_OK", "ON_BUNDLE_SYSTEM_OK",
                        "ON_BEGIN_START", "ON_SDK_INIT_MANAGER_OK", "ON_SDK_INIT_CALL_OK", "ON_SHOW_LOADING",
                        "ON_RUN_UPDATE", "ON_UPDATE_HTTP_1_SUCCESS", "ON_LOAD_CDN_SETTING_FILE",
                        "ON_LOAD_CDN_SETTING_FILE_SUCCESS", "ON_UPDATE_FINISH", "ON_LOAD_DLL_FINISH"});
  ExpectInOrder(steps, {"ON_BUNDLE_SYSTEM_OK", "ON_LOAD_FIRET_UI_OK", "ON_CREATE_UI_OK", "ON_SHOW_LOADING"});
  EXPECT_EQ(IndexOf(steps, "ON_SDK_INIT_SUCCESS_CALL"), static_cast<long>(steps.size()));
  // Nothing asked the SDK's class: neither the init nor a funnel event.
  for (const auto& c : platform::JavaRuntime::Calls()) EXPECT_NE(c.className, platform::kSDKClass) << c.member;
}

}  // namespace
