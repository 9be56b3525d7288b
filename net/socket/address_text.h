// The text of a connection's address list as the log may show it: every URL entry is cut down to
// scheme://host:port/path, so a query (which may carry a login token), a fragment or user
// information in a "ws"/"wss" URL never reaches the log. Other entries (host names, IP literals)
// stay as they are. Pure function; any thread; never throws.
#pragma once

#include <string>

namespace Core {

std::string LogSafeAddress(const std::string& addressList);

}  // namespace Core
