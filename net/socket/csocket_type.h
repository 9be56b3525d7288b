// The kinds of game-server and HTTP connection that CSocketFactory makes.
// ToString never fails and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Core {

enum class CSocketType : std::int32_t {
  SOCKET_TCP = 1,
  SOCKET_KCP = 2,
  SOCKET_HTTP = 3,
  SOCKET_WSS = 4,
};

// The enumeration's text of a value: its name, or its number when it has none.
std::string ToString(CSocketType type);

}  // namespace Core
