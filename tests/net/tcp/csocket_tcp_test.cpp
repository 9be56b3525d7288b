// TCP connections against a scripted peer: framing, order, bad prefixes, closes, fail-over, timeouts.
#include "net/socket/csocket_tcp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/errors.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/dns/http_dns.h"
#include "net/dns/http_dns_cache.h"
#include "net/socket/csocket_factory.h"
#include "platform/net/net_service.h"
#include "platform/base/time.h"
#include "tests/support/net_peer.h"
#include "tests/support/socket_events.h"

namespace Core {
namespace {

using nettest::Bytes;
using nettest::ConnectInto;
using nettest::Events;
using nettest::Frame;
using nettest::PumpOnce;
using nettest::PumpUntil;
using namespace std::chrono_literals;

class CSocketTCPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Time::Reset();
    ThreadHelper::Init();
    HttpDNSCache::Clear();
    mainThread_ = std::this_thread::get_id();
  }
  void TearDown() override {
    for (auto& s : sockets_) s->Dispose();
    // The closes run on the completion threads and the pool; let them finish before stopping.
    PumpUntil([] { return false; }, 50ms);
    platform::NetService::Shutdown();
    ThreadHelper::Update();
    TimerManager::Dispose();
    HttpDNS::SetSystemResolverForTesting(nullptr);
    HttpDNSCache::Clear();
  }

  std::shared_ptr<CSocket> NewSocket(Events& ev) {
    auto s = CSocketFactory::Create(CSocketType::SOCKET_TCP);
    nettest::RecordInto(*s, ev);
    sockets_.push_back(s);
    return s;
  }

  // Connects `s` to the peer and accepts its connection.
  std::unique_ptr<nettest::PeerConn> ConnectTo(const std::shared_ptr<CSocket>& s, Events& ev,
                                               nettest::Peer& peer, const std::string& address = "127.0.0.1") {
    s->Connect(address, peer.port(), ConnectInto(ev), 0);
    auto conn = peer.Accept();
    EXPECT_NE(conn, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
    return conn;
  }

  std::thread::id mainThread_;
  std::deque<Events> events_;  // outlive the sockets that report into them
  std::vector<std::shared_ptr<CSocket>> sockets_;
};

TEST_F(CSocketTCPTest, FramesArriveWholeHoweverTheBytesAreCut) {
  struct Case {
    const char* name;
    std::vector<Bytes> payloads;
    bool dribble;   // one byte per segment
    bool oneWrite;  // every frame in one segment
  } cases[] = {
      {"short", {nettest::Pattern(5)}, false, false},
      {"two-byte prefix", {nettest::Pattern(128)}, false, false},
      {"dribbled", {nettest::Pattern(5), nettest::Pattern(130, 7)}, true, false},
      {"many in one segment", {nettest::Pattern(1), nettest::Pattern(300, 3), nettest::Pattern(2, 9),
                               nettest::Pattern(40000, 5)}, false, true},
      {"largest accepted", {nettest::Pattern(8388607, 11)}, false, false},
      // More than one read-ahead buffer in one write: frames straddle its end, and a body larger
      // than the buffer follows bytes still buffered.
      {"past the read-ahead", {nettest::Pattern(70000, 2), nettest::Pattern(3, 4), nettest::Pattern(200000, 6),
                               nettest::Pattern(1, 8), nettest::Pattern(131072, 10), nettest::Pattern(127, 12)},
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::Peer peer;
    Events& ev = events_.emplace_back();
    auto s = NewSocket(ev);
    auto conn = ConnectTo(s, ev, peer);
    ASSERT_TRUE(conn);
    Bytes all;
    for (const auto& p : c.payloads) {
      Bytes f = Frame(p);
      if (c.oneWrite) {
        all.insert(all.end(), f.begin(), f.end());
      } else if (c.dribble) {
        conn->WriteDribble(f);
      } else {
        conn->Write(f);
      }
    }
    if (c.oneWrite) conn->Write(all);
    ASSERT_TRUE(PumpUntil([&] { return ev.MessageCount() == c.payloads.size(); }, 20000ms));
    std::lock_guard<std::mutex> l(ev.mu);
    for (std::size_t i = 0; i < c.payloads.size(); ++i) {
      EXPECT_EQ(ev.messages[i].size(), c.payloads[i].size());
      EXPECT_TRUE(ev.messages[i] == c.payloads[i]) << "message " << i;
      EXPECT_NE(ev.messageThreads[i], mainThread_);
    }
    EXPECT_TRUE(ev.errors.empty());
    EXPECT_EQ(ev.connectThreads[0], mainThread_);
  }
}

TEST_F(CSocketTCPTest, SendsArriveInOrderAndEchoesComeBack) {
  nettest::Peer peer;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  auto conn = ConnectTo(s, ev, peer);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(s->IsConnected());
  constexpr int kCount = 500;
  for (int i = 0; i < kCount; ++i) {
    Bytes f = Frame(nettest::Pattern(static_cast<std::size_t>(1 + i * 7), static_cast<std::uint8_t>(i)));
    Bytes framed(3, 0xEE);  // a slice of a bigger buffer
    framed.insert(framed.end(), f.begin(), f.end());
    s->Send(framed, 3, static_cast<int>(f.size()));
  }
  for (int i = 0; i < kCount; ++i) {
    auto payload = conn->ReadFrame();
    ASSERT_TRUE(payload) << i;
    ASSERT_EQ(*payload, nettest::Pattern(static_cast<std::size_t>(1 + i * 7), static_cast<std::uint8_t>(i))) << i;
    if (i % 100 == 0) conn->Write(Frame(*payload));
  }
  ASSERT_TRUE(PumpUntil([&] { return ev.MessageCount() == 5; }));
  EXPECT_THROW(s->Send(Bytes{1, 2}, 1, 2), ArgumentError);
}

// Sends made in answer to frames that arrive while a large write is still queued (the peer
// drains slowly) keep their place behind the queued bytes; once all has left and an answer has
// come back, they go out in order again.
TEST_F(CSocketTCPTest, SendsInAnswerToFramesQueueBehindAWaitingWrite) {
  nettest::Peer peer;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  auto conn = ConnectTo(s, ev, peer);
  ASSERT_TRUE(conn);
  constexpr int kBefore = 200;  // 800 KiB: more than both kernel buffers hold
  constexpr int kAfter = 20;
  auto payload = [](int i) { return nettest::Pattern(4096, static_cast<std::uint8_t>(i)); };
  for (int i = 0; i < kBefore; ++i) s->Send(Frame(payload(i)));
  std::vector<Bytes> got;
  std::thread reader([&] {  // drains slowly, so the kernel keeps having room for a while
    for (int i = 0; i < kBefore + kAfter; ++i) {
      auto frame = conn->ReadFrame();
      if (!frame) return;
      got.push_back(std::move(*frame));
      if (i < kBefore / 2) std::this_thread::sleep_for(100us);
    }
  });
  bool answered = true;
  for (int i = kBefore; i < kBefore + kAfter && answered; ++i) {
    conn->Write(Frame(Bytes{42}));
    answered = PumpUntil([&] { return ev.MessageCount() == static_cast<std::size_t>(i - kBefore + 1); });
    s->Send(Frame(payload(i)));
  }
  reader.join();
  ASSERT_TRUE(answered);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kBefore + kAfter));
  for (int i = 0; i < kBefore + kAfter; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], payload(i)) << i;
  // Once everything has left and an answer has come back, sends go straight out again, in order.
  conn->Write(Frame(Bytes{43}));
  ASSERT_TRUE(PumpUntil([&] { return ev.MessageCount() == kAfter + 1; }));
  for (int i = 0; i < 3; ++i) s->Send(Frame(payload(500 + i)));
  for (int i = 0; i < 3; ++i) {
    auto frame = conn->ReadFrame();
    ASSERT_TRUE(frame) << i;
    ASSERT_EQ(*frame, payload(500 + i)) << i;
  }
}

// Bursts and single messages in turn: after a burst, the next burst is handed over from its first
// send, after a single message the next one goes straight out. Every switch between the two
// keeps the order and the bytes, also while a burst larger than the kernel's buffers still waits
// to leave (the peer reads on its own, so sends of the next step find it queued).
TEST_F(CSocketTCPTest, BurstsAndSingleMessagesKeepTheirOrderAcrossEverySwitch) {
  nettest::Peer peer;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  auto conn = ConnectTo(s, ev, peer);
  ASSERT_TRUE(conn);
  struct Step {
    int sends;
    std::size_t size;
    bool answered;  // the peer answers before the next step (the socket may go idle)
  } steps[] = {{1, 10, true}, {16, 9000, false}, {1, 10, false}, {16, 64, true}, {1, 10, true},
               {1, 10, true},  {3, 9000, false}, {1, 10, true},  {2, 5, true},   {16, 9000, false},
               {1, 10, true},  {5, 300, true},   {1, 10, true}};
  std::vector<Bytes> sent;
  for (const Step& step : steps)
    for (int i = 0; i < step.sends; ++i)
      sent.push_back(nettest::Pattern(step.size + static_cast<std::size_t>(i), static_cast<std::uint8_t>(sent.size())));
  std::vector<Bytes> got;
  std::thread reader([&] {
    for (std::size_t i = 0; i < sent.size(); ++i) {
      auto frame = conn->ReadFrame();
      if (!frame) return;
      got.push_back(std::move(*frame));
    }
  });
  std::size_t next = 0;
  std::size_t answers = 0;
  for (const Step& step : steps) {
    for (int i = 0; i < step.sends; ++i) s->Send(Frame(sent[next++]));
    if (!step.answered) continue;
    conn->Write(Frame(Bytes{static_cast<std::uint8_t>(answers)}));
    ++answers;
    ASSERT_TRUE(PumpUntil([&] { return ev.MessageCount() == answers; }));
  }
  reader.join();
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(got[i], sent[i]) << i;
  EXPECT_TRUE(ev.errors.empty());
}

// Large frames both ways at once: the writes wait for room while echoes arrive (the rest of a
// write then leaves from the receive's completion), and the send buffers are reused for frames of
// other sizes; every byte must come back in order.
TEST_F(CSocketTCPTest, LargeFramesEchoedWhileTheWriteWaitsForRoomKeepEveryByte) {
  nettest::Peer peer;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  auto conn = ConnectTo(s, ev, peer);
  ASSERT_TRUE(conn);
  // Sizes around the kept buffers' limit (128 KiB) and far below it, so buffers of every kind
  // are reused for the next burst.
  const std::size_t sizes[] = {70000, 100, 140000, 3000, 65536, 1, 131072, 20000};
  constexpr int kBursts = 6;
  std::vector<Bytes> sent;
  for (int b = 0; b < kBursts; ++b)
    for (std::size_t i = 0; i < std::size(sizes); ++i)
      sent.push_back(nettest::Pattern(sizes[(i + static_cast<std::size_t>(b)) % std::size(sizes)],
                                      static_cast<std::uint8_t>(sent.size())));
  std::thread echo([&] {
    for (std::size_t i = 0; i < sent.size(); ++i) {
      auto frame = conn->ReadFrame();
      if (!frame) return;
      conn->Write(Frame(*frame));
    }
  });
  std::size_t next = 0;
  for (int b = 0; b < kBursts; ++b) {
    for (std::size_t i = 0; i < std::size(sizes); ++i, ++next) s->Send(Frame(sent[next]));
    // The next burst goes out while this one is still being echoed.
    PumpUntil([&] { return ev.MessageCount() >= next - std::size(sizes) / 2; }, 5s);
  }
  const bool all = PumpUntil([&] { return ev.MessageCount() == sent.size(); }, 10s);
  echo.join();
  ASSERT_TRUE(all) << ev.MessageCount();
  std::lock_guard<std::mutex> l(ev.mu);
  for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(ev.messages[i], sent[i]) << i;
  EXPECT_TRUE(ev.errors.empty());
}

TEST_F(CSocketTCPTest, BadLengthPrefixes) {
  struct Case {
    const char* name;
    Bytes wire;
    bool socketError;  // else: closed without any callback
    const char* log;
  } cases[] = {
      {"zero", {0x00}, true, "Err:NoData"},
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, "Err:NoData"},
      // A hostile run of continuation bytes ends at the varint limit instead of growing the buffer.
      {"endless prefix", Bytes(10, 0x80), true, "malformedVarint"},
      {"8 MiB", {0x80, 0x80, 0x80, 0x04}, false,
       "OnThreadReciveResoult recvLen too large:8388608 Closeing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::LogCapture log;
    nettest::Peer peer;
    Events& ev = events_.emplace_back();
    auto s = NewSocket(ev);
    auto conn = ConnectTo(s, ev, peer);
    ASSERT_TRUE(conn);
    conn->Write(c.wire);
    ASSERT_TRUE(PumpUntil([&] { return !s->IsConnected(); })) << log.Dump();
    EXPECT_TRUE(conn->WaitClosed()) << log.Dump();
    if (c.socketError) {
      ASSERT_TRUE(PumpUntil([&] { return ev.ErrorCount() == 1; })) << log.Dump();
      std::lock_guard<std::mutex> l(ev.mu);
      EXPECT_EQ(ev.errors[0], "SocketError");
      EXPECT_EQ(ev.errorThreads[0], mainThread_);
      EXPECT_TRUE(log.Has('W', "CSocketTCP OnThreadSocketError 127.0.0.1:" + std::to_string(peer.port())));
    } else {
      PumpUntil([] { return false; }, 50ms);
      EXPECT_EQ(ev.ErrorCount(), 0u);
      EXPECT_TRUE(log.Has('E', c.log));
      // The game learns it at its next send, at once on its own thread.
      s->Send(Frame({1}));
      std::lock_guard<std::mutex> l(ev.mu);
      ASSERT_EQ(ev.errors.size(), 1u);
      EXPECT_EQ(ev.errors[0], "NotConnected");
    }
    EXPECT_TRUE(log.Has('E', c.log) || log.Has('W', c.log)) << log.Dump();
    EXPECT_EQ(ev.MessageCount(), 0u);
  }
}

TEST_F(CSocketTCPTest, PeerClosingMidMessageIsASocketError) {
  nettest::LogCapture log;
  nettest::Peer peer;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  auto conn = ConnectTo(s, ev, peer);
  ASSERT_TRUE(conn);
  Bytes half = Frame(nettest::Pattern(100));
  half.resize(40);
  conn->Write(half);
  ASSERT_TRUE(PumpUntil([&] { return s->IsReceiving(); }));
  conn->Close();
  ASSERT_TRUE(PumpUntil([&] { return ev.ErrorCount() == 1; }));
  EXPECT_EQ(ev.errors[0], "SocketError");
  EXPECT_EQ(ev.MessageCount(), 0u);
  EXPECT_TRUE(log.Has('W', "Err:NotConnected"));
  EXPECT_FALSE(s->IsConnected());
  EXPECT_THROW(s->IsReceiving(true), NotSupported);
}

TEST_F(CSocketTCPTest, AThrowingReceiverIsReportedOnItsThreadAndReceivingGoesOn) {
  nettest::Peer peer;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  std::atomic<int> calls{0};
  s->OnThreadSocketRecived = CSocket::RecivedCallBack::Lambda([&](CSocketStream& stream) {
    if (calls++ == 0) throw std::runtime_error("bad message");
    std::lock_guard<std::mutex> l(ev.mu);
    ev.messages.emplace_back(stream.GetBuffer(), stream.GetBuffer() + stream.Length());
  });
  auto conn = ConnectTo(s, ev, peer);
  ASSERT_TRUE(conn);
  conn->Write(Frame({1}));
  conn->Write(Frame({2, 3}));
  ASSERT_TRUE(PumpUntil([&] { return ev.MessageCount() == 1; }));
  std::lock_guard<std::mutex> l(ev.mu);
  ASSERT_EQ(ev.errors.size(), 1u);
  EXPECT_EQ(ev.errors[0], "bad message");
  EXPECT_NE(ev.errorThreads[0], mainThread_);
  EXPECT_EQ(ev.messages[0], (Bytes{2, 3}));
}

TEST_F(CSocketTCPTest, SendOnAClosedConnectionReportsAtOnceOnTheSendersThread) {
  nettest::LogCapture log;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  std::thread sender([&] { s->Send(Frame({1, 2, 3})); });
  const std::thread::id senderId = sender.get_id();
  sender.join();
  std::lock_guard<std::mutex> l(ev.mu);
  ASSERT_EQ(ev.errors.size(), 1u);
  EXPECT_EQ(ev.errors[0], "NotConnected");
  EXPECT_EQ(ev.errorThreads[0], senderId);
  EXPECT_TRUE(log.Has('E', "Assert failed:Send::Socket is not connected."));
}

TEST_F(CSocketTCPTest, FailOverWalksTheAddressList) {
  nettest::LogCapture log;
  nettest::Peer good("127.0.0.1");
  const int port = good.port();
  {
    // Refused first address, good second one.
    Events& ev = events_.emplace_back();
    auto s = NewSocket(ev);
    s->Connect("127.0.0.2,127.0.0.1", port, ConnectInto(ev), 0);
    auto conn = good.Accept();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
    EXPECT_TRUE(ev.connects[0]);
    EXPECT_EQ(ev.connectThreads[0], mainThread_);
    EXPECT_EQ(s->GetRemoteIPAddress(), "127.0.0.1");
    EXPECT_EQ(s->Address(), "127.0.0.2,127.0.0.1");
    EXPECT_TRUE(log.Has('I', "CSocketTCP Connected:127.0.0.1:" + std::to_string(port) + " ."));
  }
  {
    // An IPv6 literal with nothing listening on it (or no IPv6 at all) counts as refused.
    Events& ev = events_.emplace_back();
    auto s = NewSocket(ev);
    s->Connect("::1,127.0.0.1", port, ConnectInto(ev), 0);
    auto conn = good.Accept();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
    EXPECT_TRUE(ev.connects[0]);
    EXPECT_EQ(s->GetRemoteIPAddress(), "127.0.0.1");
  }
  {
    // Every address refused: false once, with the warning.
    Events& ev = events_.emplace_back();
    auto s = NewSocket(ev);
    s->Connect("127.0.0.2,127.0.0.3", port, ConnectInto(ev), 0);
    ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
    PumpUntil([] { return false; }, 50ms);
    ASSERT_EQ(ev.ConnectCount(), 1u);
    EXPECT_FALSE(ev.connects[0]);
    EXPECT_EQ(ev.connectThreads[0], mainThread_);
    EXPECT_EQ(log.Count('W', "CSocketTCP Connected failed:127.0.0.2,127.0.0.3:" + std::to_string(port) + " ."), 1);
    EXPECT_EQ(s->GetRemoteIPAddress(), "127.0.0.2,127.0.0.3");  // the list was dropped
  }
}

TEST_F(CSocketTCPTest, AnErrorMovesTheNextConnectToTheNextAddress) {
  // Nothing listens on the first address; the second and third accept.
  nettest::Peer second("127.0.0.2");
  const int port = second.port();
  nettest::Peer third("127.0.0.3", port);
  const std::string list = "127.0.0.1,127.0.0.2,127.0.0.3";
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);

  s->Connect(list, port, ConnectInto(ev), 0);
  auto c2 = second.Accept();
  ASSERT_TRUE(c2);
  ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
  c2->Close();  // error on the second address
  ASSERT_TRUE(PumpUntil([&] { return ev.ErrorCount() == 1; }));

  s->Connect(list, port, ConnectInto(ev), 0);
  auto c3 = third.Accept();
  ASSERT_TRUE(c3) << "the next connect goes to the third address";
  ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 2; }));
  EXPECT_FALSE(second.Pending());
  c3->Close();  // error on the last address: resolve again, start at the first
  ASSERT_TRUE(PumpUntil([&] { return ev.ErrorCount() == 2; }));

  s->Connect(list, port, ConnectInto(ev), 0);
  auto again = second.Accept();
  ASSERT_TRUE(again) << "first refused, then the second";
  ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 3; }));
  std::lock_guard<std::mutex> l(ev.mu);
  EXPECT_EQ(ev.connects, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(ev.errors, (std::vector<std::string>{"SocketError", "SocketError"}));
}

// The armed time-out timers of this process (one-shot ones).
std::vector<float> TimerDelays() {
  std::vector<float> out;
  for (const auto& t : TimerManager::Timers()) {
    if (t && !t->Callback.IsEmpty()) out.push_back(t->Delay);
  }
  return out;
}

TEST_F(CSocketTCPTest, ConnectTimeOutsAreWholeSecondsOnTheGameClock) {
  nettest::LogCapture log;
  nettest::HangingPeer hanging("127.0.0.1");
  struct Case {
    int timeout;
    std::vector<float> delays;
  } cases[] = {{1500, {1.0f}}, {999, {0.0f}}, {0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    Events& ev = events_.emplace_back();
    auto s = NewSocket(ev);
    s->Connect("127.0.0.1", hanging.port(), ConnectInto(ev), c.timeout);
    EXPECT_EQ(TimerDelays(), c.delays);  // armed at once: Connect ran on the main thread
    if (c.timeout == 999) {
      // A 0 s timer fires at the next timer pass: the only address has timed out.
      ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
      EXPECT_FALSE(ev.connects[0]);
      EXPECT_TRUE(log.Has('I', "CSocketTCP Connecting:127.0.0.1:" + std::to_string(hanging.port()) + " Timeout."));
    }
    s->Dispose();
    PumpOnce();
    TimerManager::Dispose();
  }
}

TEST_F(CSocketTCPTest, AHangingConnectMovesOnWhenTheTimerFires) {
  nettest::HangingPeer hanging("127.0.0.1");
  nettest::Peer good("127.0.0.2", hanging.port());
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  s->Connect("127.0.0.1,127.0.0.2", hanging.port(), ConnectInto(ev), 1500);
  // The game clock stands still: nothing moves on.
  PumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(ev.ConnectCount(), 0u);
  EXPECT_FALSE(good.Pending());
  platform::Time::AdvanceFrame(1.0f);
  ASSERT_TRUE(PumpUntil([&] { return good.Pending(); }));
  auto conn = good.Accept();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
  EXPECT_TRUE(ev.connects[0]);
  EXPECT_EQ(s->GetRemoteIPAddress(), "127.0.0.2");
  // The attempt that succeeded took its timer away.
  PumpOnce();
  EXPECT_TRUE(TimerDelays().empty());
}

TEST_F(CSocketTCPTest, ConnectGuards) {
  nettest::LogCapture log;
  nettest::HangingPeer hanging("127.0.0.1");
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  s->Connect("", 1234, ConnectInto(ev), 0);
  ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
  EXPECT_FALSE(ev.connects[0]);
  EXPECT_TRUE(log.Has('W', "CSocketTCP Address: cannot be null!"));

  Events& second = events_.emplace_back();
  s->Connect("127.0.0.1", hanging.port(), ConnectInto(ev), 0);
  s->Connect("127.0.0.1", hanging.port(), ConnectInto(second), 0);
  EXPECT_TRUE(log.Has('E', "CSocketTCP OnThreadSocketConnected Assert failed!"));
  s->Disconnect();
  s->OnSocketError("test");  // ends the pending connect: false for the first callback only
  ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 2; }));
  EXPECT_FALSE(ev.connects[1]);
  EXPECT_EQ(second.ConnectCount(), 0u);
}

TEST_F(CSocketTCPTest, HostEntriesAreResolvedBeforeTheFirstAttempt) {
  nettest::Peer peer("127.0.0.1");
  std::mutex mu;
  std::vector<std::pair<std::string, std::function<void(IPAddressArray)>>> lookups;
  HttpDNS::SetSystemResolverForTesting([&](const std::string& host, std::function<void(IPAddressArray)> done) {
    std::lock_guard<std::mutex> l(mu);
    lookups.emplace_back(host, std::move(done));
  });
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  s->Connect("game-a.test,ws://game-b.test:9000/path,127.0.0.2", peer.port(), ConnectInto(ev), 0);
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0].first, "game-a.test");
  EXPECT_EQ(lookups[1].first, "game-b.test");
  // The second entry answers first; nothing starts until every entry has answered.
  lookups[1].second(std::make_shared<const std::vector<IPAddress>>(
      1, boost::asio::ip::make_address("127.0.0.1")));
  PumpUntil([] { return false; }, 50ms);
  EXPECT_FALSE(peer.Pending());
  lookups[0].second(nullptr);  // no answer for the first name
  // Order of answers: the literal at once, then game-b: 127.0.0.2 is refused, 127.0.0.1 accepts.
  auto conn = peer.Accept();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(PumpUntil([&] { return ev.ConnectCount() == 1; }));
  EXPECT_TRUE(ev.connects[0]);
  EXPECT_EQ(s->GetRemoteIPAddress(), "127.0.0.1");
}

TEST_F(CSocketTCPTest, DisposeWhileMessagesFlowStopsDeliveryCleanly) {
  nettest::Peer peer;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  auto conn = ConnectTo(s, ev, peer);
  ASSERT_TRUE(conn);
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const Bytes f = Frame(nettest::Pattern(3000));
    try {
      while (!stop) conn->Write(f);
    } catch (const std::exception&) {
      // the connection was closed under the writer
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return ev.MessageCount() >= 20; }));
  for (int i = 0; i < 5; ++i) s->Send(Frame(nettest::Pattern(100)));
  s->Dispose();
  const std::size_t seen = ev.MessageCount();
  PumpUntil([] { return false; }, 100ms);
  stop = true;
  flood.join();
  // At most a message already being delivered when Dispose ran arrives after it.
  EXPECT_LE(ev.MessageCount(), seen + 1);
  EXPECT_FALSE(s->IsConnected());
}

TEST_F(CSocketTCPTest, AnAnswerAfterDisposeOpensNothing) {
  nettest::Peer peer("127.0.0.1");
  std::function<void(IPAddressArray)> answer;
  HttpDNS::SetSystemResolverForTesting([&](const std::string&, std::function<void(IPAddressArray)> done) {
    answer = std::move(done);
  });
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  s->Connect("late.test", peer.port(), ConnectInto(ev), 0);
  ASSERT_TRUE(answer);
  s->Dispose();
  answer(std::make_shared<const std::vector<IPAddress>>(1, boost::asio::ip::make_address("127.0.0.1")));
  PumpUntil([] { return false; }, 100ms);
  EXPECT_FALSE(peer.Pending());
  EXPECT_EQ(ev.ConnectCount(), 0u);
}

TEST_F(CSocketTCPTest, FactoryAndDisposal) {
  try {
    CSocketFactory::Create(static_cast<CSocketType>(7));
    FAIL();
  } catch (const NotSupported& e) {
    EXPECT_STREQ(e.what(), "NotSupportedException:7");
  }
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  EXPECT_EQ(s->CSocketType(), CSocketType::SOCKET_TCP);
  s->OnThreadSocketConnected = CallBack<bool>::Lambda([](bool) {});
  s->OnThreadSocketClose = CallBack<>::Lambda([] {});
  s->Dispose();
  s->Dispose();
  EXPECT_TRUE(s->Disposed());
  EXPECT_FALSE(s->OnThreadSocketConnected.IsSet());
  EXPECT_FALSE(s->OnThreadSocketErrored.IsSet());
  EXPECT_FALSE(s->OnThreadSocketRecived.IsSet());
  EXPECT_TRUE(s->OnThreadSocketClose.IsSet());
  EXPECT_FALSE(s->IsConnected());
  // A disposed connection cannot connect again: its stream is gone.
  Events& after = events_.emplace_back();
  s->Connect("127.0.0.1", 1, ConnectInto(after), 0);
  ASSERT_TRUE(PumpUntil([&] { return after.ConnectCount() == 1; }));
  EXPECT_FALSE(after.connects[0]);
}

}  // namespace
}  // namespace Core
