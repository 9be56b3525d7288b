// The SDK bridge: the gate, parameter texts, the handshake, routing answers to the managers.
#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/bridge/java_bridge.h"
#include "platform/base/log.h"
#include "platform/bridge/sdk_fake.h"
#include "sdk/android_call_omnigate.h"
#include "sdk/omnigate.h"
#include "sdk/omnigate_constants.h"
#include "sdk/sdk_manager.h"
#include "tests/support/sdk_fixture.h"

namespace {

using platform::FakeSdk;
using platform::JavaRuntime;
using platform::SdkAnswer;
using platform::SdkDirectRule;
using SDKModule::SDKManager;
using sdk_test::Answer;
using sdk_test::RecordingManager;
using json = nlohmann::ordered_json;

// Adds the two directions in which the tests drive the bridge: scripted Java return values for
// calls going out, and answer texts coming back through the object and method names that the
// handshake registers.
class BridgeTest : public sdk_test::SdkFixture {
 protected:
  // The scripted values differ from the defaults 0, false and "", so a dropped call cannot look
  // like one that got through. The int 7 also has to read as true and as 7.0f.
  void ScriptNonDefaults() {
    FakeSdk::SetDirect("m", "f", SdkDirectRule{nullptr, {int32_t{7}}, false});
    FakeSdk::SetDirect("m", "s", SdkDirectRule{nullptr, {std::string("txt")}, false});
  }
  // Delivers one answer text through the engine message, as the SDK does.
  void Deliver(const std::string& text) { platform::Engine::SendMessage("SDKManager", "CallBack", text); }
};

TEST_F(BridgeTest, GateDropsEveryCallUntilBothFlagsAreSet) {
  ScriptNonDefaults();
  struct Flags {
    bool use, init;
  } table[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (auto f : table) {
    SCOPED_TRACE(testing::Message() << "use=" << f.use << " init=" << f.init);
    SDKManager::IsUseSDK = f.use;
    SDKManager::IsSDKInitialized = f.init;
    JavaRuntime::ClearCalls();
    const bool open = f.use && f.init;
    SDKManager::Invoke("m", "f");
    EXPECT_EQ(SDKManager::InvokeInt("m", "f"), open ? 7 : 0);
    EXPECT_EQ(SDKManager::InvokeBool("m", "f"), open);
    EXPECT_EQ(SDKManager::InvokeFloat("m", "f"), open ? 7.0f : 0.0f);
    EXPECT_EQ(SDKManager::InvokeString("m", "s"), open ? "txt" : "");
    SDKManager::ForbidMoudle("m");
    SDKManager::OpenLog(true);
    auto calls = JavaSdkCalls();
    std::erase(calls, "<init>");  // the SDK object is made on the first call
    // Seven bridge calls per row: five invokes, ForbidMoudle and OpenLog. A call added to the loop
    // must raise this number. Counting is needed because default return values alone would not
    // show that a closed gate kept Java untouched.
    EXPECT_EQ(calls.size(), open ? 7u : 0u);
  }
  EXPECT_EQ(FakeSdk::ForbiddenModules(), std::set<std::string>{"m"});
  EXPECT_TRUE(FakeSdk::LogOpen());
}

TEST_F(BridgeTest, SetCallBackImpNeedsUseSDK) {
  auto a = std::make_shared<RecordingManager>();
  SDKManager::SetCallBackImp(a);
  SDKManager::SetCallBackImp2(a);
  EXPECT_EQ(OmnigateV4::Omnigate::getInstance().callbackImp, nullptr);
  EXPECT_EQ(OmnigateV4::Omnigate::getInstance().callbackImp2, nullptr);
  SDKManager::InitSDK(false, a);
  EXPECT_FALSE(SDKManager::IsUseSDK);
  EXPECT_TRUE(JavaSdkCalls().empty());
}

TEST_F(BridgeTest, ParameterTextKeepsOrderAndTypes) {
  OpenGate(std::make_shared<RecordingManager>());
  // No parameter gives an empty text while an empty object gives "{}", so the receiving side can
  // tell the two apart.
  SDKManager::Invoke("stats", "report");
  SDKManager::Invoke("stats", "report", json::object());
  // ordered_json writes keys in insertion order, so the expected text follows these assignments;
  // sorted keys would put "depth" first. "30" stays a quoted string while 2 is written as a
  // number.
  json p;
  p["event_id"] = "sdk";
  p["event_label"] = "collect_sdk_network_info";
  p["desc"] = "VH OmniGate Report ";
  p["stack"] = "";
  p["extra"]["host"] = "h";
  p["extra"]["timeInterval"] = "30";
  p["depth"] = 2;
  SDKManager::Invoke("stats", "report", p);
  SDKManager::Invoke("stats", "report", json{{"name", std::string("bad\xff")}});
  auto calls = FakeSdk::Calls("stats", "report");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].paramText, "");
  EXPECT_EQ(calls[1].paramText, "{}");
  EXPECT_EQ(calls[2].paramText,
            "{\"event_id\":\"sdk\",\"event_label\":\"collect_sdk_network_info\",\"desc\":\"VH OmniGate Report \","
            "\"stack\":\"\",\"extra\":{\"host\":\"h\",\"timeInterval\":\"30\"},\"depth\":2}");
  EXPECT_EQ(calls[3].paramText, "{\"name\":\"bad\xef\xbf\xbd\"}");  // invalid UTF-8 replaced, call still made
  EXPECT_TRUE(FakeSdk::ContractFailures().empty());
}

TEST_F(BridgeTest, HandshakeStartsTheSdkThenNamesTheTarget) {
  auto m = std::make_shared<RecordingManager>();
  SDKManager::InitSDK(true, m);
  // The order is part of the check: DoSDKInit on the activity class runs first, then the SDK
  // object is made, and then the callback target is set.
  EXPECT_EQ(JavaSdkCalls(), (std::vector<std::string>{"DoSDKInit", "<init>", "setGameObject"}));
  EXPECT_EQ(FakeSdk::GameObject(), "SDKManager");
  EXPECT_EQ(FakeSdk::Method(), "CallBack");
  EXPECT_TRUE(m->exceptions.empty());

  // Init keeps a manager already set; SetCallBackImp replaces it.
  auto other = std::make_shared<RecordingManager>();
  OmnigateV4::Omnigate::getInstance().Init("SDKManager", other);
  EXPECT_EQ(OmnigateV4::Omnigate::getInstance().callbackImp, m);
  SDKManager::SetCallBackImp(other);
  EXPECT_EQ(OmnigateV4::Omnigate::getInstance().callbackImp, other);
}

TEST_F(BridgeTest, HandshakeFailures) {
  platform::LogCapture log;
  auto m = std::make_shared<RecordingManager>();
  // A failed DoSDKInit is logged and the handshake goes on without telling the manager. A failed
  // setGameObject, tried below, is reported to the manager as INIT_FAILED with the Java text.
  JavaRuntime::FailMember(platform::kJavaActivityClass, "DoSDKInit", "java.lang.RuntimeException: no init");
  SDKManager::InitSDK(true, m);
  EXPECT_TRUE(log.Contains(platform::LogType::Exception, "no init"));
  EXPECT_EQ(FakeSdk::GameObject(), "SDKManager");  // went on
  EXPECT_TRUE(m->exceptions.empty());

  SDKManager::ResetForTests();
  JavaRuntime::ClearFailures();
  JavaRuntime::FailMember(platform::kSDKClass, "setGameObject", "java.lang.RuntimeException: no target");
  SDKManager::InitSDK(true, m);
  ASSERT_EQ(m->exceptions.size(), 1u);
  EXPECT_EQ(m->exceptions[0].first, OmnigateV4::ErrorCode::INIT_FAILED);
  EXPECT_EQ(m->exceptions[0].second, "java.lang.RuntimeException: no target");
}

TEST_F(BridgeTest, InitAnswersGoToThePrimaryOnceThenAreAcknowledged) {
  auto a = std::make_shared<RecordingManager>(), b = std::make_shared<RecordingManager>();
  OpenGate(a);
  SDKManager::SetCallBackImp2(b);
  const std::string init = R"({"modulename":"platform","methodname":"init","result":"{\"code\":1}"})";
  // The first init answer sets isReceiveCallBack and goes to the primary alone, with no
  // acknowledgement. A later one finds the flag set, skips both managers and is acknowledged to
  // Java, so the manager handles init once.
  Deliver(init);
  EXPECT_EQ(a->answers, (std::vector<Answer>{{"platform", "init", "{\"code\":1}"}}));
  EXPECT_TRUE(b->answers.empty());
  EXPECT_TRUE(OmnigateV4::Classes::AndroidCallOmnigate::GetInstance().isReceiveCallBack);

  Deliver(init);
  EXPECT_EQ(a->answers.size(), 1u);
  EXPECT_TRUE(b->answers.empty());
  EXPECT_EQ(FakeSdk::ReceiveCallBackAcks(), 1);

  // An error while acknowledging is caught and handed to the primary with code -100; the repeated
  // answer itself is still not delivered.
  JavaRuntime::FailMember(platform::kSDKClass, "setReceiveCallBack", "ack failed");
  Deliver(init);
  ASSERT_EQ(a->exceptions.size(), 1u);
  EXPECT_EQ(a->exceptions[0], (std::pair<int, std::string>{-100, "ack failed"}));

  // Other case than "platform"/"init" is an ordinary answer: both managers, no acknowledgement.
  Deliver(R"({"modulename":"PLATFORM","methodname":"Init","result":"{\"code\":1}"})");
  EXPECT_EQ(a->answers.size(), 2u);
  EXPECT_EQ(b->answers.size(), 1u);
}

TEST_F(BridgeTest, InitAnswerWithoutPrimaryIsDroppedAndALaterOneDelivered) {
  SDKManager::InitSDK(true, nullptr);
  const std::string init = R"({"modulename":"platform","methodname":"init","result":"{\"code\":1}"})";
  // Dropping the answer must leave isReceiveCallBack off. If it were set here, the next init
  // answer would count as a repeat: acknowledged, but not delivered to the manager set in the
  // meantime.
  Deliver(init);
  EXPECT_FALSE(OmnigateV4::Classes::AndroidCallOmnigate::GetInstance().isReceiveCallBack);
  auto a = std::make_shared<RecordingManager>();
  SDKManager::SetCallBackImp(a);
  Deliver(init);
  EXPECT_EQ(a->answers.size(), 1u);
  EXPECT_EQ(FakeSdk::ReceiveCallBackAcks(), 0);
}

TEST_F(BridgeTest, OtherAnswersGoToPrimaryThenSecondary) {
  auto a = std::make_shared<RecordingManager>(), b = std::make_shared<RecordingManager>();
  OpenGate(a);
  SDKManager::SetCallBackImp2(b);
  Deliver(R"({"modulename":"tools","methodname":"getCountry","result":"{\"code\":1,\"data\":\"DE\"}"})");
  Deliver(R"({"modulename":"tools","methodname":"x","result":{"code":1}})");  // non-string result: its JSON text
  const std::vector<Answer> want{{"tools", "getCountry", "{\"code\":1,\"data\":\"DE\"}"}, {"tools", "x", "{\"code\":1}"}};
  EXPECT_EQ(a->answers, want);
  EXPECT_EQ(b->answers, want);

  // A throwing primary ends the routing: the exception is caught, the secondary is not called, and
  // the primary gets the message back as an exception report with code -100.
  a->throwOnCall = true;
  // An empty result is a valid answer and reaches the manager, unlike a missing "result", which
  // counts as malformed.
  Deliver(R"({"modulename":"tools","methodname":"y","result":""})");
  EXPECT_EQ(b->answers.size(), 2u);  // secondary skipped
  ASSERT_EQ(a->exceptions.size(), 1u);
  EXPECT_EQ(a->exceptions[0], (std::pair<int, std::string>{-100, "manager failed"}));
}

TEST_F(BridgeTest, BadAnswersGiveOneNotInitAndChangeNothing) {
  auto a = std::make_shared<RecordingManager>(), b = std::make_shared<RecordingManager>();
  OpenGate(a);
  SDKManager::SetCallBackImp2(b);
  // The texts fail at different stages: not JSON, JSON but no object, a missing key, a name that
  // is not a string, invalid UTF-8, a missing closing brace, and nesting 200000 deep. Each has to
  // end in exactly one NOT_INIT report.
  const std::string bad[] = {
      "abc",
      "",
      "[1,2]",
      R"({"methodname":"init","result":"{}"})",
      R"({"modulename":"platform","result":"{}"})",
      R"({"modulename":"platform","methodname":"init"})",
      R"({"modulename":"tools","methodname":"getCountry"})",
      R"({"modulename":7,"methodname":"init","result":"{}"})",
      "{\"modulename\":\"platform\xff\",\"methodname\":\"init\",\"result\":\"{}\"}",
      R"({"modulename":"platform","methodname":"init","result":"{}")",
      std::string(200000, '[') + std::string(200000, ']'),  // would overflow the stack when written back
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    a->exceptions.clear();
    Deliver(text);
    ASSERT_EQ(a->exceptions.size(), 1u);
    EXPECT_EQ(a->exceptions[0].first, OmnigateV4::ErrorCode::NOT_INIT);
  }
  EXPECT_TRUE(a->answers.empty());
  EXPECT_TRUE(b->answers.empty());
  EXPECT_TRUE(b->exceptions.empty());
  // A malformed init answer must not use up the single delivery, so the flag stays off and a later
  // valid one can still go to the primary.
  EXPECT_FALSE(OmnigateV4::Classes::AndroidCallOmnigate::GetInstance().isReceiveCallBack);

  // A deep text inside "result" reaches the manager as it is, and the log line stays safe.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Deliver(R"({"modulename":"tools","methodname":"d","result":")" + deep + "\"}");
  ASSERT_EQ(a->answers.size(), 1u);
  EXPECT_EQ(a->answers[0].result, deep);
  a->answers.clear();
  b->answers.clear();

  // Without a primary manager the failure is dropped.
  OmnigateV4::Omnigate::getInstance().callbackImp = nullptr;
  Deliver("abc");
  EXPECT_TRUE(b->exceptions.empty());
}

TEST_F(BridgeTest, OffAndroidNothingReachesJavaEvenWithBothFlags) {
  SDKManager::ResetForTests();
  platform::App::SetPlatform(platform::RuntimePlatform::LinuxPlayer);
  ScriptNonDefaults();
  auto a = std::make_shared<RecordingManager>();
  SDKManager::InitSDK(true, a);
  // Set by hand so that this flag is not what stops the calls; the platform has to be.
  SDKManager::IsSDKInitialized = true;
  EXPECT_EQ(SDKManager::InvokeInt("m", "f"), 0);
  EXPECT_EQ(SDKManager::InvokeString("m", "s"), "");
  SDKManager::Invoke("m", "f");
  EXPECT_TRUE(JavaRuntime::Calls().empty());
  EXPECT_TRUE(a->exceptions.empty());
}

TEST_F(BridgeTest, TypedInvokeFailuresAnswerTheDefaultSilently) {
  OpenGate(std::make_shared<RecordingManager>());
  ScriptNonDefaults();
  FakeSdk::FailCall("m", "f", "java.lang.IllegalStateException");
  FakeSdk::FailCall("m", "s", "java.lang.IllegalStateException");
  // The capture starts after the setup, so it covers the failing calls alone. All five, the void
  // Invoke included, must leave no log line; a caller just sees the default and cannot tell a
  // failure from a real 0.
  platform::LogCapture log;
  EXPECT_EQ(SDKManager::InvokeInt("m", "f"), 0);
  EXPECT_FALSE(SDKManager::InvokeBool("m", "f"));
  EXPECT_EQ(SDKManager::InvokeFloat("m", "f"), 0.0f);
  EXPECT_EQ(SDKManager::InvokeString("m", "s"), "");
  SDKManager::Invoke("m", "f");
  EXPECT_TRUE(log.Entries().empty());
  // A null String answer reads as "".
  JavaRuntime::FailMember(platform::kSDKClass, "invokeString", "x");
  JavaRuntime::ClearFailures();
  platform::JavaClassDef nullSdk;
  nullSdk.staticMethods["invokeString"] = [](const platform::JavaArgs&) { return platform::JavaValue(platform::JavaString()); };
  JavaRuntime::RegisterClass(platform::kSDKClass, nullSdk);
  EXPECT_EQ(SDKManager::InvokeString("m", "s"), "");
}

TEST_F(BridgeTest, AnswersArriveThroughTheEngineWithSecretsMasked) {
  auto a = std::make_shared<RecordingManager>();
  // The init answer is due two frames after InitSDK, so the test steps the engine until it
  // arrives; the limit of 10 frames bounds the wait.
  FakeSdk::OnInit({SdkAnswer{.delayFrames = 2, .result = {{"code", 1}}}});
  SdkAnswer login{.delayFrames = 1, .background = true};
  login.result = {{"code", 1}, {"data", {{"token", "s3cr3t-token"}, {"uid", "42"}, {"sessionId", "sess-99"}}}};
  FakeSdk::OnInvoke("platform", "login", {login});
  platform::LogCapture log;
  SDKManager::InitSDK(true, a);
  ASSERT_TRUE(platform::Engine::StepUntil([&] { return !a->answers.empty(); }, 10));
  EXPECT_EQ(a->answers[0], (Answer{"platform", "init", "{\"code\":1}"}));
  // The gate needs this flag as well. With it off, the login call would be dropped and the wait
  // below would run out.
  SDKManager::IsSDKInitialized = true;
  SDKManager::Invoke("platform", "login");
  ASSERT_TRUE(platform::Engine::StepUntil([&] { return a->answers.size() == 2; }, 10));
  EXPECT_EQ(a->answers[1].func, "login");
  EXPECT_NE(a->answers[1].result.find("s3cr3t-token"), std::string::npos);  // the manager gets it all
  EXPECT_TRUE(log.Contains(platform::LogType::Log, "SDK Callback:"));
  // The uid stays readable, which shows that masking works by field and does not blank the whole
  // result. The quotes are escaped because the result is itself a JSON string inside the logged
  // JSON.
  EXPECT_TRUE(log.Contains("\\\"uid\\\":\\\"42\\\""));
  EXPECT_FALSE(log.Contains("s3cr3t-token"));
  EXPECT_FALSE(log.Contains("sess-99"));
}

}  // namespace

namespace {

TEST_F(BridgeTest, ManagerObjectSurvivesSceneLoads) {
  platform::Engine::LoadScene("Other");
  // Engine messages address the object by name, so if a scene load destroyed it, SDK answers would
  // find no receiver. The component is checked too, because an object of that name without
  // SDKManager could not handle them.
  platform::SceneObject* obj = platform::Engine::Find("SDKManager");
  ASSERT_NE(obj, nullptr);
  EXPECT_NE(obj->GetComponent<SDKManager>(), nullptr);
}

}  // namespace
