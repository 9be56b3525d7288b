// Closing connections under load: a close that lingers for queued data holds no thread of the
// pool, queued data still leaves after Dispose, Shutdown ends the closes Dispose began, and no
// descriptor stays open; the peer stops reading so that every close lingers.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/dns/http_dns_cache.h"
#include "net/http/http_connections.h"
#include "net/http/uri.h"
#include "net/socket/csocket_factory.h"
#include "platform/base/time.h"
#include "platform/net/net_service.h"
#include "tests/support/net_peer.h"

namespace Core {
namespace {

using nettest::Bytes;
using nettest::PumpUntil;
using namespace std::chrono_literals;

// The descriptors this process has open.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// A peer on 127.0.0.1 that accepts connections and reads nothing until asked: with its small
// receive buffer, what a connection sends soon waits in the sender's queue.
class StalledPeer {
 public:
  StalledPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 2048;  // inherited by the accepted connections
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listen_, 512);
    socklen_t len = sizeof(a);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~StalledPeer() {
    CloseAccepted();
    ::close(listen_);
  }
  int port() const { return port_; }

  // Accepts until `count` connections are held; answers whether it got them in time.
  bool AcceptUntil(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (accepted_.size() < count) {
      pollfd p{listen_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > end) return false;
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept(listen_, nullptr, nullptr);
      if (c >= 0) accepted_.push_back(c);
    }
    return true;
  }
  const std::vector<int>& Accepted() const { return accepted_; }
  void CloseAccepted() {
    for (int fd : accepted_) ::close(fd);
    accepted_.clear();
  }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
};

// Bytes waiting to be read on a descriptor.
int Readable(int fd) {
  int n = 0;
  ::ioctl(fd, FIONREAD, &n);
  return n;
}

// Reads until the end of the stream; `clean` tells an orderly end from a reset or a time-out.
Bytes ReadToEnd(int fd, bool& clean) {
  Bytes all;
  std::uint8_t buf[4096];
  clean = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return all;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n == 0) {
      clean = true;
      return all;
    }
    if (n < 0) return all;
    all.insert(all.end(), buf, buf + n);
  }
}

class ClosingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Time::Reset();
    ThreadHelper::Init();
    HttpDNSCache::Clear();
  }
  void TearDown() override {
    for (auto& s : sockets_) s->Dispose();
    HTTPConnections::Clear();
    platform::NetService::Shutdown();
    ThreadHelper::Update();
    TimerManager::Dispose();
    HttpDNSCache::Clear();
  }

  // `count` connections to the peer, each with more queued than the peer's window takes.
  void OpenAndFill(StalledPeer& peer, int count) {
    auto connected = std::make_shared<std::atomic<int>>(0);
    const std::size_t first = sockets_.size();
    for (int i = 0; i < count; ++i) {
      auto s = CSocketFactory::Create(CSocketType::SOCKET_TCP);
      s->Connect("127.0.0.1", peer.port(), CallBack<bool>::Lambda([connected](bool ok) { *connected += ok; }), 0);
      sockets_.push_back(s);
    }
    ASSERT_TRUE(peer.AcceptUntil(peer.Accepted().size() + static_cast<std::size_t>(count)));
    ASSERT_TRUE(PumpUntil([&] { return *connected == count; }, 10000ms));
    for (std::size_t i = first; i < sockets_.size(); ++i) sockets_[i]->Send(sent_);
    PumpUntil([] { return false; }, 100ms);  // the writes reach the kernel
  }

  void DisposeAll() {
    for (auto& s : sockets_) s->Dispose();
    sockets_.clear();
  }
  // Disposes every connection and gives the closes time to reach the thread pool, so that work
  // queued next comes after them.
  void DisposeAllAndLetClosesStart() {
    DisposeAll();
    PumpUntil([] { return false; }, 100ms);
  }

  const Bytes sent_ = nettest::Frame(nettest::Pattern(60000, 3));
  std::vector<std::shared_ptr<CSocket>> sockets_;
};

TEST_F(ClosingTest, LingeringClosesLeaveThePoolFreeAndEndWithinTheLinger) {
  StalledPeer peer;
  // A first connection opens what the service keeps while it runs (its reactor's descriptors).
  OpenAndFill(peer, 1);
  DisposeAll();
  ASSERT_TRUE(PumpUntil([] { return platform::NetService::PendingCloses() == 0; }, 5000ms));
  peer.CloseAccepted();
  const int before = OpenDescriptors();
  OpenAndFill(peer, 100);
  DisposeAllAndLetClosesStart();

  // Work queued behind the closes runs while they linger.
  std::atomic<int> pendingWhenRun{-1};
  ThreadHelper::QueueOnThreadPool([&] { pendingWhenRun = platform::NetService::PendingCloses(); });
  ASSERT_TRUE(PumpUntil([&] { return pendingWhenRun >= 0; }, 5000ms));
  EXPECT_GT(pendingWhenRun, 50);

  // The peer never reads: each close ends when its linger has passed.
  ASSERT_TRUE(PumpUntil([] { return platform::NetService::PendingCloses() == 0; }, 5000ms));
  EXPECT_EQ(OpenDescriptors(), before + 100);  // the peer's ends alone
  peer.CloseAccepted();
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ClosingTest, AMainThreadRequestGetsItsIdleConnectionWhileConnectionsClose) {
  // What one hand-over delivered; written before `done` is set, read after.
  struct Lent {
    std::atomic<bool> done{false};
    CSocketPtr socket;
    int pendingCloses = -1;
    bool onPool = false;
    CallBack<CSocketPtr> Into(const std::shared_ptr<Lent>& self) {
      return CallBack<CSocketPtr>::Lambda([self](CSocketPtr s) {
        self->socket = s;
        self->pendingCloses = platform::NetService::PendingCloses();
        self->onPool = platform::NetService::OnPoolThread();
        self->done = true;
      });
    }
  };

  nettest::Peer server;
  const Uri uri("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  auto first = std::make_shared<Lent>();
  HTTPConnections::PreConnection(uri, first->Into(first));
  auto conn = server.Accept();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(PumpUntil([&] { return first->done.load(); }));
  ASSERT_TRUE(first->socket);
  HTTPConnections::PutConnection(uri, first->socket);  // idle in the pool

  StalledPeer peer;
  OpenAndFill(peer, 100);
  DisposeAllAndLetClosesStart();

  auto lent = std::make_shared<Lent>();
  ASSERT_TRUE(ThreadHelper::IsMainThread());
  EXPECT_TRUE(HTTPConnections::PreConnection(uri, lent->Into(lent)));
  ASSERT_TRUE(PumpUntil([&] { return lent->done.load(); }, 5000ms));
  EXPECT_EQ(lent->socket, first->socket);
  EXPECT_TRUE(lent->onPool);
  EXPECT_GT(lent->pendingCloses, 50);  // handed over while the closes still linger
}

TEST_F(ClosingTest, QueuedDataStillLeavesAfterDisposeAndTheStreamEndsCleanly) {
  StalledPeer peer;
  OpenAndFill(peer, 1);
  const int fd = peer.Accepted().front();
  const int buffered = Readable(fd);
  DisposeAll();
  PumpUntil([] { return false; }, 300ms);  // the peer is still not reading

  bool clean = false;
  const Bytes got = ReadToEnd(fd, clean);
  EXPECT_TRUE(clean);
  EXPECT_GT(static_cast<int>(got.size()), buffered);  // more than had arrived before Dispose
  ASSERT_LE(got.size(), sent_.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), sent_.begin()));
  ASSERT_TRUE(PumpUntil([] { return platform::NetService::PendingCloses() == 0; }, 5000ms));
}

TEST_F(ClosingTest, ShutdownRightAfterDisposeEndsEveryClose) {
  StalledPeer peer;
  platform::NetService::Shutdown();  // nothing of the service open in either figure
  const int before = OpenDescriptors();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    OpenAndFill(peer, 200);
    DisposeAll();
    platform::NetService::Shutdown();
    EXPECT_EQ(platform::NetService::PendingCloses(), 0);
    peer.CloseAccepted();
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace
}  // namespace Core
