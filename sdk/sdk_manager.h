// The public entry of the platform SDK bridge: the game code's and the system's
// SDK calls, and the engine message "CallBack" through which the SDK answers.
//
// The component lives on the scene object "SDKManager" (made by the scene set-up,
// not here) and keeps its object across scene loads.
//
// The gate: Invoke, the typed invokes, ForbidMoudle and OpenLog reach the SDK only
// while both IsUseSDK and IsSDKInitialized are true; otherwise nothing is called
// and the typed invokes answer false, 0, 0.0f or "". Java failures of these calls
// are swallowed and answered with the default.
//
// Logging: each answer is logged as "SDK Callback:" with the values of secret
// members (tokens, tickets, signatures, session ids, passwords) masked, never in
// the clear.
//
// Thread-safety: main thread only (the engine delivers "CallBack" there).
// Ownership: the callback managers are shared with their makers.
#pragma once

#include <string>

#include "platform/engine/component.h"
#include "sdk/callback_manager.h"
#include "sdk/sdk_params.h"

namespace SDKModule {

class SDKManager : public platform::Component {
 public:
  // The flags, both false at start. IsUseSDK is set by InitSDK; IsSDKInitialized
  // by the launcher once the SDK has answered its initialisation with success.
  static inline bool IsUseSDK = false;
  static inline bool IsSDKInitialized = false;

  SDKManager();

  // Sets IsUseSDK; when true, Omnigate::Init("SDKManager", callBack).
  static void InitSDK(bool isUseSDK, OmnigateV4::CallBackManagerPtr callBack);

  static void Invoke(const std::string& moduleName, const std::string& funcName,
                     const SDKParams& funcParams = std::nullopt);
  static bool InvokeBool(const std::string& moduleName, const std::string& funcName,
                         const SDKParams& funcParams = std::nullopt);
  static int InvokeInt(const std::string& moduleName, const std::string& funcName,
                       const SDKParams& funcParams = std::nullopt);
  static float InvokeFloat(const std::string& moduleName, const std::string& funcName,
                           const SDKParams& funcParams = std::nullopt);
  // A null Java answer reads as "".
  static std::string InvokeString(const std::string& moduleName, const std::string& funcName,
                                  const SDKParams& funcParams = std::nullopt);
  static void ForbidMoudle(const std::string& moduleName);
  static void OpenLog(bool isShow);

  // Replace the primary or the secondary manager; only while IsUseSDK is true.
  static void SetCallBackImp(OmnigateV4::CallBackManagerPtr callBack);
  static void SetCallBackImp2(OmnigateV4::CallBackManagerPtr callBack);

  // The engine message "CallBack": one SDK answer text. Never throws.
  void CallBack(std::string msg);

  // Tests: both flags false and the bridge's singletons forgotten.
  static void ResetForTests();

 protected:
  void Awake() override;
};

}  // namespace SDKModule
