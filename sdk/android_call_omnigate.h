// The router of the platform SDK's answers to the callback managers.
//
// An answer is the JSON object text {"modulename", "methodname", "result"}. The
// first "platform"/"init" answer (exact case) goes to the primary manager only;
// a repeated one reaches no manager and is acknowledged to the SDK with
// "setReceiveCallBack". Every other answer goes to the primary manager, then to
// the secondary one.
//
// Outside input: an answer that is not a JSON object, lacks a member, has a
// module or function that is not a text, or is not valid UTF-8 changes no state
// and gives OnException(ErrorCode::NOT_INIT, message) on the primary manager
// (nothing when there is none). A "result" that is not a JSON string is passed on
// as its JSON text. CallBack never throws.
//
// One lazily created instance per process (GetInstance). Main thread only.
#pragma once

#include <memory>
#include <string>

namespace OmnigateV4::Classes {

class AndroidCallOmnigate {
 public:
  static AndroidCallOmnigate& GetInstance();
  static std::unique_ptr<AndroidCallOmnigate> _mCBEngine;

  // An answer to "platform"/"init" has already been handed to a manager.
  bool isReceiveCallBack = false;

  void CallBack(const std::string& result);

  static void ResetInstance();  // tests
};

}  // namespace OmnigateV4::Classes
