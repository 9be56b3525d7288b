// The SDK facade: the callback managers and the calls, with their dictionaries
// written as JSON text. No gate of its own (SDKManager has it).
//
// One lazily created instance per process (getInstance). Ownership: the managers
// are shared with whoever made them. Thread-safety: main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/callback_manager.h"
#include "sdk/sdk_params.h"

namespace OmnigateV4 {

class Omnigate {
 public:
  static Omnigate& getInstance();
  static std::unique_ptr<Omnigate> mOpenApi;

  CallBackManagerPtr callbackImp;   // primary manager
  CallBackManagerPtr callbackImp2;  // secondary manager

  // Keeps a primary manager that is already set, has the current activity start
  // the SDK ("DoSDKInit"; a failure is logged as an exception and initialisation
  // goes on), then names the answer target. Any other failure is reported as
  // callbackImp->OnException(ErrorCode::INIT_FAILED, message). Never throws.
  void Init(const std::string& gameObjectName, CallBackManagerPtr callback);

  void Invoke(const std::string& moduleName, const std::string& funcName, const SDKModule::SDKParams& funcParams);
  bool InvokeBool(const std::string& moduleName, const std::string& funcName, const SDKModule::SDKParams& funcParams);
  int InvokeInt(const std::string& moduleName, const std::string& funcName, const SDKModule::SDKParams& funcParams);
  float InvokeFloat(const std::string& moduleName, const std::string& funcName, const SDKModule::SDKParams& funcParams);
  // A null Java answer stays absent.
  std::optional<std::string> InvokeString(const std::string& moduleName, const std::string& funcName,
                                          const SDKModule::SDKParams& funcParams);
  void OpenLog(bool isShow);
  void ForbidMoudle(const std::string& moduleName);

  static void ResetInstance();  // tests
};

}  // namespace OmnigateV4
