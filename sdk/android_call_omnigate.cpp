/*
 * Parses one SDK answer, reads its module and function names and routes it to the managers held by
 * Omnigate. The flag isReceiveCallBack separates the first init answer from its repeats, and it
 * lives as long as the singleton. Whatever throws on the way, parsing or a manager, ends in
 * Report, which hands the message to the primary manager.
 */
#include "sdk/android_call_omnigate.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/base/log.h"
#include "platform/base/json_nesting.h"
#include "sdk/omnigate.h"
#include "sdk/omnigate_call_android.h"
#include "sdk/omnigate_constants.h"

namespace OmnigateV4::Classes {

std::unique_ptr<AndroidCallOmnigate> AndroidCallOmnigate::_mCBEngine;

AndroidCallOmnigate& AndroidCallOmnigate::GetInstance() {
  if (!_mCBEngine) _mCBEngine = std::make_unique<AndroidCallOmnigate>();
  return *_mCBEngine;
}

// The next GetInstance builds a new router whose init flag is false again, so an init answer is
// once more delivered as the first.
void AndroidCallOmnigate::ResetInstance() { _mCBEngine.reset(); }

namespace {

using Json = nlohmann::json;

// The exception text raised here is what the primary manager receives as its OnException message.
std::string TextMember(const Json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end()) throw std::runtime_error(std::string("SDK answer without \"") + name + "\"");
  if (!it->is_string()) throw std::runtime_error(std::string("SDK answer member \"") + name + "\" is not a text");
  return it->get<std::string>();
}

// The "result" member as text: a string's content, any other value as its JSON text.
std::string ResultMember(const Json& j) {
  auto it = j.find("result");
  if (it == j.end()) throw std::runtime_error("SDK answer without \"result\"");
  if (it->is_string()) return it->get<std::string>();
  // A result of {"code":0} is passed on as that same text, and the number 5 as "5".
  return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Runs inside the catch handlers of CallBack, so an exception from OnException has to end here or
// it would leave CallBack. The local pointer keeps the manager alive during the call.
void Report(Omnigate& gate, const char* message) {
  CallBackManagerPtr primary = gate.callbackImp;
  if (!primary) return;
  try {
    primary->OnException(ErrorCode::NOT_INIT, message);
  } catch (const std::exception& inner) {
    platform::EngineLog::Exception(std::string("SDK OnException failed: ") + inner.what());
  } catch (...) {
    platform::EngineLog::Exception("SDK OnException failed");
  }
}

}  // namespace

void AndroidCallOmnigate::CallBack(const std::string& result) {
  Omnigate& gate = Omnigate::getInstance();
  try {
    if (!platform::JsonNestingWithin(result)) throw std::runtime_error("SDK answer is nested too deeply");
    Json j = Json::parse(result);  // throws on bad JSON, bad UTF-8 included
    if (!j.is_object()) throw std::runtime_error("SDK answer is not a JSON object");
    const std::string moduleName = TextMember(j, "modulename");
    const std::string funcName = TextMember(j, "methodname");
    if (moduleName == OmnigatePlatform::MODULE_NAME && funcName == OmnigatePlatform::FUNC_INIT) {
      // With no primary manager neither branch runs and the flag stays false, so a later init
      // answer still counts as the first.
      if (isReceiveCallBack) {
        OmnigateCallAndroid::getInstance().SetReceiveCallBack();
      } else if (gate.callbackImp) {
        const std::string text = ResultMember(j);
        // Set after ResultMember, so an answer without a result does not use up the one delivery,
        // and before OnCallBack, so a manager that throws or re-enters does not get init twice.
        isReceiveCallBack = true;
        CallBackManagerPtr primary = gate.callbackImp;  // kept alive even if the manager replaces itself
        primary->OnCallBack(moduleName, funcName, text);
      }
      return;
    }
    const std::string text = ResultMember(j);
    // A primary manager that throws ends the routing, and the secondary one does not see that
    // answer. The secondary pointer is read after the primary returns, so a change made there
    // already applies.
    if (CallBackManagerPtr primary = gate.callbackImp) primary->OnCallBack(moduleName, funcName, text);
    if (CallBackManagerPtr secondary = gate.callbackImp2) secondary->OnCallBack(moduleName, funcName, text);
  } catch (const std::exception& e) {
    Report(gate, e.what());
  } catch (...) {
    Report(gate, "unknown failure");
  }
}

}  // namespace OmnigateV4::Classes
