// HttpDNSCache: answers of host resolution kept for one second.
//
// Expiry is measured on a monotonic millisecond clock, so a change of the device's wall clock
// neither keeps an answer alive nor drops it early. Tests may replace the clock.
//
// Thread-safety: every operation may be called from any thread; mu_ (inside) guards the entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/dns/ip_address.h"

namespace Core {

class HttpDNSCache {
 public:
  HttpDNSCache() = delete;

  static constexpr std::int64_t kLifetimeMillis = 1000;

  struct ExpireCache {
    std::int64_t exprieTime = 0;  // clock milliseconds after which the entry is gone
    IPAddressArray address;
  };

  // A live entry's addresses (possibly empty), else null; an expired entry is removed.
  static IPAddressArray Get(const std::string& host);
  // Stores the addresses until now + 1000 ms, replacing any entry; null removes the entry.
  static void Set(const std::string& host, IPAddressArray addresses);
  // Forgets every entry.
  static void Clear();

  // The clock in milliseconds; an empty function restores the monotonic default.
  static void SetClockForTesting(std::function<std::int64_t()> clock);
  static std::int64_t NowMillis();
};

}  // namespace Core
