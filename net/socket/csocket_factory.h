// CSocketFactory: makes a connection of a given kind.
//
// The TCP transport is built in; the other transports of the library register their creator once
// (from a static initialiser of their own file), so the factory depends on none of them.
//
// Failure: a value that is no CSocketType raises Core::NotSupported("NotSupportedException:" + the
// value's text: its name, or its number when it has none); so does a known kind whose transport
// is not part of this build.
// Thread-safety: Create and Register may be called from any thread (a lock guards the creators).
// Ownership: the caller owns the connection it gets and disposes it.
#pragma once

#include <functional>
#include <memory>

#include "net/socket/csocket.h"
#include "net/socket/csocket_type.h"

namespace Core {

class CSocketFactory {
 public:
  using Creator = std::function<std::shared_ptr<CSocket>()>;

  CSocketFactory() = default;

  static std::shared_ptr<CSocket> Create(CSocketType type);
  // Installs the creator of one kind, replacing any earlier one; answers true (for use in a
  // static initialiser).
  static bool Register(CSocketType type, Creator creator);
};

}  // namespace Core
