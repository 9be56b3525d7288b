#include "net/dns/http_dns_hander_google.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/http/http_request.h"
#include "net/http/uri.h"
#include "platform/base/text.h"

namespace Core {
namespace {

struct SettingsState {
  std::mutex mu;
  HttpDNSHander_GOOGLE::Settings settings;  // guarded by mu
};

SettingsState& SS() {
  static SettingsState* s = new SettingsState();  // read by resolver threads during exit
  return *s;
}

// The host of "host", "host:port", "a.b.c.d:port", "[v6]" or "[v6]:port", lower case and
// without brackets.
std::string EndpointHost(const std::string& endpoint) {
  if (!endpoint.empty() && endpoint.front() == '[') {
    const auto close = endpoint.find(']');
    return text::ToLower(endpoint.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  }
  return text::ToLower(endpoint.substr(0, endpoint.find(':')));
}

std::string Unbracketed(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Every byte but the unreserved ones is escaped, so a name can never add a query key or cut the
// request line.
std::string EscapeQueryValue(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

// The text of a JSON value as the answer's fields are compared: a string as it is, an integer in
// decimal; anything else has none.
std::optional<std::string> TextOf(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  return std::nullopt;
}

}  // namespace

// One lookup: what its completions share. Main thread only (the completions and the deadline run
// there); built on the caller's thread before any request is sent.
struct HttpDNSHander_GOOGLE::Lookup : std::enable_shared_from_this<Lookup> {
  std::string host;
  CallBack<IPAddressArray> callBack;
  bool success = false;  // the callback has run
  int count = 0;         // requests outstanding
  std::shared_ptr<std::vector<IPAddress>> last;  // what the last decode left
  std::vector<std::weak_ptr<HTTPRequest>> requests;
  int deadlineMillis = 0;
  int timerId = 0;

  void Finish(IPAddressArray answer) {
    success = true;
    if (timerId != 0) TimerManager::Remove(timerId);
    timerId = 0;
    CallBack<IPAddressArray> cb = std::exchange(callBack, CallBack<IPAddressArray>());
    cb(std::move(answer));
  }

  void OnComplete(HTTPRequest& request) {
    if (success) return;
    if (request.IsSuccess()) {
      const std::string body = request.GetDownloadedText("");
      std::shared_ptr<std::vector<IPAddress>> decoded;
      const bool ok = TryDecodeGoogleDNSRecord(body, decoded);
      last = decoded;
      if (ok) {
        Finish(decoded);
        return;
      }
    }
    if (--count <= 0) Finish(last);
  }

  void OnDeadline() {
    timerId = 0;
    if (success) return;
    Logger::LogWarning(Format("HttpDNSHander_GOOGLE: no answer for {0} within {1} ms", host, deadlineMillis));
    Finish(last);
    for (auto& weak : requests) {
      if (auto r = weak.lock()) r->Abort();
    }
  }
};

void HttpDNSHander_GOOGLE::SetDeploymentSettings(Settings settings) {
  std::lock_guard<std::mutex> lock(SS().mu);
  SS().settings = std::move(settings);
}

HttpDNSHander_GOOGLE::Settings HttpDNSHander_GOOGLE::DeploymentSettings() {
  std::lock_guard<std::mutex> lock(SS().mu);
  return SS().settings;
}

HttpDNSHander_GOOGLE::HttpDNSHander_GOOGLE() : settings_(DeploymentSettings()) {}

HttpDNSHander_GOOGLE::HttpDNSHander_GOOGLE(Settings settings) : settings_(std::move(settings)) {}

bool HttpDNSHander_GOOGLE::IsOwnHost(const std::string& host) const {
  const std::string h = text::ToLower(Unbracketed(host));
  if (!settings_.host.empty() && h == text::ToLower(Unbracketed(settings_.host))) return true;
  for (const std::string& e : settings_.address) {
    if (h == EndpointHost(e)) return true;
  }
  return false;
}

std::string HttpDNSHander_GOOGLE::RequestUrl(const std::string& endpoint, const std::string& host, const char* type) {
  return "https://" + endpoint + "/resolve?name=" + EscapeQueryValue(host) + "&type=" + type;
}

void HttpDNSHander_GOOGLE::ResolveIPAddress(const std::string& host, CallBack<IPAddressArray> callBack) {
  if (settings_.address.empty() || IsOwnHost(host)) {
    // The service's own name is left to the system resolver: resolving it through the service
    // would make the request to the named endpoint wait for this very lookup.
    callBack(nullptr);
    return;
  }
  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->callBack = std::move(callBack);
  lookup->deadlineMillis = settings_.deadlineMillis;
  std::vector<std::shared_ptr<HTTPRequest>> requests;
  for (std::size_t i = 0; i < settings_.address.size(); ++i) {
    const char* type = i < 2 ? "A" : "AAAA";
    try {
      auto request = HTTPRequest::Create(RequestUrl(settings_.address[i], host, type));
      if (!settings_.host.empty()) request->SetRequestHeader("Host", settings_.host);
      request->MaxBodyLength = static_cast<std::int64_t>(kMaxAnswerBytes);
      request->OnComplete = CallBack<HTTPRequest&>::Lambda([lookup](HTTPRequest& r) { lookup->OnComplete(r); });
      requests.push_back(std::move(request));
    } catch (const std::exception& e) {
      // An endpoint setting that makes no URL counts as a failed request.
      Logger::LogWarning(Format("HttpDNSHander_GOOGLE: endpoint {0} unusable: {1}", settings_.address[i], e.what()));
    }
  }
  lookup->count = static_cast<int>(requests.size());
  for (const auto& r : requests) lookup->requests.push_back(r);
  if (requests.empty()) {
    lookup->Finish(nullptr);
    return;
  }
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([lookup]() {
    if (lookup->success || lookup->deadlineMillis <= 0) return;
    lookup->timerId = TimerManager::AddTimer(static_cast<float>(lookup->deadlineMillis) / 1000.0f,
                                             CallBack<>::Bind(std::weak_ptr<Lookup>(lookup), &Lookup::OnDeadline),
                                             true, true, false);
  }));
  for (const auto& r : requests) r->Send();
}

bool HttpDNSHander_GOOGLE::TryDecodeGoogleDNSRecord(const std::string& data,
                                                    std::shared_ptr<std::vector<IPAddress>>& addresss) {
  addresss = nullptr;
  const nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  if (!j.is_object()) return false;
  const auto status = j.find("Status");
  if (status == j.end() || TextOf(*status) != "0") return false;
  const auto answer = j.find("Answer");
  if (answer == j.end() || !answer->is_array() || answer->empty()) return false;
  auto list = std::make_shared<std::vector<IPAddress>>();
  list->reserve(answer->size());
  for (const auto& record : *answer) {
    if (!record.is_object()) continue;
    const auto type = record.find("type");
    const auto value = record.find("data");
    if (type == record.end() || value == record.end()) continue;
    const auto typeText = TextOf(*type);
    if (typeText != "1" && typeText != "28") continue;
    const auto text = TextOf(*value);
    if (!text) continue;
    boost::system::error_code ec;
    IPAddress a = boost::asio::ip::make_address(*text, ec);
    if (!ec) list->push_back(a);
  }
  addresss = list;
  return !list->empty();
}

}  // namespace Core
