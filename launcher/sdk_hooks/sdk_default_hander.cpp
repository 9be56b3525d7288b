/*
 * Turns the SDK's answers into launcher state. OnCallBack copies an answer over to the main
 * thread, where MainThreadHandleCall logs it and sorts it by module and function. A successful
 * initialisation opens the SDK gate, sends the network report and runs the stored action, once; a
 * failed one quits. The other two handled answers store the client address, possibly clearing the
 * HTTP DNS handler, and the campaign type.
 */
#include "launcher/sdk_hooks/sdk_default_hander.h"

#include <nlohmann/json.hpp>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "launcher/utils/launcher_utils.h"
#include "net/dns/http_dns.h"
#include "platform/app/crash_reporter.h"
#include "platform/base/json_nesting.h"
#include "platform/base/text.h"
#include "sdk/h5_web_game_manager.h"
#include "sdk/log_redaction.h"
#include "sdk/report_sdk.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_tools.h"

namespace {

// "code" of the two answers that must carry an integer.
long long IntegerCode(const nlohmann::json& answer) {
  const nlohmann::json& code = answer.at("code");
  // A text "1" or a 1.0 raises here, and a missing code already raised in at(). The initialisation
  // answer is read more loosely, through Text.
  if (!code.is_number_integer() && !code.is_number_unsigned())
    throw Core::ArgumentError("SDK answer: \"code\" is not an integer: " + code.dump());
  return code.get<long long>();
}

// The answer's "result" text as JSON; a text nested past the limit is refused before anything
// copies or dumps it (a malformed one raises the parser's error).
nlohmann::json ParseAnswer(const std::string& result) {
  if (!platform::JsonNestingWithin(result)) throw Core::ArgumentError("SDK answer: nested too deeply");
  return nlohmann::json::parse(result);
}

// A member as text: strings as they are, anything else as its JSON text.
std::string Text(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

SDKDefaultHander::SDKDefaultHander(bool isOutsea, Core::CallBack<> callBack)
    : isOutsea(isOutsea), OnSDKInitSuccessCallBack(std::move(callBack)) {}

void SDKDefaultHander::OnCallBack(const std::string& moduleName, const std::string& funcName,
                                  const std::string& result) {
  // Keeps the handler alive until the queued call ran.
  std::shared_ptr<SDKDefaultHander> self = weak_from_this().lock();
  // lock() gives null when no shared_ptr owns the handler; raw is used then, and the owner must
  // keep the handler alive until the queued call ran. The three texts are captured as copies.
  SDKDefaultHander* raw = this;
  Core::ThreadHelper::QueueOnMainThread(Core::CallBack<>::Lambda([self, raw, moduleName, funcName, result] {
    (self ? self.get() : raw)->MainThreadHandleCall(moduleName, funcName, result);
  }));
}

void SDKDefaultHander::MainThreadHandleCall(const std::string& moduleName, const std::string& funcName,
                                            const std::string& result) {
  Core::Logger::Log("SDKDefaultHander moduleName:" + moduleName);
  Core::Logger::Log("SDKDefaultHander funcName:" + funcName);
  Core::Logger::Log("SDKDefaultHander result:" + SDKModule::RedactForLog(result));

  // Module and function are matched without regard to case here, while the answers further down
  // need the exact spelling.
  if (text::EqualsIgnoreCase(moduleName, "platform")) {
    if (!text::EqualsIgnoreCase(funcName, "init")) return;
    const nlohmann::json answer = ParseAnswer(result);
    // A missing code is a failed initialisation too: nothing can go on without one.
    const auto code = answer.find("code");
    // Text makes 1 and "1" equal, so either form passes.
    if (code == answer.end() || Text(*code) != "1") {
      Core::Logger::LogError("SDK初始化失败，必须重启游戏");
      platform::CrashReporter::Close();
      SDKModule::SDKTools::Quit();
      return;
    }
    Core::Logger::Log("SDK初始化成功");
    // A repeated success answer stops here, so the report and the action do not run twice.
    if (initSucceeded_) return;
    initSucceeded_ = true;
    // First: the gate must be open for the calls that follow.
    SDKModule::SDKManager::IsSDKInitialized = true;
    OnSDKInitSuccess();
    Core::CallBack<> action = std::move(OnSDKInitSuccessCallBack);
    OnSDKInitSuccessCallBack = nullptr;
    action();
    return;
  }

  if (moduleName == "tools" && funcName == "getClientIPInfoJson") {
    const nlohmann::json answer = ParseAnswer(result);
    if (IntegerCode(answer) != 1) return;
    // inner points into answer, so answer has to outlive it. It stays null unless both nested
    // "data" members are objects; without it no address is stored and no country is looked at.
    const nlohmann::json* inner = nullptr;
    if (auto d = answer.find("data"); d != answer.end() && d->is_object()) {
      if (auto dd = d->find("data"); dd != d->end() && dd->is_object()) inner = &*dd;
    }
    std::string line = "client ip:";
    if (inner) {
      if (auto ip = inner->find("ip"); ip != inner->end() && !ip->is_null()) {
        line += Text(*ip);
        ReportSDKV1::ReportSDK::GetInstance().client_ip = Text(*ip);
      }
    }
    Core::Logger::Log(line);
    if (inner) {
      if (auto c = inner->find("country"); c != inner->end() && !c->is_null()) {
        const std::string country = Text(*c);
        // Holds for any country text that contains CN or RU, not only for an exact match.
        if (LauncherUtils::StrContains(country, "CN") || LauncherUtils::StrContains(country, "RU"))
          Core::HttpDNS::SetHandler(nullptr);
      }
    }
    return;
  }

  if (moduleName == "advert" && funcName == "getCampaign") {
    const nlohmann::json answer = ParseAnswer(result);
    if (IntegerCode(answer) == 1) {
      auto d = answer.find("data");
      // A success without data is stored as "-2" and any other code as "-1" below; a number such
      // as 7 is stored as "7".
      SDKModule::H5WebGameManager::CampaignType = (d == answer.end() || d->is_null()) ? "-2" : Text(*d);
    } else {
      SDKModule::H5WebGameManager::CampaignType = "-1";
    }
  }
}

void SDKDefaultHander::OnSDKInitSuccess() {
  nlohmann::ordered_json extra;
  extra["host"] = isOutsea ? OverseasStatsHost : DomesticStatsHost;
  extra["timeInterval"] = "30";
  nlohmann::ordered_json params;
  params["event_id"] = "sdk";
  params["event_label"] = "collect_sdk_network_info";
  params["desc"] = "VH OmniGate Report ";
  params["stack"] = "";
  params["extra"] = std::move(extra);
  SDKModule::SDKManager::Invoke("stats", "reportNetworkInfo", params);
}

void SDKDefaultHander::OnException(int code, const std::string& msg) {
  Core::Logger::LogError("SDK OnException : (" + std::to_string(code) + "):" + msg);
}
