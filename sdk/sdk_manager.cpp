/*
 * Forwards static SDK calls to the Omnigate singleton behind one gate, and carries answers the
 * other way: the engine message lands in CallBack on the component, which logs a redacted copy and
 * passes the raw text to AndroidCallOmnigate. InitSDK must come first, then the launcher raises
 * IsSDKInitialized; a gated call made earlier is dropped, not queued for later. InitSDK and the
 * two callback setters look at IsUseSDK alone, so they work while initialisation is still pending.
 */
#include "sdk/sdk_manager.h"

#include <exception>

#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "sdk/android_call_omnigate.h"
#include "sdk/log_redaction.h"
#include "sdk/omnigate.h"
#include "sdk/omnigate_call_android.h"

namespace SDKModule {

using OmnigateV4::Omnigate;

namespace {
// Both flags are read on each call, so InitSDK(false) shuts the gate at once, even if
// IsSDKInitialized stays true from before.
bool GateOpen() { return SDKManager::IsUseSDK && SDKManager::IsSDKInitialized; }
}  // namespace

SDKManager::SDKManager() { RegisterMessage("CallBack", &SDKManager::CallBack); }

void SDKManager::Awake() { platform::Engine::DontDestroyOnLoad(&gameObject()); }

void SDKManager::InitSDK(bool isUseSDK, OmnigateV4::CallBackManagerPtr callBack) {
  IsUseSDK = isUseSDK;
  // With isUseSDK false, callBack is not passed on and this function's reference to it ends on
  // return.
  if (IsUseSDK) Omnigate::getInstance().Init("SDKManager", std::move(callBack));
}

void SDKManager::Invoke(const std::string& moduleName, const std::string& funcName, const SDKParams& funcParams) {
  if (GateOpen()) Omnigate::getInstance().Invoke(moduleName, funcName, funcParams);
}

bool SDKManager::InvokeBool(const std::string& moduleName, const std::string& funcName,
                            const SDKParams& funcParams) {
  return GateOpen() ? Omnigate::getInstance().InvokeBool(moduleName, funcName, funcParams) : false;
}

int SDKManager::InvokeInt(const std::string& moduleName, const std::string& funcName, const SDKParams& funcParams) {
  return GateOpen() ? Omnigate::getInstance().InvokeInt(moduleName, funcName, funcParams) : 0;
}

float SDKManager::InvokeFloat(const std::string& moduleName, const std::string& funcName,
                              const SDKParams& funcParams) {
  return GateOpen() ? Omnigate::getInstance().InvokeFloat(moduleName, funcName, funcParams) : 0.0f;
}

std::string SDKManager::InvokeString(const std::string& moduleName, const std::string& funcName,
                                     const SDKParams& funcParams) {
  if (!GateOpen()) return std::string();
  // A closed gate, a null answer and an empty one all come out as the same empty text; AskOnce in
  // SDKTools takes that as not yet known.
  return Omnigate::getInstance().InvokeString(moduleName, funcName, funcParams).value_or(std::string());
}

void SDKManager::ForbidMoudle(const std::string& moduleName) {
  if (GateOpen()) Omnigate::getInstance().ForbidMoudle(moduleName);
}

void SDKManager::OpenLog(bool isShow) {
  if (GateOpen()) Omnigate::getInstance().OpenLog(isShow);
}

void SDKManager::SetCallBackImp(OmnigateV4::CallBackManagerPtr callBack) {
  if (IsUseSDK) Omnigate::getInstance().callbackImp = std::move(callBack);
}

void SDKManager::SetCallBackImp2(OmnigateV4::CallBackManagerPtr callBack) {
  if (IsUseSDK) Omnigate::getInstance().callbackImp2 = std::move(callBack);
}

void SDKManager::CallBack(std::string msg) {
  // Answers carry session tokens and the like; the log reaches a file.
  platform::EngineLog::Info("SDK Callback:" + RedactForLog(msg));
  // The receiver gets msg itself, since the masked copy is for the log only.
  OmnigateV4::Classes::AndroidCallOmnigate::GetInstance().CallBack(msg);
}

void SDKManager::ResetForTests() {
  IsUseSDK = false;
  IsSDKInitialized = false;
  Omnigate::ResetInstance();
  OmnigateV4::OmnigateCallAndroid::ResetInstance();
  OmnigateV4::Classes::AndroidCallOmnigate::ResetInstance();
}

}  // namespace SDKModule
