/*
 * Keeps resolved addresses per host in one process-wide map. Set stamps each entry with its expiry
 * and Get compares that with the same clock, both under one mutex. Nothing sweeps the map: an
 * expired entry stays until its host is read or set again, or Clear runs.
 */
#include "net/dns/http_dns_cache.h"

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace Core {
namespace {

struct CacheState {
  std::mutex mu;
  std::unordered_map<std::string, HttpDNSCache::ExpireCache> allIPAddresss;  // guarded by mu
  std::function<std::int64_t()> clock;                                       // guarded by mu
};

CacheState& S() {
  static CacheState* s = [] {
    auto* made = new CacheState();  // never destroyed: resolver threads may answer during exit
    made->allIPAddresss.reserve(4);
    return made;
  }();
  return *s;
}

std::int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The caller holds mu, which guards the clock. That mutex is not recursive, so a replacement clock
// must not call back into the cache.
std::int64_t NowLocked(CacheState& s) { return s.clock ? s.clock() : SteadyMillis(); }

}  // namespace

IPAddressArray HttpDNSCache::Get(const std::string& host) {
  CacheState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.allIPAddresss.find(host);
  if (it == s.allIPAddresss.end()) return nullptr;
  // The limit is inclusive: an entry stored at 5000 expires at 6000, is still returned at 6000 and
  // is erased by a read at 6001.
  if (it->second.exprieTime >= NowLocked(s)) return it->second.address;
  s.allIPAddresss.erase(it);
  return nullptr;
}

void HttpDNSCache::Set(const std::string& host, IPAddressArray addresses) {
  CacheState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!addresses) {
    s.allIPAddresss.erase(host);
    return;
  }
  s.allIPAddresss[host] = ExpireCache{NowLocked(s) + kLifetimeMillis, std::move(addresses)};
}

void HttpDNSCache::Clear() {
  CacheState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.allIPAddresss.clear();
}

void HttpDNSCache::SetClockForTesting(std::function<std::int64_t()> clock) {
  CacheState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.clock = std::move(clock);
}

std::int64_t HttpDNSCache::NowMillis() {
  CacheState& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  return NowLocked(s);
}

}  // namespace Core
