// CSocketKCP over UDP on 127.0.0.1: framing, lifecycle and errors against a server on the
// project's engine, loss through a seeded lossy relay, and interop with the Go peer both ways.
#include "net/kcp/csocket_kcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/errors.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "kcp_test_support.h"
#include "net/socket/csocket_factory.h"
#include "platform/base/time.h"
#include "platform/net/net_service.h"
#include "tests/support/net_peer.h"
#include "tests/support/socket_events.h"

namespace Core {
namespace {

using kcptest::Bytes;
using nettest::ConnectInto;
using nettest::Events;
using nettest::Frame;
using nettest::Pattern;
using namespace std::chrono_literals;

// The echo test reads this number back from the server, which shows that the client's datagrams
// carry the id set in SetUp.
constexpr std::uint32_t kConv = 0x5EED0001;

// Each test takes an Events record from events_, makes a socket with NewSocket and drives it
// through Pump. Nothing moves on the main thread unless Pump or a direct Update runs, so a test
// that expects a queued callback has to pump for it.
class CSocketKCPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Time::Reset();
    ThreadHelper::Init();
    CSocketKCP::ConversationId = kConv;
    // gtest runs the test body, and so Pump, on this same thread. Callbacks delivered by the pump
    // can therefore be checked against this id.
    mainThread_ = std::this_thread::get_id();
  }
  void TearDown() override {
    // Sockets that a test has disposed itself are disposed again here, which relies on a second
    // Dispose doing nothing.
    for (auto& s : sockets_) s->Dispose();
    // Gives work that is still queued for the main thread 50 ms to run while the Events it may
    // write to are alive and before the net service goes down.
    Pump([] { return false; }, 50ms);
    platform::NetService::Shutdown();
    ThreadHelper::Update();
    TimerManager::Dispose();
    // Takes out the function table that AStateThatCannotBeCreatedFailsTheConnect installs, so that
    // later tests can create states again.
    IKCP_API::Use(nullptr);
    platform::Time::Reset();
  }

  // The fixture keeps a share of the socket, so Pump updates it and TearDown disposes it even when
  // an assertion ends the test early. The recorder writes into ev, which must outlive the socket;
  // take it from events_.
  std::shared_ptr<CSocket> NewSocket(Events& ev) {
    auto s = CSocketFactory::Create(CSocketType::SOCKET_KCP);
    nettest::RecordInto(*s, ev);
    sockets_.push_back(s);
    return s;
  }

  // The frame loop of the owner: the framework pumps, then Update on every connection.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
    // The limit runs on the steady clock, so a test that sets platform::Time by hand does not
    // stretch or cut the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      nettest::PumpOnce();
      for (auto& s : sockets_) s->Update();
      // The condition is tested after a full round and before the deadline, so at least one round
      // runs and a success in the last round still counts. A condition that is always false turns
      // Pump into a plain timed wait.
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  // Sends `count` frames, a few at a time, and checks that the echoes come back exactly once and
  // in order.
  void ExchangeThroughLoss(const std::shared_ptr<CSocket>& s, Events& ev, int count) {
    std::vector<Bytes> sent;
    for (int i = 0; i < count; ++i) {
      // Sizes run from 1 to 3000 in a scattered order: i = 0 gives 1, i = 1 gives 390, i = 7 gives
      // 2724 and i = 8 wraps round to 113. The seed differs from frame to frame, so a swapped echo
      // shows up in the comparison.
      sent.push_back(Pattern(static_cast<std::size_t>(1 + (i * 389) % 3000), static_cast<std::uint8_t>(i)));
      s->Send(Frame(sent.back()));
      // Holds the sender back after every tenth frame until at most 31 echoes are outstanding: at
      // i = 39 it needs 9 echoes, at i = 199 it needs 169. The 30 is added on the left because i -
      // 30 would wrap below zero in unsigned arithmetic. A timeout here is not checked; the wait
      // after the loop decides.
      if (i % 10 == 9) Pump([&] { return ev.MessageCount() + 30 >= static_cast<std::size_t>(i); }, 20000ms);
    }
    ASSERT_TRUE(Pump([&] { return ev.MessageCount() >= static_cast<std::size_t>(count); }, 60000ms))
        << ev.MessageCount();
    // Leaves time for a surplus echo to arrive; a duplicate would then break the size check below.
    Pump([] { return false; }, 200ms);
    // Messages are recorded on a receiving thread, so the vectors are read under the lock.
    std::lock_guard<std::mutex> l(ev.mu);
    ASSERT_EQ(ev.messages.size(), sent.size());
    for (int i = 0; i < count; ++i) ASSERT_TRUE(ev.messages[i] == sent[i]) << i;
    EXPECT_TRUE(ev.errors.empty());
  }

  // Fits only the first connect recorded in ev, since it waits for a count of exactly one. Success
  // says nothing about the server: UDP has no handshake, and a closed port connects too.
  void ConnectTo(const std::shared_ptr<CSocket>& s, Events& ev, int port) {
    s->Connect("127.0.0.1", port, ConnectInto(ev), 0);
    ASSERT_TRUE(Pump([&] { return ev.ConnectCount() == 1; }));
    ASSERT_TRUE(ev.connects[0]);
  }

  std::thread::id mainThread_;
  // A deque, because emplace_back leaves references to earlier elements valid; tests and recorders
  // hold such references while more are added. Declared before sockets_, so it is destroyed after
  // them.
  std::deque<Events> events_;
  std::vector<std::shared_ptr<CSocket>> sockets_;
};

TEST_F(CSocketKCPTest, TheFactoryMakesIt) {
  // Made without NewSocket, so TearDown does not know this socket and the test disposes it itself.
  auto s = CSocketFactory::Create(CSocketType::SOCKET_KCP);
  EXPECT_EQ(s->CSocketType(), CSocketType::SOCKET_KCP);
  EXPECT_STREQ(s->ClassName(), "CSocketKCP");
  EXPECT_FALSE(s->IsReceiving());
  EXPECT_THROW(s->IsReceiving(true), NotSupported);
  s->Dispose();
}

TEST_F(CSocketKCPTest, MessagesEchoBackWhole) {
  kcptest::EngineServer server;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  ConnectTo(s, ev, server.port());
  EXPECT_EQ(ev.connectThreads[0], mainThread_);
  // The sizes straddle two borders. A length up to 127 takes one prefix byte and 128 takes two; a
  // KCP fragment holds 1376 bytes, so 1370 plus its prefix fits in one while 1376 plus its prefix
  // needs two.
  const std::vector<std::size_t> sizes = {1, 127, 128, 1370, 1376, 1377, 5000, 100000, 3};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Bytes f = Frame(Pattern(sizes[i], static_cast<std::uint8_t>(i)));
    // Two filler bytes come first, so a Send that ignored its offset would put 0xEE where the
    // length prefix belongs.
    Bytes framed(2 + f.size(), 0xEE);  // a slice of a bigger buffer
    std::copy(f.begin(), f.end(), framed.begin() + 2);
    s->Send(framed, 2, static_cast<int>(f.size()));
  }
  ASSERT_TRUE(Pump([&] { return ev.MessageCount() == sizes.size(); }));
  std::lock_guard<std::mutex> l(ev.mu);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_TRUE(ev.messages[i] == Pattern(sizes[i], static_cast<std::uint8_t>(i))) << i;
    // Connect results arrive on the main thread, but messages are delivered on another one, so a
    // receiver must do its own locking.
    EXPECT_NE(ev.messageThreads[i], mainThread_);
  }
  EXPECT_TRUE(ev.errors.empty());
  EXPECT_EQ(server.Conv(), kConv);
  // Offset 1 plus count 2 ends at 3, past the two bytes of the buffer.
  EXPECT_THROW(s->Send(Bytes{1, 2}, 1, 2), ArgumentError);
}

TEST_F(CSocketKCPTest, FramesAreCutFromTheMessagesHoweverTheyAreSplit) {
  // The length 300 takes two prefix bytes, so the cut after one byte in the first case splits the
  // prefix itself and the receiver has to keep half a length until the next message.
  const Bytes a = Frame(Pattern(300, 1));
  const Bytes b = Frame(Pattern(2, 2));
  const Bytes c = Frame(Pattern(2000, 3));
  Bytes ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  const struct {
    const char* name;
    std::vector<Bytes> kcpMessages;
    std::vector<Bytes> payloads;
  } cases[] = {
      {"prefix and payload in two messages", {Bytes(a.begin(), a.begin() + 1), Bytes(a.begin() + 1, a.end())},
       {Pattern(300, 1)}},
      {"cut inside the payload", {Bytes(c.begin(), c.begin() + 700), Bytes(c.begin() + 700, c.end())}, {Pattern(2000, 3)}},
      {"two frames in one message", {ab}, {Pattern(300, 1), Pattern(2, 2)}},
      {"empty messages are dropped", {{}, a, {}, {}, b}, {Pattern(300, 1), Pattern(2, 2)}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // With false the server does not echo, so the client receives just what Push sends.
    kcptest::EngineServer server(false);
    Events& ev = events_.emplace_back();
    auto s = NewSocket(ev);
    ConnectTo(s, ev, server.port());
    s->Send(Frame({0}));  // the server learns who we are
    ASSERT_TRUE(Pump([&] { return server.ReceivedCount() == 1; }));
    for (std::size_t i = 0; i < k.kcpMessages.size(); ++i) {
      server.Push(k.kcpMessages[i]);
      // The pause after each piece but the last lets it be handled alone, before the rest arrives.
      // In the case with empty messages the count is then at most 1 of 2.
      if (i + 1 < k.kcpMessages.size()) {
        Pump([] { return false; }, 30ms);
        EXPECT_LT(ev.MessageCount(), k.payloads.size()) << "the last frame waits for the last piece";
      }
    }
    ASSERT_TRUE(Pump([&] { return ev.MessageCount() == k.payloads.size(); }));
    // A frame delivered twice would turn up in this extra wait.
    Pump([] { return false; }, 30ms);
    std::lock_guard<std::mutex> l(ev.mu);
    EXPECT_TRUE(ev.messages == k.payloads);
    EXPECT_TRUE(ev.errors.empty());
  }
}

TEST_F(CSocketKCPTest, BadLengthPrefixes) {
  const struct {
    const char* name;
    // The prefix is a base-128 number, lowest seven bits first, with the high bit meaning that
    // more follows. FF FF FF FF 0F is 0xFFFFFFFF, or -1 as a signed 32-bit length; 80 80 80 04 is
    // 4 << 21 = 8388608.
    Bytes wire;
    bool socketError;  // else: closed without any callback
    const char* log;
  } cases[] = {
      {"zero", {0x00}, true, "Err:NoData"},
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, "Err:NoData"},
      {"five continuation bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, true, "Err:NoData"},
      {"8 MiB", {0x80, 0x80, 0x80, 0x04}, false, "OnThreadReciveResoult recvLen too large:8388608 Closeing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::LogCapture log;
    kcptest::EngineServer server(false);
    Events& ev = events_.emplace_back();
    auto s = NewSocket(ev);
    ConnectTo(s, ev, server.port());
    s->Send(Frame({0}));
    ASSERT_TRUE(Pump([&] { return server.ReceivedCount() == 1; }));
    server.Push(c.wire);
    ASSERT_TRUE(Pump([&] { return !s->IsConnected(); })) << log.Dump();
    if (c.socketError) {
      // The close is reported through the main-thread queue, so a frame's Update may put out an
      // ack on the closed socket ("NotConnected") before the queued report arrives.
      auto socketErrors = [&] {
        // The lambda takes the lock itself, so it must not be called while the test holds ev.mu.
        // That is why the count further down is written out again.
        std::lock_guard<std::mutex> l(ev.mu);
        return std::count(ev.errors.begin(), ev.errors.end(), "SocketError");
      };
      ASSERT_TRUE(Pump([&] { return socketErrors() >= 1; })) << log.Dump();
      // Time for a second report to show up, since exactly one is expected.
      Pump([] { return false; }, 50ms);
      std::lock_guard<std::mutex> l(ev.mu);
      EXPECT_EQ(std::count(ev.errors.begin(), ev.errors.end(), "SocketError"), 1);
      for (std::size_t i = 0; i < ev.errors.size(); ++i) {
        if (ev.errors[i] != "SocketError") {
          EXPECT_EQ(ev.errors[i], "NotConnected");
        }
        EXPECT_EQ(ev.errorThreads[i], mainThread_);
      }
    } else {
      // No report of its own; the state left running reports "NotConnected" as it puts out acks.
      Pump([] { return false; }, 50ms);
      std::lock_guard<std::mutex> l(ev.mu);
      for (const auto& e : ev.errors) EXPECT_EQ(e, "NotConnected");
    }
    EXPECT_TRUE(log.Has('E', c.log) || log.Has('W', c.log)) << log.Dump();
    EXPECT_EQ(ev.MessageCount(), 0u);
  }
}

TEST_F(CSocketKCPTest, AThrowingReceiverIsOnlyLogged) {
  nettest::LogCapture log;
  kcptest::EngineServer server;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  std::atomic<int> calls{0};
  // Replaces the receiver that NewSocket installed, and does so before the connect so that no
  // message reaches the old one. The first call throws and later ones record, so the second frame
  // arriving proves that the rest of the message is still cut and delivered.
  s->OnThreadSocketRecived = CSocket::RecivedCallBack::Lambda([&](CSocketStream& stream) {
    if (calls++ == 0) throw std::runtime_error("bad message");
    std::lock_guard<std::mutex> l(ev.mu);
    ev.messages.emplace_back(stream.GetBuffer(), stream.GetBuffer() + stream.Length());
  });
  ConnectTo(s, ev, server.port());
  Bytes two = Frame({1});
  const Bytes second = Frame({2, 3});
  two.insert(two.end(), second.begin(), second.end());
  s->Send(two);  // both frames come back in one message
  ASSERT_TRUE(Pump([&] { return ev.MessageCount() == 1; }));
  EXPECT_EQ(ev.messages[0], (Bytes{2, 3}));
  EXPECT_EQ(ev.ErrorCount(), 0u);
  EXPECT_TRUE(log.Has('E', "bad message")) << log.Dump();
}

TEST_F(CSocketKCPTest, SendBeforeConnectAndAfterDispose) {
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  // Sends from a thread of its own to show that "NotConnected" is reported at once on the calling
  // thread: the error is there after the join, without any pumping.
  std::thread sender([&] { s->Send(Frame({1, 2, 3})); });
  const std::thread::id senderId = sender.get_id();
  sender.join();
  {
    std::lock_guard<std::mutex> l(ev.mu);
    ASSERT_EQ(ev.errors, (std::vector<std::string>{"NotConnected"}));
    EXPECT_EQ(ev.errorThreads[0], senderId);
  }

  kcptest::EngineServer server;
  Events& ev2 = events_.emplace_back();
  auto t = NewSocket(ev2);
  ConnectTo(t, ev2, server.port());
  auto* kcp = static_cast<CSocketKCP&>(*t).KcpHandle();
  ASSERT_NE(kcp, nullptr);
  EXPECT_TRUE(CSocketKCP::IsRegistered(kcp));
  t->Dispose();
  // The old pointer serves only as a key for the lookup here; the state behind it is gone and must
  // not be dereferenced.
  EXPECT_FALSE(CSocketKCP::IsRegistered(kcp));
  EXPECT_EQ(static_cast<CSocketKCP&>(*t).KcpHandle(), nullptr);
  // Unlike a send before the connect, a send after Dispose is silent: no error is reported and
  // nothing reaches the server.
  t->Send(Frame({1}));
  t->Update();
  Pump([] { return false; }, 50ms);
  EXPECT_EQ(server.ReceivedCount(), 0u);
  EXPECT_EQ(ev2.ErrorCount(), 0u);
  t->Dispose();  // a second time does nothing
}

TEST_F(CSocketKCPTest, AStateThatCannotBeCreatedFailsTheConnect) {
  // Static because Use is given its address and the table stays in place until TearDown, after
  // this function has returned. It is a copy of the native table with only create replaced.
  static IKCP_API::Functions failing = IKCP_API::Native();
  failing.create = [](std::uint32_t, void*) -> ikcpcb* { return nullptr; };
  IKCP_API::Use(&failing);
  nettest::LogCapture log;
  kcptest::EngineServer server;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  s->Connect("127.0.0.1", server.port(), ConnectInto(ev), 0);
  ASSERT_TRUE(Pump([&] { return ev.ConnectCount() == 1; }));
  EXPECT_FALSE(ev.connects[0]);
  EXPECT_TRUE(log.Has('W', "Err:CSocketKCP:: IKCP Create Failed!")) << log.Dump();
  EXPECT_EQ(static_cast<CSocketKCP&>(*s).KcpHandle(), nullptr);
}

TEST_F(CSocketKCPTest, AMessageOf128FragmentsIsASendError) {
  nettest::LogCapture log;
  kcptest::EngineServer server;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  ConnectTo(s, ev, server.port());
  // At 1376 bytes a fragment, 176128 bytes make exactly 128 fragments. KCP refuses a message whose
  // fragment count reaches its receive window of 128, so 127 is the most that can be sent.
  s->Send(Bytes(128 * 1376, 7));
  ASSERT_TRUE(Pump([&] { return ev.ErrorCount() == 1; }));
  EXPECT_EQ(ev.errors[0], "SocketError");
  EXPECT_TRUE(log.Has('W', "Err:CSocketKCP:: Send Error.")) << log.Dump();
}

TEST_F(CSocketKCPTest, AfterDisconnectEveryDatagramReportsNotConnected) {
  kcptest::EngineServer server;
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  ConnectTo(s, ev, server.port());
  s->Disconnect();
  // From here the clock moves only by hand, so the retransmissions depend on these steps and not
  // on the speed of the machine. The loop advances it by 10 ms a round, one second in all.
  platform::Time::SetRealtime(1000.0);
  std::thread::id reported;
  s->Send(Frame({1}));
  ASSERT_EQ(ev.ErrorCount(), 1u);  // the first flush, at once on this thread
  // The state lives on: each retransmission is one more report.
  for (int i = 1; i <= 100; ++i) {
    platform::Time::SetRealtime(1000.0 + i * 0.01);
    s->Update();
  }
  std::lock_guard<std::mutex> l(ev.mu);
  EXPECT_GE(ev.errors.size(), 3u);  // sent at 0, 200 and 500 ms
  for (std::size_t i = 0; i < ev.errors.size(); ++i) {
    EXPECT_EQ(ev.errors[i], "NotConnected");
    EXPECT_EQ(ev.errorThreads[i], mainThread_);
  }
  // Disconnect keeps the KCP state, whereas Dispose releases it and leaves a null handle.
  EXPECT_NE(static_cast<CSocketKCP&>(*s).KcpHandle(), nullptr);
}

TEST_F(CSocketKCPTest, AClosedPortConnectsThenFailsAtTheFirstSend) {
  // Binding first finds a port that was free a moment ago; closing it leaves a number with no
  // listener.
  const int fd = kcptest::BoundUdp();
  const int port = kcptest::PortOf(fd);
  ::close(fd);  // nothing listens there now
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  ConnectTo(s, ev, port);
  s->Send(Frame({1}));
  // The refusal comes back only in answer to a datagram, so it is the first Send and not the
  // connect that brings the error.
  ASSERT_TRUE(Pump([&] { return ev.ErrorCount() == 1; }));
  EXPECT_EQ(ev.errors[0], "SocketError");
  EXPECT_EQ(ev.errorThreads[0], mainThread_);
  EXPECT_FALSE(s->IsConnected());
}

TEST_F(CSocketKCPTest, AVanishedServerAndAReconnect) {
  nettest::LogCapture log;
  auto server = std::make_unique<kcptest::EngineServer>();
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  ConnectTo(s, ev, server->port());
  s->Send(Frame({1}));
  ASSERT_TRUE(Pump([&] { return ev.MessageCount() == 1; }));
  auto* first = static_cast<CSocketKCP&>(*s).KcpHandle();

  server->Vanish();
  Pump([] { return false; }, 20ms);
  s->Send(Frame({2}));
  ASSERT_TRUE(Pump([&] { return ev.ErrorCount() >= 1; })) << log.Dump();
  {
    std::lock_guard<std::mutex> l(ev.mu);
    // Only the first error is fixed. The state goes on retransmitting after the close, so further
    // reports may follow it.
    EXPECT_EQ(ev.errors[0], "SocketError") << ::testing::PrintToString(ev.errors);
  }
  EXPECT_TRUE(log.Has('W', "Err:ConnectionRefused")) << log.Dump();

  // The server is back on another port: a new state, the old one released and unregistered.
  server = std::make_unique<kcptest::EngineServer>();
  // Written out instead of using ConnectTo, because ev already holds the first connect and the
  // count has to reach 2.
  s->Connect("127.0.0.1", server->port(), ConnectInto(ev), 0);
  ASSERT_TRUE(Pump([&] { return ev.ConnectCount() == 2; }));
  EXPECT_TRUE(ev.connects[1]);
  auto* second = static_cast<CSocketKCP&>(*s).KcpHandle();
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(CSocketKCP::IsRegistered(second));
  // The allocator may place the new state at the address of the released one; the old pointer is
  // then rightly registered.
  if (second != first) {
    EXPECT_FALSE(CSocketKCP::IsRegistered(first));
  }
  s->Send(Frame({3, 4}));
  ASSERT_TRUE(Pump([&] { return ev.MessageCount() == 2; }));
  EXPECT_EQ(ev.messages[1], (Bytes{3, 4}));
}

TEST_F(CSocketKCPTest, ThirtyPercentLossWithTheProjectsEngineOnTheOtherEnd) {
  kcptest::EngineServer server;
  kcptest::LossyRelay relay(server.port(), {0.3, 0.1, 0.1}, 42);
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  // The client talks to the relay's port, so the datagrams pass through the loss on their way to
  // the server.
  ConnectTo(s, ev, relay.port());
  ExchangeThroughLoss(s, ev, 200);
}

TEST_F(CSocketKCPTest, TheGoPeerEchoesOurMessages) {
  KCP_REQUIRE_GO_PEER();
  kcptest::GoPeer peer;
  ASSERT_TRUE(peer.Start({"serve"}));
  const std::string line = peer.FirstLine();
  // rfind with position 0 tests for a prefix only. The five characters of "PORT " are then
  // skipped, so "PORT 40123" yields 40123.
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  const int port = std::stoi(line.substr(5));
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  ConnectTo(s, ev, port);
  const std::vector<std::size_t> sizes = {1, 1376, 1377, 20000, 100000, 5};
  for (std::size_t i = 0; i < sizes.size(); ++i) s->Send(Frame(Pattern(sizes[i], static_cast<std::uint8_t>(i))));
  ASSERT_TRUE(Pump([&] { return ev.MessageCount() == sizes.size(); }));
  std::lock_guard<std::mutex> l(ev.mu);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_TRUE(ev.messages[i] == Pattern(sizes[i], static_cast<std::uint8_t>(i))) << i;
  }
}

TEST_F(CSocketKCPTest, ThirtyPercentLossWithTheGoPeerOnTheOtherEnd) {
  KCP_REQUIRE_GO_PEER();
  kcptest::GoPeer peer;
  ASSERT_TRUE(peer.Start({"serve"}));
  const std::string line = peer.FirstLine();
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  kcptest::LossyRelay relay(std::stoi(line.substr(5)), {0.3, 0.1, 0.1}, 7);
  Events& ev = events_.emplace_back();
  auto s = NewSocket(ev);
  ConnectTo(s, ev, relay.port());
  ExchangeThroughLoss(s, ev, 200);
}

// Uses no CSocketKCP and hence no fixture: the Go peer sends through the relay to the engine
// server. The verdict is the peer's own, given by the line "OK" and exit code 0.
TEST(KcpInterop, TheGoPeerTalksToTheProjectsEngine) {
  KCP_REQUIRE_GO_PEER();
  const struct {
    const char* name;
    kcptest::Loss loss;
    // Count and size are strings because they are passed on as command-line arguments of the peer.
    const char* count;
    const char* size;
  } cases[] = {
      {"clean", {}, "50", "3000"},
      {"30 % loss", {0.3, 0.1, 0.1}, "100", "700"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kcptest::EngineServer server;
    kcptest::LossyRelay relay(server.port(), c.loss, 11);
    kcptest::GoPeer go;
    ASSERT_TRUE(go.Start({"send", "127.0.0.1:" + std::to_string(relay.port()), c.count, c.size}));
    EXPECT_EQ(go.FirstLine(60000ms), "OK");
    EXPECT_EQ(go.Wait(), 0);
    EXPECT_GE(server.ReceivedCount(), 1u);
  }
}

}  // namespace
}  // namespace Core
