// The client-log reporter: fields, privacy, SDK calls, the queue and its TLS posts.
#include "sdk/report_sdk.h"

#include <gtest/gtest.h>

#include "platform/net/net_service.h"
#include "platform/bridge/sdk_device.h"
#include "platform/net/web_form.h"
#include "sdk/sdk_tools.h"
#include "tests/support/form_server.h"
#include "tests/support/sdk_fixture.h"

namespace {

using platform::DeviceInfo;
using platform::FakeSdk;
using platform::SdkDirectRule;
using ReportSDKV1::ReportSDK;
using SDKModule::SDKManager;
using test_support::FormServer;
namespace rf = ReportSDKV1::report_format;

// 2024-05-01 12:34:56 local time at UTC+8, as local wall-clock milliseconds.
constexpr double kLocalMs = 1714566896000.0;

// Percent-escaped JSON with lower-case hex and '+' for a blank: %7b%22cpu_name%22 reads
// {"cpu_name". The processor name, count, frequency and screen size come from SetUp, so a change
// there must be repeated here.
const char* const kExtra6 =
    "%7b%22cpu_name%22%3a%22ARM64+FP+ASIMD%22%2c%22cpu_count%22%3a%228%22%2c%22cpu_max_freq%22%3a%222400%22%2c"
    "%22battery_temperature%22%3a%220%22%2c%22screen_inch%22%3a%226.6%22%7d";
// Escaped the same way as kExtra6. Booleans are written as the text True, and the GL version is
// the one SetUp gives to the fake vendor class.
const char* const kExtra7 =
    "%7b%22graphicsDeviceName%22%3a%22Mali-G78%22%2c%22graphicsDeviceType%22%3a%22OpenGLES3%22%2c%22isEmulator%22%3a"
    "%220%22%2c%22astc%22%3a%22True%22%2c%22gpuInstancing%22%3a%22True%22%2c%22GLVersion%22%3a%22OpenGL+ES+3.2%22%2c"
    "%22IntPtr%22%3a%228%22%7d";

class ReportTest : public sdk_test::SdkFixture {
 protected:
  void SetUp() override {
    SdkFixture::SetUp();
    // The ids and the reporter live in static state, so they are cleared before the test as well
    // as after it.
    SDKModule::SDKTools::ResetForTests();
    ReportSDK::ResetForTests();
    DeviceInfo::Reset();
    // The extra 400 ms must not move the expected second, 12:34:56. The offset of 480 minutes is
    // what appears as GMT +8.
    DeviceInfo::SetLocalClock(kLocalMs + 400, 480);
    // Both sensors together with an ARM processor are what IsEmulatorDevice takes for a real
    // device, and kExtra7 expects isEmulator to be 0.
    DeviceInfo::SetSupportsAccelerometer(true);
    DeviceInfo::SetSupportsGyroscope(true);
    DeviceInfo::SetProcessorType("ARM64 FP ASIMD");
    DeviceInfo::SetProcessorFrequency(2400);
    DeviceInfo::SetMainDisplayNativeSize(1080, 2400);
    DeviceInfo::SetBatteryLevel(0.85f);
    DeviceInfo::SetGraphicsDeviceName("Mali-G78");
    DeviceInfo::SetGraphicsDeviceType("OpenGLES3");
    DeviceInfo::SetSupportsASTC4x4(true);
    DeviceInfo::SetSupportsInstancing(true);
    DeviceInfo::SetPointerSize(8);
    platform::App::SetProcessorCount(8);
    // The diagonal of 1080 by 2400 is about 2631.8 pixels; divided by 400 dpi that is 6.58,
    // reported as 6.6 in kExtra6.
    platform::App::SetScreen(1080, 2400, 400);
    FakeSdk::SetGLESVersion(std::string("OpenGL ES 3.2"));
    // The device data is one JSON object that the SDK returns as a single text, so one bad answer
    // loses all of these fields together.
    nlohmann::json device = {{"net_type", "WIFI"},           {"net_operator", "T-Mobile"},
                             {"language", "de"},             {"jailbreak", "0"},
                             {"is_vpn", "0"},                {"is_notify", "1"},
                             {"phone_number", "+4915550100"}, {"resolution", "1080*2400"},
                             {"available_disk_size", "12 GB"}, {"available_mem_size", "2048"},
                             {"total_disk_size", "64 GB"},   {"total_mem_size", "6144"}};
    // getValue serves several ids, so these rules are told apart by the key in their parameters.
    Direct("config", "getValue", {"408"}, {{"key", "kd_game_id"}});
    Direct("keldor", "getValue", {"2150"}, {{"key", "opid"}});
    Direct("keldor", "getValue", {"1689"}, {{"key", "opgameid"}});
    Direct("tools", "getVersionName", {"1.2.3"});
    Direct("tools", "getCountry", {"DE"});
    Direct("stats", "getDeviceInfo", {device.dump()});
    Direct("collectsdk", "getFingerprintId", {"fp1"});
    // The first call gets "0", which stands for no id, and the next gets dev1. A list with a
    // single value, such as the one for getCountry, goes on giving that value.
    Direct("tools", "getDeviceInfo", {"0", "dev1"});
    Direct("tools", "getKeldorId", {"kd1"});
    Direct("tools", "getShuMeiId", {"sm1"});
    Direct("collectsdk", "getClientId", {"cl1"});
  }
  void TearDown() override {
    // The reporter is reset first, while the network service and the device data it uses are still
    // in place.
    ReportSDK::ResetForTests();
    // The TLS test points this process-wide setting into its own temporary directory, so it is
    // taken back here.
    platform::WebFormRequest::SetCAFile("");
    platform::NetService::Shutdown();
    DeviceInfo::Reset();
    SDKModule::SDKTools::ResetForTests();
    SdkFixture::TearDown();
  }
  // Installs the rule for one SDK function and replaces an earlier one, which lets a test override
  // what SetUp scripted. With match left null the rule is not tied to a parameter.
  static void Direct(const char* m, const char* f, std::vector<std::string> values, nlohmann::json match = nullptr) {
    SdkDirectRule r{std::move(match), {}, false};
    for (auto& v : values) r.values.push_back(v);
    FakeSdk::SetDirect(m, f, std::move(r));
  }
  // The fields get values that differ from one another, so two swapped fields show up in the
  // golden text. The & in the role name checks the escaping. extra_6 and extra_7 are left out
  // because the reporter builds them itself.
  static void SetGameFields(ReportSDK& r) {
    r.client_ip = "192.0.2.10";
    r.server_id = "s1";
    r.server_type = "t";
    r.account = "acc";
    r.account_regtime = "100";
    r.account_first_ingame_time = "101";
    r.role_id = "r1";
    r.role_name = "Ann&Bo";
    r.role_level = "30";
    r.role_regtime = "102";
    r.role_power = "999";
    r.role_unionid = "u1";
    r.role_paid = "0";
    r.role_type = "k";
    r.ad_user = "a";
    r.extra_1 = "e1";
    r.extra_2 = "e2";
    r.extra_4 = "e4";
    r.extra_8 = "e8";
    r.extra_9 = "e9";
    r.extra_10 = "e10";
  }
  // A reporter whose POSTs go to a port where nothing answers quickly enough to matter.
  ReportSDK& Reporter(const std::string& url = "http://127.0.0.1:9/clientlog") {
    ReportSDK& r = ReportSDK::GetInstance();
    r.ReportUrl = url;
    return r;
  }
  // Idle means that no post is in flight, not that the queue is empty: after a failed post the
  // reports are still there. Returns false if 20 seconds pass first.
  bool WaitIdle(ReportSDK& r) {
    return platform::Engine::RunUntil([&] { return !r.InFlight(); }, std::chrono::seconds(20));
  }
};

TEST(ReportFormat, TimeZoneBatteryScreenAndTime) {
  EXPECT_EQ(rf::TimeZone(480), "GMT +8");
  // Half hours are cut toward zero: 330 minutes is 5.5 hours and gives +5, and -210 gives -3,
  // where rounding down would give -4.
  EXPECT_EQ(rf::TimeZone(330), "GMT +5");
  EXPECT_EQ(rf::TimeZone(0), "GMT 0");
  EXPECT_EQ(rf::TimeZone(-210), "GMT -3");
  EXPECT_EQ(rf::TimeZone(-300), "GMT -5");
  EXPECT_EQ(rf::Battery(0.85f), "0.85");
  EXPECT_EQ(rf::Battery(-1.0f), "-1");
  EXPECT_EQ(rf::Battery(1.0f), "1");
  EXPECT_EQ(rf::ScreenInch(5, 12, 4), "3.2");  // 3.25: the tie goes to the even tenth
  EXPECT_EQ(rf::ScreenInch(1080, 2400, 400), "6.6");
  // A dpi of zero must not lead to a division; the size is reported as 0.0.
  EXPECT_EQ(rf::ScreenInch(1080, 2400, 0), "0.0");
  // The timestamp counts local wall-clock seconds, so it is 8 hours (28800 s) ahead of the real
  // Unix time at UTC+8.
  EXPECT_EQ(rf::TimeFields(kLocalMs + 499.4), "&createtime_local=2024-05-01 12:34:56&timestamp=1714566896");
  // Cutting off the fraction would leave this at :56. At 999.6 ms both fields must move on to the
  // next second, and they must do so together.
  EXPECT_EQ(rf::TimeFields(kLocalMs + 999.6), "&createtime_local=2024-05-01 12:34:57&timestamp=1714566897");
}

TEST_F(ReportTest, GoldenReportWithEveryField) {
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  ReportSDK& r = Reporter();
  SetGameFields(r);
  r.SubmitAsync("ON_ENGINE_AWAKE", true, "PageView");
  // A report stays in the queue while its post is under way, so its text can be read right after
  // SubmitAsync. The size is asserted because front() on an empty queue is undefined.
  ASSERT_EQ(r.Queue().size(), 1u);
  // The text fixes order, spelling and escaping at once. Some values are escaped as they are
  // added, such as %2b in the phone number and 12+GB for the available disk, while others such as
  // 64 GB and GMT +8 go in raw. Names like availabel_mem_size are part of the format, so a
  // corrected spelling fails here.
  const std::string want =
      std::string("&createtime_local=2024-05-01 12:34:56&timestamp=1714566896&time_zone=GMT +8") +
      "&loading_step=ON_ENGINE_AWAKE&is_key_loading_step=1&log_type=PageView" +
      "&gameid=408&jailbreak=0&net_type=WIFI&net_operator=T-Mobile&phone_number=%2b4915550100" +
      "&resolution=1080*2400&is_notify=1&total_mem_size=6144&availabel_mem_size=2048&total_disk_size=64 GB" +
      "&availabel_disk_size=12+GB&is_vpn=0&client_ip=192.0.2.10&country=DE&language=de&game_ver=1.2.3" +
      "&bundle_id=0&op_id=2150&opgame_id=1689&server_id=s1&server_type=t&account=acc&account_regtime=100" +
      "&account_first_ingame_time=101&role_id=r1&role_name=Ann%26Bo&role_level=30&role_regtime=102" +
      "&role_power=999&role_unionid=u1&role_paid=0&role_type=k&ad_user=a&extra_1=e1&extra_2=e2&extra_4=e4" +
      "&extra_7=" + kExtra7 + "&extra_8=e8&extra_9=e9&extra_10=e10&keldor_id=kd1&shumei_id=sm1" +
      "&fingerprint_id=fp1&client_id=cl1&battery_remain=0.85&extra_6=" + kExtra6;
  EXPECT_EQ(r.Queue().front(), want);  // device_id answered "0": left out
}

// The gate stays closed here, so nothing may be asked of the SDK. Game fields that were not set
// leave no key behind, while extra_6 is still sent because its values come from the engine.
TEST_F(ReportTest, BeforeInitOnlyGameFieldsTimeBatteryAndProcessor) {
  DeviceInfo::SetBatteryLevel(-1);
  ReportSDK& r = Reporter();
  r.role_id = "r1";
  r.account = "acc";
  r.client_ip = "192.0.2.10";
  r.SubmitAsync("ON_LOAD_FIRET_UI_OK", false, "");
  ASSERT_EQ(r.Queue().size(), 1u);
  EXPECT_EQ(r.Queue().front(),
            std::string("&createtime_local=2024-05-01 12:34:56&timestamp=1714566896&time_zone=GMT +8") +
                "&loading_step=ON_LOAD_FIRET_UI_OK&is_key_loading_step=0&client_ip=192.0.2.10&account=acc&role_id=r1" +
                "&battery_remain=-1&extra_6=" + kExtra6);
  EXPECT_TRUE(FakeSdk::Calls().empty());
}

TEST_F(ReportTest, PrivacySwitchKeepsIdsAndDropsDeviceData) {
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  ReportSDK& r = Reporter();
  r.SetCanCollectPrivacy(false);
  r.SubmitAsync("S1", true, "PageView");
  const std::string first = r.Queue().back();
  // The search is for one unbroken run of text, which proves that no device field stands between
  // opgame_id and battery_remain.
  EXPECT_NE(first.find("&gameid=408&game_ver=1.2.3&bundle_id=0&op_id=2150&opgame_id=1689&battery_remain"),
            std::string::npos)
      << first;
  for (const char* absent : {"extra_7", "fingerprint_id", "country", "net_type", "device_id", "keldor_id"})
    EXPECT_EQ(first.find(absent), std::string::npos) << absent;

  // Data held back while the switch was off must be collected once it is on again, including the
  // static extra_7.
  r.SetCanCollectPrivacy(true);
  r.SubmitAsync("S2", true, "PageView");
  EXPECT_NE(r.Queue().back().find(std::string("&extra_7=") + kExtra7), std::string::npos);
  EXPECT_NE(r.Queue().back().find("&country=DE"), std::string::npos);
}

TEST_F(ReportTest, SdkCallSequencePerReport) {
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  ReportSDK& r = Reporter();
  // Lists the SDK calls recorded since the last use as module/function, with the key added when
  // there are parameters, for example config/getValue:kd_game_id. It then clears the record, so
  // the next list covers the next report alone.
  auto sequence = [] {
    std::vector<std::string> out;
    for (const auto& c : FakeSdk::Calls()) {
      // rfind with position 0 tests whether the name starts with "invoke".
      if (c.javaMethod.rfind("invoke", 0) != 0) continue;  // the handshake
      std::string s = c.module + "/" + c.function;
      if (c.params.is_object()) s += ":" + c.params.value("key", "");
      out.push_back(s);
    }
    FakeSdk::ClearCalls();
    return out;
  };
  r.SubmitAsync("S1", true, "PageView");
  // The ids allowed without privacy consent come first and the calls for device data follow. The
  // comparison is exact, so an added or reordered call fails the test.
  EXPECT_EQ(sequence(), (std::vector<std::string>{
                            "config/getValue:kd_game_id", "tools/getVersionName", "keldor/getValue:opid",
                            "keldor/getValue:opgameid", "collectsdk/getFingerprintId", "tools/getCountry",
                            "stats/getDeviceInfo", "tools/getDeviceInfo", "tools/getKeldorId", "tools/getShuMeiId",
                            "collectsdk/getClientId"}));
  // One report must fetch the vendor object exactly once.
  EXPECT_EQ(platform::JavaRuntime::Calls(platform::kReportVendorClass, "getInstance").size(), 1u);
  // Known ids are not asked again; device_id answered "0" is, and now arrives.
  r.SubmitAsync("S2", true, "PageView");
  // Fingerprint, country and device data are asked for again in the second report, since their
  // answers are not kept.
  EXPECT_EQ(sequence(), (std::vector<std::string>{"collectsdk/getFingerprintId", "tools/getCountry",
                                                  "stats/getDeviceInfo", "tools/getDeviceInfo"}));
  EXPECT_NE(r.Queue().back().find("&device_id=dev1"), std::string::npos);
  EXPECT_EQ(r.Queue().front().find("device_id"), std::string::npos);
}

TEST_F(ReportTest, EmptyUrlMakesNoCallAndNoRequest) {
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  ReportSDK& r = Reporter("");
  // Opening the gate records calls of its own; without this the check for no calls would say
  // nothing about SubmitAsync.
  FakeSdk::ClearCalls();
  r.SubmitAsync("S1", true, "PageView");
  EXPECT_TRUE(r.Queue().empty());
  EXPECT_FALSE(r.InFlight());
  EXPECT_TRUE(FakeSdk::Calls().empty());
}

TEST_F(ReportTest, CollectionFailuresAreLoggedAndTheReportStillQueued) {
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  Direct("stats", "getDeviceInfo", {"not json"});
  // Two kinds of failure meet in one report: this call throws and is logged as an exception, while
  // the unreadable device data is logged as an error. Neither may stop the fields that could be
  // read.
  platform::JavaRuntime::FailMember(platform::kReportVendorClass, "getGLESVersion", "GL query failed");
  platform::LogCapture log;
  ReportSDK& r = Reporter();
  r.SubmitAsync("S1", true, "PageView");
  ASSERT_EQ(r.Queue().size(), 1u);
  EXPECT_TRUE(log.Contains(platform::LogType::Exception, "GL query failed"));
  EXPECT_TRUE(log.Contains(platform::LogType::Error, "device data"));
  EXPECT_NE(r.Queue().front().find("&gameid=408"), std::string::npos);
  EXPECT_EQ(r.Queue().front().find("extra_7"), std::string::npos);

  // The static step is retried: once the vendor answers, extra_7 appears.
  platform::JavaRuntime::ClearFailures();
  r.SubmitAsync("S2", true, "PageView");
  EXPECT_NE(r.Queue().back().find(std::string("&extra_7=") + kExtra7), std::string::npos);

  // Device data nested deeply enough to overflow the stack is refused like any bad text.
  Direct("stats", "getDeviceInfo", {"{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}"});
  r.SubmitAsync("S2b", true, "PageView");
  EXPECT_NE(r.Queue().back().find("&country=DE"), std::string::npos);

  // Without the vendor's class the GL version is simply empty.
  FakeSdk::SetGLESVersion(std::nullopt);
  // S2 already produced extra_7 with a GL version. The switch is set again, though it is already
  // on, before S3 expects extra_7 with an empty one.
  r.SetCanCollectPrivacy(true);
  r.SubmitAsync("S3", true, "PageView");
  EXPECT_NE(r.Queue().back().find("GLVersion%22%3a%22%22"), std::string::npos);
}

TEST_F(ReportTest, ReportsReachALoopbackServerOneAtATimeOverTls) {
  test_support::TempDir dir;
  // The client connects by address, so the certificate has to carry the IP 127.0.0.1. The same
  // file then serves as the CA file, against which the client can verify it.
  ASSERT_TRUE(test_support::MakeCertificate(dir.file("c.pem"), dir.file("k.pem"), "IP:127.0.0.1"));
  platform::WebFormRequest::SetCAFile(dir.file("c.pem"));
  // The server holds back its first answer until Release, which keeps the first post open while
  // the second report is waiting.
  FormServer server({.hold = 1, .cert = dir.file("c.pem"), .key = dir.file("k.pem")});
  ASSERT_GT(server.port(), 0);
  OpenGate(std::make_shared<sdk_test::RecordingManager>());
  platform::LogCapture log;
  ReportSDK& r = Reporter(server.Url("https"));
  SetGameFields(r);
  r.SubmitAsync("ON_ENGINE_AWAKE", true, "PageView");
  // A copy, because the queue drops the report once it has been delivered.
  const std::string firstText = r.Queue().front();
  r.SubmitAsync("ON_PLAYER_SELECT_CANCEl_1", false, "PageView");
  ASSERT_TRUE(server.WaitForRequests(1));
  // These frames give the reporter the chance to start a second post too early, which the next
  // check would catch.
  platform::Engine::StepFrames(5);
  EXPECT_EQ(server.Requests().size(), 1u);  // the second waits while the first is held
  EXPECT_EQ(r.Queue().size(), 2u);
  server.Release();
  ASSERT_TRUE(platform::Engine::RunUntil([&] { return r.Queue().empty(); }, std::chrono::seconds(20)));
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The server's own record confirms that the second request did not begin while the first was
  // open.
  EXPECT_FALSE(reqs[1]["overlapped"].get<bool>());

  const auto& q = reqs[0];
  EXPECT_EQ(q["path"], "/clientlog");
  EXPECT_EQ(q["headers"]["Content-Type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(q["report"], firstText);  // decoding the body once gives the report text back
  for (const char* check : {"allowed_bytes", "lower_hex", "one_key", "starts_empty", "extra_6", "extra_7"})
    EXPECT_TRUE(q["checks"][check].get<bool>()) << check;
  const std::string body = q["body"];
  // The whole text is escaped once more for the body. The '=' becomes %3d, the '+' from the first
  // escaping becomes %2b, and the raw blank in 64 GB becomes %20, so one decoding gives back
  // exactly the queued text.
  EXPECT_NE(body.find("availabel_disk_size%3d12%2bGB"), std::string::npos);
  EXPECT_NE(body.find("total_disk_size%3d64%20GB"), std::string::npos);
  std::vector<std::string> keys;
  for (const auto& p : q["pairs"]) keys.push_back(p[0]);
  ASSERT_GE(keys.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(keys.begin(), keys.begin() + 4)),
            (std::vector<std::string>{"createtime_local", "timestamp", "time_zone", "loading_step"}));
  // extra_6 has to close the report, whatever other fields are present.
  EXPECT_EQ(keys.back(), "extra_6");
  EXPECT_EQ(q["values"]["role_name"], "Ann&Bo");
  // The plus sign survives the second reading because it was already escaped as %2b in the report
  // text.
  EXPECT_EQ(q["values"]["phone_number"], "+4915550100");
  EXPECT_EQ(q["values"]["time_zone"], "GMT  8");  // a raw piece read with '+' as blank, as the service sees it
  EXPECT_EQ(q["extra_7_keys"], (nlohmann::json{"graphicsDeviceName", "graphicsDeviceType", "isEmulator", "astc",
                                               "gpuInstancing", "GLVersion", "IntPtr"}));
  EXPECT_EQ(reqs[1]["values"]["loading_step"], "ON_PLAYER_SELECT_CANCEl_1");

  // The log names steps, never personal data.
  EXPECT_TRUE(log.Contains("Report step:ON_ENGINE_AWAKE"));
  EXPECT_TRUE(log.Contains("Report completed:"));
  // dev1 enters with the second report, since the first was answered "0"; the log is therefore
  // searched after both have been sent.
  for (const char* secret : {"4915550100", "dev1", "cl1", "Ann", "192.0.2.10"}) EXPECT_FALSE(log.Contains(secret)) << secret;
}

TEST_F(ReportTest, AFailedPostKeepsTheQueueUntilTheNextSubmit) {
  // The first request gets 500 and the later ones 200.
  FormServer server({.statuses = "500,200"});
  ReportSDK& r = Reporter(server.Url("http"));
  platform::LogCapture log;
  r.SubmitAsync("A", true, "PageView");
  // A plain http address is warned about but still used.
  EXPECT_EQ(log.Count(platform::LogType::Warning, "not HTTPS"), 1u);
  r.SubmitAsync("B", true, "PageView");
  ASSERT_TRUE(WaitIdle(r));
  // After A fails, B is not tried either, so both remain in the queue.
  EXPECT_EQ(r.Queue().size(), 2u);
  platform::Engine::StepFrames(10);
  EXPECT_EQ(server.Requests().size(), 1u);  // nothing is resent by itself
  r.SubmitAsync("C", true, "PageView");
  ASSERT_TRUE(platform::Engine::RunUntil([&] { return r.Queue().empty(); }, std::chrono::seconds(20)));
  std::vector<std::string> steps;
  for (const auto& q : server.Requests()) steps.push_back(q["values"]["loading_step"]);
  // Submitting C restarts the queue from its head: A is sent a second time, then B and C follow in
  // the order of submission.
  EXPECT_EQ(steps, (std::vector<std::string>{"A", "A", "B", "C"}));
}

TEST_F(ReportTest, AnUnreachableServerDoesNotBlockTheFrameLoop) {
  // Starting a server and destroying it again gives a port that was just free, so a connection to
  // it finds no listener.
  auto gone = std::make_unique<FormServer>(FormServer::Options{});
  const std::string url = gone->Url("http");
  gone.reset();
  ReportSDK& r = Reporter(url);
  r.SubmitAsync("A", true, "PageView");
  // SubmitAsync has returned with the post still open, so the connection attempt does not run
  // inside the call.
  EXPECT_TRUE(r.InFlight());
  ASSERT_TRUE(WaitIdle(r));
  EXPECT_EQ(r.Queue().size(), 1u);
}

}  // namespace
