/*
 * Passes SDK calls on to OmnigateCallAndroid, with the parameters turned into one text, and keeps
 * the managers that receive the answers. Each call fetches the caller through Caller(), which
 * gives null when it cannot be built, and the call then yields a neutral value. Init is the
 * exception: it reports such a failure to the primary manager.
 */
#include "sdk/omnigate.h"

#include <exception>

#include "platform/bridge/java_bridge.h"
#include "platform/base/log.h"
#include "sdk/omnigate_call_android.h"
#include "sdk/omnigate_constants.h"

namespace OmnigateV4 {

std::unique_ptr<Omnigate> Omnigate::mOpenApi;

Omnigate& Omnigate::getInstance() {
  if (!mOpenApi) mOpenApi = std::make_unique<Omnigate>();
  return *mOpenApi;
}

void Omnigate::ResetInstance() { mOpenApi.reset(); }

void Omnigate::Init(const std::string& gameObjectName, CallBackManagerPtr callback) {
  // The first manager stays: a later Init with another callback does not replace it. It is stored
  // before the Java calls so that a failure below has a receiver.
  if (!callbackImp) callbackImp = std::move(callback);
  try {
    // The inner try keeps a failed DoSDKInit from skipping SetGameObject: a std::exception is only
    // logged and set-up goes on. Anything else thrown passes to the outer handlers and is reported
    // as INIT_FAILED.
    try {
      platform::CurrentActivity().Call("DoSDKInit");
    } catch (const std::exception& e) {
      platform::EngineLog::Exception(std::string("DoSDKInit failed: ") + e.what());
    }
    OmnigateCallAndroid::getInstance().SetGameObject(gameObjectName);
  } catch (const std::exception& e) {
    if (callbackImp) callbackImp->OnException(ErrorCode::INIT_FAILED, e.what());
  } catch (...) {
    if (callbackImp) callbackImp->OnException(ErrorCode::INIT_FAILED, "unknown failure");
  }
}

namespace {
// The caller's construction may fail (see OmnigateCallAndroid::getInstance); the
// calls swallow that like any other Java failure.
OmnigateCallAndroid* Caller() {
  try {
    return &OmnigateCallAndroid::getInstance();
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

void Omnigate::Invoke(const std::string& moduleName, const std::string& funcName,
                      const SDKModule::SDKParams& funcParams) {
  if (auto* c = Caller()) c->Invoke(moduleName, funcName, SDKModule::ToParamText(funcParams));
}

bool Omnigate::InvokeBool(const std::string& moduleName, const std::string& funcName,
                          const SDKModule::SDKParams& funcParams) {
  auto* c = Caller();
  // False can mean either a negative answer or that there was no caller; the two cannot be told
  // apart here.
  return c ? c->InvokeBool(moduleName, funcName, SDKModule::ToParamText(funcParams)) : false;
}

int Omnigate::InvokeInt(const std::string& moduleName, const std::string& funcName,
                        const SDKModule::SDKParams& funcParams) {
  auto* c = Caller();
  // As with the bool variant, 0 also stands for a missing caller.
  return c ? c->InvokeInt(moduleName, funcName, SDKModule::ToParamText(funcParams)) : 0;
}

float Omnigate::InvokeFloat(const std::string& moduleName, const std::string& funcName,
                            const SDKModule::SDKParams& funcParams) {
  auto* c = Caller();
  return c ? c->InvokeFloat(moduleName, funcName, SDKModule::ToParamText(funcParams)) : 0.0f;
}

std::optional<std::string> Omnigate::InvokeString(const std::string& moduleName, const std::string& funcName,
                                                  const SDKModule::SDKParams& funcParams) {
  auto* c = Caller();
  // Without a caller the optional holds an empty string, not nullopt, so testing has_value() does
  // not reveal the failure.
  return c ? c->InvokeString(moduleName, funcName, SDKModule::ToParamText(funcParams)) : std::string();
}

void Omnigate::OpenLog(bool isShow) {
  // Without a caller the setting is dropped and not kept for later, so it has to be sent again.
  if (auto* c = Caller()) c->OpenLog(isShow);
}

void Omnigate::ForbidMoudle(const std::string& moduleName) {
  // The request is lost in the same way when there is no caller.
  if (auto* c = Caller()) c->ForbidMoudle(moduleName);
}

}  // namespace OmnigateV4
