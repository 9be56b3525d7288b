// HttpDNSHander_GOOGLE: the DNS-over-HTTPS resolver that HttpDNS asks when the system resolver
// found no address. It sends one GET "https://" + endpoint + "/resolve?name=<host>&type=<A|AAAA>"
// to each of its five endpoints at once ("A" for the first two, "AAAA" for the others), each with
// the "Host" header naming the service, and answers the first reply that decodes to at least one
// address; when every request failed or did not decode, it answers what the last decode left
// (null or empty).
//
// The endpoints (two IPv4 addresses, two bracketed IPv6 addresses and the service's host name,
// each optionally with ":port") and the service's host name are a deployment setting
// (SetDeploymentSettings, or a Settings value given to the constructor).
//
// Two guards keep a lookup finite: the service's own host name (and any endpoint's host) is
// answered null at once, so that the request to the named endpoint, which resolves that name
// through HttpDNS, never comes back here and waits on itself; and a lookup that has no answer
// within Settings::deadlineMillis (real time) answers with what it has and aborts the requests
// still running. A request whose answer grows past kMaxAnswerBytes ends as failed (the client
// stops receiving it there).
//
// Threads: ResolveIPAddress may be called from any thread. The callback runs exactly once: on the
// main thread (the requests complete there), or at once on the caller's thread for a lookup that
// needs no request. The state of one lookup is touched by the main thread only; the deployment
// settings are guarded by a lock inside.
// Failure: nothing raises; bad answers (not JSON, wrong status, no usable record) count as
// failed requests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/dns/http_dns_handler.h"
#include "net/dns/ip_address.h"

namespace Core {

class HttpDNSHander_GOOGLE final : public HttpDNSHandler {
 public:
  static constexpr int kEndpointCount = 5;
  static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

  struct Settings {
    std::vector<std::string> address;  // the five endpoints, in the order above
    std::string host;                  // the service's host name, sent as "Host"
    int deadlineMillis = 10000;        // the most one lookup may take; 0 or less: no deadline
  };

  static void SetDeploymentSettings(Settings settings);
  static Settings DeploymentSettings();

  // With the deployment settings as they are now.
  HttpDNSHander_GOOGLE();
  explicit HttpDNSHander_GOOGLE(Settings settings);

  const std::vector<std::string>& address() const { return settings_.address; }

  void ResolveIPAddress(const std::string& hostNameOrAddress, CallBack<IPAddressArray> callBack) override;

  // Decodes one JSON answer: an object with "Status" 0 and a non-empty "Answer" array, whose
  // records of "type" 1 or 28 with an IP address as "data" are collected in order. Sets
  // `addresss` to null when the answer has no usable shape, else to the list (possibly empty);
  // answers whether the list has an address.
  static bool TryDecodeGoogleDNSRecord(const std::string& data, std::shared_ptr<std::vector<IPAddress>>& addresss);

  // "https://" + endpoint + "/resolve?name=" + the escaped host + "&type=" + type.
  static std::string RequestUrl(const std::string& endpoint, const std::string& host, const char* type);

 private:
  struct Lookup;
  bool IsOwnHost(const std::string& host) const;

  const Settings settings_;  // constant after construction
};

}  // namespace Core
