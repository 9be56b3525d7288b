// The receiver of the platform SDK's answers.
//
// Ownership: the bridge holds its managers as shared pointers (see Omnigate).
// Thread-safety: called on the main thread only, synchronously from the engine
// message "CallBack".
#pragma once

#include <memory>
#include <string>

namespace OmnigateV4 {

class ICallBackManager {
 public:
  virtual ~ICallBackManager() = default;

  // One SDK answer; `result` is the text of the answer's "result" member (itself a
  // JSON text with "code" and, for some functions, "data"). May throw: the bridge
  // then reports OnException(ErrorCode::NOT_INIT, ...) on the primary manager.
  virtual void OnCallBack(const std::string& moduleName, const std::string& funcName, const std::string& result) = 0;

  // A failure inside the bridge, with an ErrorCode value and the failure's message.
  virtual void OnException(int code, const std::string& msg) = 0;
};

using CallBackManagerPtr = std::shared_ptr<ICallBackManager>;

}  // namespace OmnigateV4
