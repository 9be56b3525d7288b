// The launcher's receiver of the platform SDK's answers: the initialisation answer, the client's
// address and the advertising campaign. Every other answer is only logged.
//
// Answers may arrive on any thread (OnCallBack); they are handled on the main thread through
// ThreadHelper::QueueOnMainThread, which runs them at once, unguarded, when already there, so a
// handling error reaches the bridge, which reports it to OnException.
//
// Logging: the module, the function and the answer are logged, the answer with the values of
// secret members (tokens, signatures, session ids, passwords) masked; an answer that is not JSON
// is logged by its length only.
//
// Failure: an answer of "tools"/"getClientIPInfoJson" or "advert"/"getCampaign" whose "code" is
// not an integer, or any handled answer that is not JSON, raises while it is handled. A failed
// initialisation (code not "1") logs, closes the crash reporter and quits the app.
//
// Ownership: the bridge shares the handler (make it with std::make_shared). The success action
// is owned by the handler and dropped after its single run.
// Thread-safety: OnCallBack from any thread; everything else on the main thread.
#pragma once

#include <memory>
#include <string>

#include "foundation/callback.h"
#include "sdk/callback_manager.h"

class SDKDefaultHander : public OmnigateV4::ICallBackManager,
                         public std::enable_shared_from_this<SDKDefaultHander> {
 public:
  // Deployment settings: the SDK statistics hosts (host names without scheme).
  static inline std::string OverseasStatsHost;
  static inline std::string DomesticStatsHost;

  SDKDefaultHander(bool isOutsea, Core::CallBack<> callBack);

  // Selects the overseas statistics host instead of the domestic one.
  const bool isOutsea;
  // Runs once, after the first successful initialisation answer; cleared before it runs.
  Core::CallBack<> OnSDKInitSuccessCallBack;

  void OnCallBack(const std::string& moduleName, const std::string& funcName, const std::string& result) override;
  void MainThreadHandleCall(const std::string& moduleName, const std::string& funcName, const std::string& result);
  // The SDK network-information report through the statistics module.
  void OnSDKInitSuccess();
  void OnException(int code, const std::string& msg) override;

 private:
  // main thread only
  bool initSucceeded_ = false;
};
