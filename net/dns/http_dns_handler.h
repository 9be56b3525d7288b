// HttpDNSHandler: a replaceable resolver that HttpDNS asks only when the system resolver found
// nothing (the DNS-over-HTTPS resolver is one).
//
// Contract: ResolveIPAddress must call `callBack` exactly once, on any thread, with the addresses
// found, or with null or an empty array. It must not call it while holding a lock that a
// HttpDNS caller could need.
#pragma once

#include <string>

#include "foundation/callback.h"
#include "net/dns/ip_address.h"

namespace Core {

class HttpDNSHandler {
 public:
  virtual ~HttpDNSHandler() = default;
  virtual void ResolveIPAddress(const std::string& hostNameOrAddress,
                                CallBack<IPAddressArray> callBack) = 0;
};

}  // namespace Core
