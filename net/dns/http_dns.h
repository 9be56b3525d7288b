// HttpDNS: asynchronous host resolution for the connections.
//
// GetHostAddresses answers from the one-second HttpDNSCache at once (on the caller's thread), or
// joins the lookup already running for that host, or starts one: the system resolver first, then,
// only when it found no address and a Handler is installed, the Handler. The two answers are never
// merged. Every lookup ends in exactly one OnResolveCompleted, which caches a non-null answer
// (empty included) and calls every waiter in the order they asked.
//
// Threads: answers arrive on the caller's thread (cache hit), the system resolver's completion
// thread, or whatever thread the Handler answers on. Waiters run while the waiter map's recursive
// lock is held: a waiter may call GetHostAddresses again on its own thread, but must not wait for
// another thread that calls it.
//
// Failure: a failed system lookup is logged and answers null; a Handler that answers null leaves
// the system's answer; a Handler that throws is logged as an error and the system's answer stands;
// a waiter that throws is logged as an error and the others still run.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/dns/http_dns_handler.h"
#include "net/dns/ip_address.h"

namespace Core {

class HttpDNS {
 public:
  HttpDNS() = delete;

  // One waiter: (the host as asked, the answer); the answer may be null or empty.
  using OnDNSCallBack = std::function<void(const std::string&, const IPAddressArray&)>;
  // The operating system's lookup: must call `done` exactly once, on any thread.
  using SystemResolver =
      std::function<void(const std::string& host, std::function<void(IPAddressArray)> done)>;

  static void GetHostAddresses(const std::string& hostNameOrAddress, OnDNSCallBack callBack);
  // Starts the system lookup of a host that has waiters.
  static void ResolveIPAddress(const std::string& hostNameOrAddress);
  static void OnSystemResolveCompleted(const std::string& hostNameOrAddress, IPAddressArray addresses);
  static void OnResolveCompleted(const std::string& hostNameOrAddress, IPAddressArray addresses);

  // The resolver asked when the system finds nothing; null (the default) switches it off.
  static std::shared_ptr<HttpDNSHandler> Handler();
  static void SetHandler(std::shared_ptr<HttpDNSHandler> handler);

  // Replaces the system lookup (tests); an empty function restores Boost.Asio's resolver.
  static void SetSystemResolverForTesting(SystemResolver resolver);
  // Hosts with a lookup running (tests and diagnostics).
  static std::size_t PendingLookups();
};

}  // namespace Core
