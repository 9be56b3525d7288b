/*
 * Shares connections among requests to the same scheme, host and port. PreConnection lends an idle
 * connection, opens one in a free slot or queues the caller; PutConnection passes a returned
 * connection to a waiter or makes it idle. A socket's IsReceiving flag doubles as the mark that it
 * is taken, so it is tested and set under the entry's lock. g_mu guards the map and each entry's
 * own mutex its slots and waiters; the two are not held together, and callbacks, connects and
 * disposals run with neither held.
 */
#include "net/http/http_connections.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "foundation/format.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "net/http/csocket_http.h"
#include "net/socket/csocket_factory.h"
#include "platform/app/app.h"

namespace Core {

namespace {

using Entry = HTTPConnectionInfomation;

std::mutex g_mu;
std::unordered_map<std::string, std::shared_ptr<Entry>> g_connections;  // guarded by g_mu
std::atomic<int> g_test_limit{0};

std::shared_ptr<Entry> FindEntry(const std::string& key, bool add) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_connections.empty()) g_connections.reserve(8);
  auto it = g_connections.find(key);
  if (it != g_connections.end()) return it->second;
  if (!add) return nullptr;
  int limit = g_test_limit.load();
  auto entry = std::make_shared<Entry>(limit > 0 ? limit : HTTPConnections::MAX_CONNECTION_PRE_DOMAIN());
  g_connections.emplace(key, entry);
  return entry;
}

// Keeps a std::exception thrown by a request's callback from unwinding into the pool or the socket
// thread that called it.
void Hand(const CallBack<CSocketPtr>& callBack, const CSocketPtr& socket) {
  try {
    callBack(socket);
  } catch (const std::exception& e) {
    Logger::LogError(e.what());
  }
}

// Clears what a request bound to the connection and makes it dispose itself on an error.
void MakeIdle(const std::shared_ptr<CSocketHTTP>& socket) {
  socket->OnThreadSocketConnected.Clear();
  socket->OnThreadSocketRecived.Clear();
  socket->OnThreadSocketRecivedInto.Clear();
  // The socket stores this callback itself, so a strong pointer here would be a cycle that keeps
  // it alive. Once disposed, its slot is refilled by a later PreConnection.
  std::weak_ptr<CSocketHTTP> weak = socket;
  socket->OnThreadSocketErrored = CSocket::ErroredCallBack::Lambda([weak](CSocket&, const std::string&) {
    if (auto s = weak.lock()) s->Dispose();
  });
  socket->IsReceiving(false);
}

}  // namespace

// Clamps to 2 through 4: one processor gives 2, three give 3, eight give 4.
int HTTPConnections::MaxConnectionsFor(int processors) { return std::min(4, std::max(2, processors)); }

int HTTPConnections::MAX_CONNECTION_PRE_DOMAIN() {
  static const int value = MaxConnectionsFor(platform::App::processorCount());
  return value;
}

void HTTPConnections::SetMaxConnectionPreDomainForTest(int limit) { g_test_limit.store(limit); }

std::string HTTPConnections::PoolKey(const Uri& uri) {
  return Format("{0}://{1}:{2}", uri.Scheme(), uri.DnsSafeHost(), uri.Port());
}

bool HTTPConnections::PreConnection(const Uri& uri, CallBack<CSocketPtr> callBack) {
  std::shared_ptr<Entry> entry = FindEntry(PoolKey(uri), true);
  std::shared_ptr<CSocketHTTP> lent;
  std::shared_ptr<CSocketHTTP> fresh;
  std::shared_ptr<CSocketHTTP> replaced;
  {
    std::lock_guard<std::mutex> lock(entry->mu);
    for (auto& slot : entry->Sockets) {
      const auto& s = slot;
      // A socket still connecting is not connected either, but its IsReceiving flag is set, which
      // keeps its slot from being taken for a dead one.
      if (!s || s->Disposed() || (!s->IsConnected() && !s->IsReceiving())) {
        replaced = std::move(slot);
        fresh = std::dynamic_pointer_cast<CSocketHTTP>(CSocketFactory::Create(CSocketType::SOCKET_HTTP));
        if (!fresh) fresh = CSocketHTTP::Create();
        fresh->Secure(uri.Scheme() == "https");
        // Reserved before the lock is released, so no other caller can replace or borrow it while
        // it connects.
        fresh->IsReceiving(true);
        slot = fresh;
        break;
      }
      if (!s->IsReceiving()) {  // connected and idle
        s->IsReceiving(true);
        lent = s;
        break;
      }
    }
    if (!lent && !fresh) {
      // Queued under the same lock PutConnection takes, so a connection given back meanwhile
      // cannot miss this waiter.
      entry->Waitings.push_back(std::move(callBack));
      return false;
    }
  }
  if (replaced) replaced->Dispose();
  if (lent) {
    // On the main thread the callback is moved to the thread pool; on other threads it runs right
    // here, so it may be finished before this method returns.
    if (ThreadHelper::IsMainThread()) {
      ThreadHelper::QueueOnThreadPool([callBack, lent]() { Hand(callBack, lent); });
    } else {
      Hand(callBack, lent);
    }
    return true;
  }
  std::weak_ptr<CSocketHTTP> weak = fresh;
  fresh->Connect(uri.DnsSafeHost(), uri.Port(), CallBack<bool>::Lambda([weak, callBack](bool ok) {
                   std::shared_ptr<CSocketHTTP> s = weak.lock();
                   // The pool's slot owns the socket, so it can be gone or disposed by Clear
                   // before the connect ends. The callback is still called, with null, so the
                   // request learns of the failure.
                   if (!ok || !s || s->Disposed()) {
                     if (s) s->Dispose();
                     Hand(callBack, nullptr);
                     return;
                   }
                   Hand(callBack, s);
                 }),
                 kConnectTimeoutMillis);
  return true;
}

void HTTPConnections::PutConnection(const Uri& uri, CSocketPtr socket) {
  std::shared_ptr<CSocketHTTP> http = std::dynamic_pointer_cast<CSocketHTTP>(socket);
  std::shared_ptr<Entry> entry = FindEntry(PoolKey(uri), false);
  if (!entry) {
    if (socket) socket->Dispose();
    return;
  }
  CallBack<CSocketPtr> waiter;
  CSocketPtr stray;
  {
    std::lock_guard<std::mutex> lock(entry->mu);
    bool pooled = http && std::find(entry->Sockets.begin(), entry->Sockets.end(), http) != entry->Sockets.end();
    if (socket && !pooled) {
      stray = std::move(socket);  // not one of this entry's (the pool was cleared meanwhile)
      http = nullptr;
    }
    // Takes the newest waiter first: with A, B and C queued, C is served. Empty callbacks are
    // discarded on the way.
    while (!entry->Waitings.empty() && waiter.IsEmpty()) {
      waiter = std::move(entry->Waitings.back());
      entry->Waitings.pop_back();
    }
    // Done under the same lock as the search for a waiter; otherwise a request could queue itself
    // in between and sit there beside an idle connection.
    if (waiter.IsEmpty() && http) MakeIdle(http);
  }
  if (stray) stray->Dispose();
  if (waiter.IsEmpty()) return;
  if (http) {
    Hand(waiter, http);
  } else {
    // Returning null, as after a failed connect, still moves a waiter on: it goes through
    // PreConnection again and is queued anew if every slot is taken.
    PreConnection(uri, std::move(waiter));
  }
}

void HTTPConnections::Clear() {
  std::vector<std::shared_ptr<Entry>> entries;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto& [key, entry] : g_connections) entries.push_back(entry);
    g_connections.clear();
  }
  // Lent connections are disposed along with idle ones, and waiters are dropped without being
  // called. Slots are emptied, not removed, so a caller still holding the entry finds the same
  // number of them.
  for (auto& entry : entries) {
    std::vector<std::shared_ptr<CSocketHTTP>> sockets;
    {
      std::lock_guard<std::mutex> lock(entry->mu);
      entry->Waitings.clear();
      for (auto& slot : entry->Sockets) {
        if (slot) sockets.push_back(std::move(slot));
        slot = nullptr;
      }
    }
    for (auto& s : sockets) s->Dispose();
  }
}

size_t HTTPConnections::KeyCount() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_connections.size();
}

// A snapshot that includes lent and disposed connections; asking about an unknown key does not
// create an entry.
std::vector<std::shared_ptr<CSocketHTTP>> HTTPConnections::ConnectionsOf(const Uri& uri) {
  std::vector<std::shared_ptr<CSocketHTTP>> out;
  std::shared_ptr<Entry> entry = FindEntry(PoolKey(uri), false);
  if (!entry) return out;
  std::lock_guard<std::mutex> lock(entry->mu);
  for (const auto& s : entry->Sockets)
    if (s) out.push_back(s);
  return out;
}

size_t HTTPConnections::WaiterCount(const Uri& uri) {
  std::shared_ptr<Entry> entry = FindEntry(PoolKey(uri), false);
  if (!entry) return 0;
  std::lock_guard<std::mutex> lock(entry->mu);
  return entry->Waitings.size();
}

}  // namespace Core
