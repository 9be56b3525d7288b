// The Java caller of the platform SDK: every SDK call is one static Java call on
// the SDK's bridge class com.kd.engine.KdSDK.
//
// One lazily created instance per process (getInstance). On any platform but
// Android the instance holds no Java object and every operation does nothing
// and answers its default.
//
// Failures: SetGameObject and SetReceiveCallBack let a Java failure
// (platform::JavaException) pass to the caller; the invokes, OpenLog and
// ForbidMoudle swallow it without a log line and answer the default.
//
// Thread-safety: main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/bridge/java_bridge.h"

namespace OmnigateV4 {

inline constexpr const char* kSDKJavaClass = "com.kd.engine.KdSDK";

class OmnigateCallAndroid {
 public:
  // Made on first use; the Java object is made then, when the platform is
  // Android. Throws platform::JavaException when the SDK class cannot be
  // constructed (nothing is kept then, so the next call tries again).
  static OmnigateCallAndroid& getInstance();
  static std::unique_ptr<OmnigateCallAndroid> mCallAndroid;

  // The engine-message method the Java side is told to call.
  const std::string methodName = "CallBack";

  // Despite its name this is an instance of the SDK class, not the activity; the
  // calls go statically through its class. Null off Android.
  platform::AndroidJavaObject curActivity;

  void SetGameObject(const std::string& ObjectName);
  void SetReceiveCallBack();

  // paramsText: the JSON text of the call's dictionary ("" for none).
  void Invoke(const std::string& moduleName, const std::string& funcName, const std::string& paramsText);
  int InvokeInt(const std::string& moduleName, const std::string& funcName, const std::string& paramsText);
  bool InvokeBool(const std::string& moduleName, const std::string& funcName, const std::string& paramsText);
  float InvokeFloat(const std::string& moduleName, const std::string& funcName, const std::string& paramsText);
  // A null Java String stays absent.
  std::optional<std::string> InvokeString(const std::string& moduleName, const std::string& funcName,
                                          const std::string& paramsText);
  void OpenLog(bool isShow);
  void ForbidMoudle(const std::string& moduleName);

  // Forgets the instance (tests; the next getInstance looks at the platform again).
  static void ResetInstance();

 private:
  OmnigateCallAndroid();
};

}  // namespace OmnigateV4
