// The address types of host resolution.
//
// IPAddressArray is an immutable, shared answer: null means "no answer" (the lookup failed), an
// empty array means "the name has no address". Answers are shared between every waiter of one
// lookup and the cache, so they are never changed after they are made.
#pragma once

#include <memory>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace Core {

using IPAddress = boost::asio::ip::address;
using IPAddressArray = std::shared_ptr<const std::vector<IPAddress>>;

}  // namespace Core
