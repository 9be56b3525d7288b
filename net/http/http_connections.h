// HTTPConnections: the process-wide keep-alive pool of HTTP connections, per key
// "{0}://{1}:{2}" (scheme, host without IPv6 brackets, port), with at most
// MAX_CONNECTION_PRE_DOMAIN connections per key and a list of waiting requests.
//
// PreConnection lends an idle connection (the callback runs on the thread pool when the caller is
// the main thread, else at once on the caller's thread), or takes a free or dead slot and
// connects a new CSocketHTTP to the URI's host and port with a 10 s time-out (the callback then
// runs on the thread that finished connecting, with null when every address failed), or queues
// the callback as a waiter and answers false. PutConnection hands a connection back: to the
// newest waiter at once on the calling thread, else into its slot as idle; with null it only
// makes the newest waiter try PreConnection again. Clear disposes every pooled connection and
// drops the waiters without an answer (shutdown).
//
// Ownership: the pool owns the connections in its slots; a request borrows one and gives it back
// with PutConnection, or disposes it (and then calls PutConnection with null).
// Thread-safety: every operation may be called from any thread. g_mu guards the key map, each
// entry's mu_ guards its slots and its waiters; callbacks never run under either lock.
// Failure: connect failures reach the callback as null; nothing here throws at the caller.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/callback.h"
#include "net/http/uri.h"
#include "net/socket/csocket.h"

namespace Core {

class CSocketHTTP;

class HTTPConnectionInfomation {
 public:
  explicit HTTPConnectionInfomation(int slots) : Sockets(static_cast<size_t>(slots)) { Waitings.reserve(2); }

  std::mutex mu;
  std::vector<std::shared_ptr<CSocketHTTP>> Sockets;   // guarded by mu; slots may be null
  std::vector<CallBack<CSocketPtr>> Waitings;          // guarded by mu; newest last
};

class HTTPConnections {
 public:
  HTTPConnections() = delete;

  static constexpr int kConnectTimeoutMillis = 10000;

  // min(4, max(2, processor count)), read once on first use.
  static int MAX_CONNECTION_PRE_DOMAIN();
  static int MaxConnectionsFor(int processors);

  static std::string PoolKey(const Uri& uri);

  static bool PreConnection(const Uri& uri, CallBack<CSocketPtr> callBack);
  static void PutConnection(const Uri& uri, CSocketPtr socket);
  static void Clear();

  // Tests and diagnostics: the number of keys, and the connections of one key that are set.
  static size_t KeyCount();
  static std::vector<std::shared_ptr<CSocketHTTP>> ConnectionsOf(const Uri& uri);
  static size_t WaiterCount(const Uri& uri);
  // Tests: the limit used by entries made after this call (0: back to the processor count).
  static void SetMaxConnectionPreDomainForTest(int limit);
};

}  // namespace Core
