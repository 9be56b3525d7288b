// A scriptable in-process stand-in of the maker's platform SDK and of the Android
// activity around it, registered with the fake Java runtime (platform/java_bridge.h):
//
//  - the class com.kd.engine.KdSDK: a constructor without arguments and the static
//    methods "setGameObject", "setReceiveCallBack", "invoke", "invokeInt",
//    "invokeBool", "invokeFloat", "invokeString", "openLog", "forbidMoudle";
//  - the current activity (the player class's "currentActivity"): "DoSDKInit",
//    "checkPermission", "hasPermission", "getPackageManager" (whose object's
//    "getPackageInfo"(name, flags) has the int field "versionCode"),
//    "getPackageName", "openApplication", "exit" (asks the engine to quit) and
//    "OpenH5WebGame" (answers "level#flag" to the object "H5WebGameManager");
//  - the report vendor's class (kReportVendorClass): "getInstance"() and that
//    object's "getGLESVersion"(), when SetGLESVersion gave it a text.
//
// Answers:
//  - direct answers (invokeString/Int/Bool/Float) come from rules keyed by module,
//    function and optionally a match on the parameters ({"key":"opid"}); each call
//    takes the rule's next value and the last one repeats; a rule may stay silent
//    ("", 0, false, 0.0) until the init answer was sent; unknown calls get those
//    defaults too;
//  - callback answers are scheduled by rules per module and function (for
//    "invoke") and by the init rule (for "DoSDKInit"); each answer waits its number
//    of frames, then is posted as the engine message (gameObject, method, text),
//    from the main thread or from a short-lived background thread. All answers go
//    through the engine's one message queue, so they keep their order and arrive
//    on the main thread. An answer that falls due before "setGameObject" named a
//    target waits for it.
//
// Every call into the fake is recorded with its parsed parameters; a parameter
// text that is neither empty nor a JSON object counts as a contract failure. Any
// call can be made to fail: FailCall for one module and function, or
// JavaRuntime::FailMember for any Java method.
//
// Only while the platform id is Android do calls reach the fake (the Java bridge
// does nothing elsewhere). Install() after Engine::Reset and JavaRuntime::Reset,
// since both forget what it registered.
//
// Thread-safety: the fake's state is guarded by one mutex; the Java calls and the
// frame hook come from the main thread, background answers only post messages.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/bridge/java_bridge.h"

namespace platform {

inline constexpr const char* kSDKClass = "com.kd.engine.KdSDK";

// One scripted callback answer.
struct SdkAnswer {
  int delayFrames = 0;
  bool background = false;  // posted from another thread
  // The envelope {"modulename","methodname","result"}: names default to the rule's;
  // `result` is written as a JSON string holding its JSON text.
  std::string module{}, function{};
  nlohmann::json result = nlohmann::json::object();
  // Negative tests: the "result" member exactly as given (an object, a number...).
  std::optional<nlohmann::json> resultMember{};
  // Negative tests: the whole message text, sent as it is.
  std::optional<std::string> message{};
};

// A direct answer value: text, int, bool or float.
using SdkValue = std::variant<std::string, int32_t, bool, float>;

struct SdkDirectRule {
  nlohmann::json match;         // null, or an object whose members the parameters must have
  std::vector<SdkValue> values;  // the call's next value; the last one repeats
  bool afterInit = false;        // silent until the init answer was sent
};

struct SdkCall {
  std::string javaMethod;  // "invokeString", "setGameObject", "DoSDKInit", ...
  std::string module, function;
  std::string paramText;
  nlohmann::ordered_json params;  // parsed parameters (null when none or invalid)
  int frame = 0;                  // Time::frameCount() at the call
};

class FakeSdk {
 public:
  FakeSdk() = delete;

  // Registers the Java classes and the frame hook, keeping the script and state.
  static void Install();
  // Forgets script, state and record (Install again afterwards).
  static void Reset();

  // --- script ---
  static void SetDirect(const std::string& module, const std::string& function, SdkDirectRule rule);
  static void OnInvoke(const std::string& module, const std::string& function, std::vector<SdkAnswer> answers);
  static void OnInit(std::vector<SdkAnswer> answers);
  // Makes the Java call for (module, function) throw JavaException(message).
  static void FailCall(const std::string& module, const std::string& function, std::string message);
  // Sends one answer now (scheduled like a scripted one).
  static void Schedule(SdkAnswer answer);

  // A scenario in JSON (see DefaultScenario): replaces the script.
  //   {"init":[answer...], "direct":[{"module","function","match","values","afterInit"}...],
  //    "callbacks":[{"module","function","answers":[answer...]}...]}
  //   answer: {"delayFrames","background","module","function","result","resultMember","message"}
  // Throws std::invalid_argument for a malformed scenario.
  static void LoadScenario(const nlohmann::json& scenario);
  static void LoadScenarioFile(const std::string& path);
  // The default scenario: init succeeds 3 frames after DoSDKInit; ids, device data
  // and the client-address and campaign callbacks as a device would answer them.
  // variant 1 reports available_disk_size as "1234567890" instead of "12 GB".
  static nlohmann::json DefaultScenario(int variant = 0);

  // --- activity ---
  static void SetPermission(const std::string& permission, bool granted);
  static void SetVersionCode(int32_t versionCode);
  static void SetPackageName(std::string name);
  // The mini game's reply ("level#flag") after `delayFrames`; nullopt: no reply.
  static void SetH5Reply(std::optional<std::string> reply, int delayFrames = 1);
  // The report vendor's GL ES version; nullopt: the vendor class is absent.
  static void SetGLESVersion(std::optional<std::string> version);

  // --- record and state ---
  static std::vector<SdkCall> Calls();
  static std::vector<SdkCall> Calls(const std::string& module, const std::string& function);
  static void ClearCalls();
  static std::vector<std::string> ContractFailures();
  static bool Started();
  static std::string GameObject();
  static std::string Method();
  static int InitAnswersSent();
  static int ReceiveCallBackAcks();
  static bool LogOpen();
  static std::set<std::string> ForbiddenModules();
  static int PendingAnswers();
  static std::vector<std::string> SentMessages();  // every message text posted, in order
};

}  // namespace platform
