/*
 * Forwards SDK calls to static methods of one Java class, with the dictionary already written as
 * JSON text. getInstance makes the object on demand, and its constructor decides once, from the
 * platform, whether curActivity holds a Java object. Each operation tests curActivity first, so
 * callers need no platform check of their own. Answers come back directly as return values; the
 * object and method named through SetGameObject are for messages from the Java side.
 */
#include "sdk/omnigate_call_android.h"

#include "platform/app/app.h"

namespace OmnigateV4 {

std::unique_ptr<OmnigateCallAndroid> OmnigateCallAndroid::mCallAndroid;

OmnigateCallAndroid::OmnigateCallAndroid() {
  if (platform::App::platform() == platform::RuntimePlatform::Android)
    curActivity = platform::AndroidJavaObject(kSDKJavaClass);
}

OmnigateCallAndroid& OmnigateCallAndroid::getInstance() {
  // A plain new is needed because the constructor is private, out of reach of std::make_unique.
  if (!mCallAndroid) mCallAndroid.reset(new OmnigateCallAndroid());
  return *mCallAndroid;
}

// References obtained from getInstance before this call dangle afterwards, so callers must fetch
// the instance again.
void OmnigateCallAndroid::ResetInstance() { mCallAndroid.reset(); }

void OmnigateCallAndroid::SetGameObject(const std::string& ObjectName) {
  if (curActivity.IsNull()) return;
  curActivity.CallStatic("setGameObject", ObjectName, methodName);
}

void OmnigateCallAndroid::SetReceiveCallBack() {
  if (curActivity.IsNull()) return;
  curActivity.CallStatic("setReceiveCallBack");
}

void OmnigateCallAndroid::Invoke(const std::string& moduleName, const std::string& funcName,
                                 const std::string& paramsText) {
  if (curActivity.IsNull()) return;
  try {
    curActivity.CallStatic("invoke", moduleName, funcName, paramsText);
  } catch (...) {
  }
}

int OmnigateCallAndroid::InvokeInt(const std::string& moduleName, const std::string& funcName,
                                   const std::string& paramsText) {
  if (curActivity.IsNull()) return 0;
  try {
    return curActivity.CallStatic<int32_t>("invokeInt", moduleName, funcName, paramsText);
  } catch (...) {
    // A 0 may mean no Java object, a failed call or a real answer of 0; the caller cannot tell
    // them apart.
    return 0;
  }
}

bool OmnigateCallAndroid::InvokeBool(const std::string& moduleName, const std::string& funcName,
                                     const std::string& paramsText) {
  if (curActivity.IsNull()) return false;
  try {
    return curActivity.CallStatic<bool>("invokeBool", moduleName, funcName, paramsText);
  } catch (...) {
    return false;
  }
}

float OmnigateCallAndroid::InvokeFloat(const std::string& moduleName, const std::string& funcName,
                                       const std::string& paramsText) {
  if (curActivity.IsNull()) return 0.0f;
  try {
    return curActivity.CallStatic<float>("invokeFloat", moduleName, funcName, paramsText);
  } catch (...) {
    return 0.0f;
  }
}

std::optional<std::string> OmnigateCallAndroid::InvokeString(const std::string& moduleName,
                                                             const std::string& funcName,
                                                             const std::string& paramsText) {
  // Three outcomes are distinct here: an empty string without a Java object or after a failure, an
  // absent value for a Java null, and otherwise the Java text.
  if (curActivity.IsNull()) return std::string();
  try {
    return curActivity.CallStatic<platform::JavaString>("invokeString", moduleName, funcName, paramsText);
  } catch (...) {
    return std::string();
  }
}

void OmnigateCallAndroid::OpenLog(bool isShow) {
  if (curActivity.IsNull()) return;
  try {
    curActivity.CallStatic("openLog", isShow);
  } catch (...) {
  }
}

void OmnigateCallAndroid::ForbidMoudle(const std::string& moduleName) {
  if (curActivity.IsNull()) return;
  try {
    curActivity.CallStatic("forbidMoudle", moduleName);
  } catch (...) {
  }
}

}  // namespace OmnigateV4
