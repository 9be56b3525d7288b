/*
 * Maps each connection kind to a creator: Create builds TCP directly and looks other kinds up in a
 * locked table that Register fills.
 */
#include "net/socket/csocket_factory.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/errors.h"
#include "net/socket/csocket_tcp.h"

namespace Core {
namespace {

struct Creators {
  std::mutex mu;
  std::map<CSocketType, CSocketFactory::Creator> byType;  // guarded by mu
};

Creators& C() {
  // Built on first use, so a registration works whatever order static initialisers run in, and
  // never deleted, so it outlives static destruction.
  static Creators* c = new Creators();  // registrations run in static initialisers
  return *c;
}

}  // namespace

std::string ToString(CSocketType type) {
  switch (type) {
    case CSocketType::SOCKET_TCP: return "SOCKET_TCP";
    case CSocketType::SOCKET_KCP: return "SOCKET_KCP";
    case CSocketType::SOCKET_HTTP: return "SOCKET_HTTP";
    case CSocketType::SOCKET_WSS: return "SOCKET_WSS";
  }
  return std::to_string(static_cast<std::int32_t>(type));
}

std::shared_ptr<CSocket> CSocketFactory::Create(CSocketType type) {
  // Decided before the table is read, so a creator registered for SOCKET_TCP is not consulted.
  if (type == CSocketType::SOCKET_TCP) return std::make_shared<CSocketTCP>();
  Creator creator;
  {
    std::lock_guard<std::mutex> lock(C().mu);
    auto it = C().byType.find(type);
    // Copied out so that the creator runs without the lock and may itself use the factory.
    if (it != C().byType.end()) creator = it->second;
  }
  if (!creator) throw NotSupported("NotSupportedException:" + ToString(type));
  return creator();
}

bool CSocketFactory::Register(CSocketType type, Creator creator) {
  std::lock_guard<std::mutex> lock(C().mu);
  C().byType[type] = std::move(creator);
  return true;
}

}  // namespace Core
