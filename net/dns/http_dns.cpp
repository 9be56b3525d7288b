/*
 * Resolves host names asynchronously and lets callers that ask for the same host share one running
 * lookup. Control runs from GetHostAddresses through ResolveIPAddress and
 * OnSystemResolveCompleted, with a detour to the handler if needed, to OnResolveCompleted. A
 * host's key in allCallBacks marks its lookup as running: it goes in before the lookup starts and
 * comes out just before the waiters are called. The handler and the replacement resolver have
 * their own mutex and are copied out, so neither is called with settingsMu held.
 */
#include "net/dns/http_dns.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "net/dns/http_dns_cache.h"
#include "platform/net/net_service.h"

namespace Core {
namespace {

struct DnsState {
  // Waiters run under this lock and may ask again on their own thread: hence recursive.
  std::recursive_mutex mapMu;
  std::unordered_map<std::string, std::vector<HttpDNS::OnDNSCallBack>> allCallBacks;  // guarded by mapMu

  std::mutex settingsMu;
  std::shared_ptr<HttpDNSHandler> handler;  // guarded by settingsMu
  HttpDNS::SystemResolver resolver;         // guarded by settingsMu
};

DnsState& S() {
  static DnsState* s = [] {
    auto* made = new DnsState();  // never destroyed: resolver threads may answer during exit
    made->allCallBacks.reserve(4);
    return made;
  }();
  return *s;
}

// Boost.Asio's resolver: getaddrinfo on the resolver's own thread, completed on a socket
// completion thread. Addresses come back once each, in the resolver's order.
void AsioResolve(const std::string& host, std::function<void(IPAddressArray)> done) {
  auto resolver = std::make_shared<boost::asio::ip::tcp::resolver>(platform::NetService::IoContext());
  // The completion captures the resolver because destroying it would cancel the pending lookup.
  resolver->async_resolve(
      host, std::string(),
      [resolver, done = std::move(done)](const boost::system::error_code& ec,
                                         boost::asio::ip::tcp::resolver::results_type results) {
        if (ec) {
          Logger::Log(ec.message());
          done(nullptr);
          return;
        }
        auto list = std::make_shared<std::vector<IPAddress>>();
        for (const auto& entry : results) {
          IPAddress a = entry.endpoint().address();
          bool seen = false;
          // A linear scan keeps first appearances in order: answers A, B, A become A, B.
          for (const auto& b : *list) seen = seen || b == a;
          if (!seen) list->push_back(a);
        }
        done(std::move(list));
      });
}

}  // namespace

void HttpDNS::GetHostAddresses(const std::string& host, OnDNSCallBack callBack) {
  if (IPAddressArray cached = HttpDNSCache::Get(host)) {
    if (callBack) callBack(host, cached);
    return;
  }
  DnsState& s = S();
  {
    std::lock_guard<std::recursive_mutex> lock(s.mapMu);
    auto it = s.allCallBacks.find(host);
    // An existing key means a lookup is under way, so the callback just joins its waiters.
    if (it != s.allCallBacks.end()) {
      it->second.push_back(std::move(callBack));
      return;
    }
    std::vector<OnDNSCallBack> waiters;
    waiters.reserve(2);
    waiters.push_back(std::move(callBack));
    s.allCallBacks.emplace(host, std::move(waiters));
  }
  // Runs after the entry is in place, since a resolver may answer before it returns, and outside
  // the lock, so starting a lookup does not hold up other hosts.
  ResolveIPAddress(host);
}

void HttpDNS::ResolveIPAddress(const std::string& host) {
  SystemResolver resolver;
  {
    std::lock_guard<std::mutex> lock(S().settingsMu);
    resolver = S().resolver;
  }
  auto done = [host](IPAddressArray addresses) { OnSystemResolveCompleted(host, std::move(addresses)); };
  try {
    if (resolver) {
      resolver(host, std::move(done));
    } else {
      AsioResolve(host, std::move(done));
    }
  } catch (...) {
    // A lookup that cannot start still ends, so its waiters are answered.
    Logger::Log(CurrentExceptionText());
    OnSystemResolveCompleted(host, nullptr);
  }
}

void HttpDNS::OnSystemResolveCompleted(const std::string& host, IPAddressArray addresses) {
  std::shared_ptr<HttpDNSHandler> handler = Handler();
  // An empty list counts as no answer when a handler is installed; without one, null or empty goes
  // to the waiters as it is.
  if (!handler || (addresses && !addresses->empty())) {
    OnResolveCompleted(host, std::move(addresses));
    return;
  }
  try {
    handler->ResolveIPAddress(host, CallBack<IPAddressArray>::Lambda(
                                        [host, addresses](IPAddressArray list) {
                                          // Only the pointer is tested, so an empty list from the
                                          // handler still replaces the system's answer.
                                          OnResolveCompleted(host, list ? list : addresses);
                                        }));
  } catch (...) {
    // Without this the host's waiters would wait for ever and block later lookups of the host.
    Logger::LogError(CurrentExceptionText());
    OnResolveCompleted(host, std::move(addresses));
  }
}

void HttpDNS::OnResolveCompleted(const std::string& host, IPAddressArray addresses) {
  // Cached before the key is erased, so a caller arriving after the erase finds the answer instead
  // of starting another lookup. Null is not cached.
  if (addresses) HttpDNSCache::Set(host, addresses);
  DnsState& s = S();
  std::lock_guard<std::recursive_mutex> lock(s.mapMu);
  auto it = s.allCallBacks.find(host);
  if (it == s.allCallBacks.end()) return;
  // The waiters are taken out and the key erased before any of them runs. A waiter that asks for
  // this host again would otherwise append to the vector being walked and never be answered.
  std::vector<OnDNSCallBack> waiters = std::move(it->second);
  s.allCallBacks.erase(it);
  for (auto& waiter : waiters) {
    try {
      if (waiter) waiter(host, addresses);
    } catch (...) {
      Logger::LogError(CurrentExceptionText());
    }
  }
}

// The returned shared pointer keeps the handler alive during a call even if SetHandler replaces it
// meanwhile.
std::shared_ptr<HttpDNSHandler> HttpDNS::Handler() {
  std::lock_guard<std::mutex> lock(S().settingsMu);
  return S().handler;
}

void HttpDNS::SetHandler(std::shared_ptr<HttpDNSHandler> handler) {
  std::lock_guard<std::mutex> lock(S().settingsMu);
  S().handler = std::move(handler);
}

void HttpDNS::SetSystemResolverForTesting(SystemResolver resolver) {
  std::lock_guard<std::mutex> lock(S().settingsMu);
  S().resolver = std::move(resolver);
}

// Counts hosts, not waiters: three callers waiting for one host give 1.
std::size_t HttpDNS::PendingLookups() {
  std::lock_guard<std::recursive_mutex> lock(S().mapMu);
  return S().allCallBacks.size();
}

}  // namespace Core
