// The fake platform SDK must keep to the contract the bridge and the launcher rely
// on; these tests keep it from drifting.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/bridge/sdk_fake.h"
#include "sdk/sdk_tools.h"
#include "tests/support/form_server.h"
#include "tests/support/sdk_fixture.h"

namespace {

using platform::Engine;
using platform::FakeSdk;
using platform::SdkAnswer;
using SDKModule::SDKManager;
using sdk_test::RecordingManager;

// Records the thread each answer arrived on.
class ThreadManager : public RecordingManager {
 public:
  void OnCallBack(const std::string& m, const std::string& f, const std::string& r) override {
    // The comparison runs on the thread that delivers the answer, before the base class stores it,
    // so onMain and answers share their indexes.
    onMain.push_back(std::this_thread::get_id() == mainThread);
    RecordingManager::OnCallBack(m, f, r);
  }
  // Taken when the object is constructed, so the test must create the manager on the thread that
  // steps the frames.
  std::thread::id mainThread = std::this_thread::get_id();
  std::vector<bool> onMain;
};

class FakeSdkContract : public sdk_test::SdkFixture {};

TEST_F(FakeSdkContract, ResultIsAJsonStringHoldingJson) {
  FakeSdk::LoadScenario(FakeSdk::DefaultScenario());
  auto m = std::make_shared<RecordingManager>();
  SDKManager::InitSDK(true, m);
  ASSERT_TRUE(Engine::StepUntil([&] { return !m->answers.empty(); }, 20));
  for (const auto& text : FakeSdk::SentMessages()) {
    // The message is parsed twice: once for the envelope, then for the text inside its result
    // field. A result sent as a nested object would fail the is_string check.
    auto env = nlohmann::json::parse(text);
    ASSERT_TRUE(env["result"].is_string()) << text;
    auto inner = nlohmann::json::parse(env["result"].get<std::string>());
    EXPECT_EQ(inner["code"], 1);
  }
  // The manager gets the inner text as it was sent, without the envelope around it.
  EXPECT_EQ(m->answers[0].result, "{\"code\":1}");
  EXPECT_TRUE(FakeSdk::Started());
}

TEST_F(FakeSdkContract, RepeatedInitOnlyWhenScriptedAndOrderKeptAcrossThreads) {
  auto m = std::make_shared<ThreadManager>();
  FakeSdk::OnInit({SdkAnswer{.delayFrames = 1, .result = {{"code", 1}}}});
  // slow and fast fall due on the same frame, one marked background and the other not, and bg
  // follows one frame later. The order in the OnInvoke list must still decide the order of
  // delivery.
  SdkAnswer slow{.delayFrames = 3, .background = true, .result = {{"code", 1}, {"data", "first"}}};
  SdkAnswer fast{.delayFrames = 3, .result = {{"code", 1}, {"data", "second"}}};
  SdkAnswer bg{.delayFrames = 4, .background = true, .result = {{"code", 1}, {"data", "third"}}};
  FakeSdk::OnInvoke("advert", "getCampaign", {slow, fast, bg});
  SDKManager::InitSDK(true, m);
  // The init answer is due after one frame; the four further frames give an unwanted second one
  // time to show up.
  Engine::StepFrames(5);
  EXPECT_EQ(FakeSdk::InitAnswersSent(), 1);
  EXPECT_EQ(FakeSdk::ReceiveCallBackAcks(), 0);  // no second init answer unless asked for
  SDKManager::IsSDKInitialized = true;
  SDKManager::Invoke("advert", "getCampaign", nlohmann::ordered_json::object());
  // Four answers are the init answer at index 0 plus the three scripted for getCampaign.
  ASSERT_TRUE(Engine::StepUntil([&] { return m->answers.size() == 4; }, 20));
  EXPECT_EQ(m->answers[1].result, "{\"code\":1,\"data\":\"first\"}");
  EXPECT_EQ(m->answers[2].result, "{\"code\":1,\"data\":\"second\"}");
  EXPECT_EQ(m->answers[3].result, "{\"code\":1,\"data\":\"third\"}");
  // Background answers too must be handed over to the main thread before the manager sees them.
  EXPECT_EQ(m->onMain, (std::vector<bool>{true, true, true, true}));

  // A second init answer is acknowledged through ReceiveCallBack but not passed on, so the
  // manager's count stays at 4.
  FakeSdk::Schedule(SdkAnswer{.module = "platform", .function = "init", .result = {{"code", 1}}});
  Engine::StepFrames(3);
  EXPECT_EQ(FakeSdk::ReceiveCallBackAcks(), 1);
  EXPECT_EQ(m->answers.size(), 4u);
}

TEST_F(FakeSdkContract, DirectIdsStayEmptyUntilInit) {
  FakeSdk::LoadScenario(FakeSdk::DefaultScenario());
  auto m = std::make_shared<RecordingManager>();
  SDKManager::InitSDK(true, m);
  SDKManager::IsSDKInitialized = true;  // the gate alone does not make the SDK know its ids
  // This empty answer must not be kept as final, because the same getter has to give 2150 once
  // init is answered. The game id, by contrast, is known before that.
  EXPECT_EQ(SDKModule::SDKTools::GetOpId(), "");
  EXPECT_EQ(SDKModule::SDKTools::GetGameId(), "408");
  ASSERT_TRUE(Engine::StepUntil([&] { return FakeSdk::InitAnswersSent() == 1; }, 20));
  EXPECT_EQ(SDKModule::SDKTools::GetOpId(), "2150");
  EXPECT_EQ(SDKModule::SDKTools::GetOpGameId(), "1689");
  // Scripted values are handed out in order, one per call: first "0", then the real id.
  EXPECT_EQ(SDKManager::InvokeString("tools", "getDeviceInfo"), "0");
  EXPECT_EQ(SDKManager::InvokeString("tools", "getDeviceInfo"), "dev-0a1b2c3d");
  EXPECT_EQ(SDKManager::InvokeString("tools", "unknown"), "");
  EXPECT_EQ(SDKManager::InvokeInt("tools", "unknown"), 0);
  auto info = nlohmann::json::parse(SDKManager::InvokeString("stats", "getDeviceInfo"));
  EXPECT_EQ(info.size(), 12u);
  EXPECT_EQ(info["available_disk_size"], "12 GB");
  // The other scenario variant gives the disk size as bare digits instead of "12 GB". The index 5
  // ties this check to the order of the direct rules, so a rule inserted before it breaks the
  // test.
  EXPECT_EQ(nlohmann::json::parse(FakeSdk::DefaultScenario(1)["direct"][5]["values"][0].get<std::string>())
                ["available_disk_size"],
            "1234567890");
  // The getters remember known ids between tests, so they are cleared here.
  SDKModule::SDKTools::ResetForTests();
}

TEST_F(FakeSdkContract, AnswersWaitForTheirTargetAndBadParametersAreContractFailures) {
  FakeSdk::OnInit({SdkAnswer{.delayFrames = 0, .result = {{"code", 1}}}});
  platform::JavaRuntime::EnsureCurrentActivity();
  platform::CurrentActivity().Call("DoSDKInit");  // started, but nobody named a target yet
  Engine::StepFrames(3);
  // The answer was due at once, yet three frames later it is still held back. InitSDK below names
  // the target and thereby releases it.
  EXPECT_EQ(FakeSdk::PendingAnswers(), 1);
  auto m = std::make_shared<RecordingManager>();
  SDKManager::InitSDK(true, m);
  ASSERT_TRUE(Engine::StepUntil([&] { return m->answers.size() >= 1; }, 10));

  platform::AndroidJavaClass sdk(platform::kSDKClass);
  sdk.CallStatic<platform::JavaString>("invokeString", "tools", "getCountry", "{not json");
  // This text is valid JSON but an array, not an object, so it counts as a failure just like the
  // broken text before it. Both calls return normally; the fault is recorded rather than thrown.
  sdk.CallStatic<platform::JavaString>("invokeString", "tools", "getCountry", "[1]");
  EXPECT_EQ(FakeSdk::ContractFailures().size(), 2u);
  FakeSdk::FailCall("tools", "getCountry", "boom");
  EXPECT_THROW(sdk.CallStatic<platform::JavaString>("invokeString", "tools", "getCountry", ""), platform::JavaException);
}

TEST_F(FakeSdkContract, ScenarioFiles) {
  test_support::TempDir dir;
  {
    // The inner scope closes the stream, so the text is on disk before the scenario is loaded.
    std::ofstream f(dir.file("s.json"));
    f << R"({"direct":[{"module":"tools","function":"getCountry","values":["FR"]}],
             "init":[{"delayFrames":1,"result":{"code":"1"}}]})";
  }
  FakeSdk::LoadScenarioFile(dir.file("s.json"));
  auto m = std::make_shared<RecordingManager>();
  OpenGate(m);
  EXPECT_EQ(SDKManager::InvokeString("tools", "getCountry"), "FR");
  ASSERT_TRUE(Engine::StepUntil([&] { return !m->answers.empty(); }, 10));
  // The scenario gives the code as the string "1", and it must arrive with its quotes, not turned
  // into a number.
  EXPECT_EQ(m->answers[0].result, "{\"code\":\"1\"}");
  {
    std::ofstream f(dir.file("bad.json"));
    // This rule has neither a function nor values, which makes the file invalid although it is
    // well-formed JSON.
    f << R"({"direct":[{"module":"tools"}]})";
  }
  EXPECT_THROW(FakeSdk::LoadScenarioFile(dir.file("bad.json")), std::invalid_argument);
  EXPECT_THROW(FakeSdk::LoadScenarioFile(dir.file("missing.json")), std::invalid_argument);
  EXPECT_EQ(SDKManager::InvokeString("tools", "getCountry"), "FR");  // a bad file changes nothing
}

}  // namespace
