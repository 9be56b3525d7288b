// The KCP engine through its C functions: wire bytes, malformed datagrams, fragments, the flush
// clock, retransmission, fast resend, windows and loss, with two engines joined in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kcp_test_support.h"
#include "net/kcp/ikcp.h"
#include "net/kcp/kcp_control.h"
#include "net/kcp/kcp_wire.h"

namespace {

using kcptest::Bytes;
using kcptest::EnginePair;
using kcptest::Loss;
using Core::Kcp::DecodeHeader;
using Core::Kcp::SegmentHeader;

// The segment headers packed into one datagram.
std::vector<SegmentHeader> Segments(const Bytes& d) {
  std::vector<SegmentHeader> out;
  for (std::size_t off = 0; off + 24 <= d.size();) {
    out.push_back(DecodeHeader(d.data() + off));
    off += 24 + out.back().len;
  }
  return out;
}

int Send(ikcpcb* kcp, const Bytes& m) {
  return ikcp_send(kcp, reinterpret_cast<const char*>(m.data()), static_cast<int>(m.size()));
}

// One engine whose output is captured.
struct Captured {
  explicit Captured(std::uint32_t conv) : kcp(ikcp_create(conv, this)) {
    ikcp_setoutput(kcp, [](const char* buf, int len, ikcpcb*, void* user) {
      static_cast<Captured*>(user)->out.emplace_back(buf, buf + len);
      return 0;
    });
  }
  ~Captured() { ikcp_release(kcp); }
  int Input(const Bytes& d) { return ikcp_input(kcp, reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size())); }
  ikcpcb* kcp;
  std::vector<Bytes> out;
};

TEST(KcpEngine, PushAndAckBytesAreLittleEndianSegments) {
  Captured a(0x11223344), b(0x11223344);
  ASSERT_EQ(ikcp_nodelay(a.kcp, 1, 10, 1, 0), 0);
  ASSERT_EQ(Send(a.kcp, {'h', 'i'}), 0);
  ikcp_update(a.kcp, 1000);
  ASSERT_EQ(a.out.size(), 1u);
  const Bytes push = {0x44, 0x33, 0x22, 0x11,  // conv
                      81,   0,                 // PUSH, last fragment
                      128,  0,                 // 128 free receive slots
                      0xE8, 0x03, 0, 0,        // ts 1000
                      0,    0,    0, 0,        // sn 0
                      0,    0,    0, 0,        // una 0
                      2,    0,    0, 0,        // len 2
                      'h',  'i'};
  EXPECT_EQ(a.out[0], push);

  ASSERT_EQ(b.Input(push), 0);
  ikcp_update(b.kcp, 1005);
  ASSERT_EQ(b.out.size(), 1u);
  const Bytes ack = {0x44, 0x33, 0x22, 0x11, 82, 0,
                     127,  0,                 // one slot taken by the unread message
                     0xE8, 0x03, 0, 0,        // echoes the PUSH's ts
                     0,    0,    0, 0,        // and its sn
                     1,    0,    0, 0,        // una: sn 1 is expected next
                     0,    0,    0, 0};
  EXPECT_EQ(b.out[0], ack);
  char buf[8];
  EXPECT_EQ(ikcp_peeksize(b.kcp), 2);
  EXPECT_EQ(ikcp_recv(b.kcp, buf, sizeof(buf)), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
}

TEST(KcpEngine, MalformedDatagramsAreIgnoredWhole) {
  Captured a(7), b(7);
  ASSERT_EQ(Send(a.kcp, Bytes(10, 0xAB)), 0);
  ikcp_update(a.kcp, 0);
  ASSERT_EQ(a.out.size(), 1u);
  const Bytes good = a.out[0];
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes d = good;
    d[at] = v;
    return d;
  };
  Bytes trailing = good;  // a good segment, then a short one
  trailing.insert(trailing.end(), good.begin(), good.begin() + 23);
  Bytes twoThenBad = good;  // a good segment, then one of a foreign conversation
  twoThenBad.insert(twoThenBad.end(), good.begin(), good.end());
  twoThenBad[good.size()] = 8;
  const struct {
    const char* name;
    Bytes datagram;
  } cases[] = {
      {"foreign conv", with(0, 8)},
      {"23 bytes", Bytes(good.begin(), good.begin() + 23)},
      {"len past the end", with(20, 11)},
      {"huge len", with(23, 0x80)},
      {"unknown command", with(4, 85)},
      {"command 0", with(4, 0)},
      {"short second header", trailing},
      {"bad second segment", twoThenBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(b.Input(c.datagram), 0);
  }
  EXPECT_LT(ikcp_input(b.kcp, nullptr, 24), 0);
  // Nothing was taken: no message, and nothing to acknowledge.
  EXPECT_LT(ikcp_peeksize(b.kcp), 0);
  ikcp_update(b.kcp, 10);
  EXPECT_TRUE(b.out.empty());
  // The good datagram still works afterwards.
  EXPECT_EQ(b.Input(good), 0);
  EXPECT_EQ(ikcp_peeksize(b.kcp), 10);
}

// A peer's fragment numbers are its own: a run that never reaches a last fragment is no message,
// and reading never walks past the segments that are there.
TEST(KcpEngine, FragmentsThatDoNotCountDownNeverReadPastTheQueue) {
  Captured b(7);
  auto push = [](std::uint32_t sn, std::uint8_t frg) {
    Bytes d(24 + 1, 0);
    SegmentHeader h;
    h.conv = 7;
    h.cmd = Core::Kcp::kCmdPush;
    h.frg = frg;
    h.wnd = 128;
    h.sn = sn;
    h.len = 1;
    Core::Kcp::EncodeHeader(d.data(), h);
    d[24] = static_cast<std::uint8_t>('a' + sn);
    return d;
  };
  // "2 more", then "5 more", then "3 more": three segments, none of them the last.
  ASSERT_EQ(b.Input(push(0, 2)), 0);
  ASSERT_EQ(b.Input(push(1, 5)), 0);
  ASSERT_EQ(b.Input(push(2, 3)), 0);
  EXPECT_LT(ikcp_peeksize(b.kcp), 0);
  char buf[16];
  EXPECT_LT(ikcp_recv(b.kcp, buf, sizeof buf), 0);
  // A last fragment completes the run as one message.
  ASSERT_EQ(b.Input(push(3, 0)), 0);
  ASSERT_EQ(ikcp_peeksize(b.kcp), 4);
  ASSERT_EQ(ikcp_recv(b.kcp, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_LT(ikcp_peeksize(b.kcp), 0);
}

TEST(KcpEngine, MessagesAreCutIntoFragmentsThatCountDown) {
  const struct {
    int size;
    std::vector<int> frgs;  // of the PUSH segments, in sending order
  } cases[] = {
      {0, {0}}, {1, {0}}, {1376, {0}}, {1377, {1, 0}}, {3 * 1376 + 5, {3, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EnginePair p(1, {}, 1);
    ikcp_nodelay(p.a(), 1, 10, 1, 1);
    p.record = true;
    const Bytes m = kcptest::Bytes(static_cast<std::size_t>(c.size), 0x5A);
    ASSERT_EQ(Send(p.a(), m), 0);
    p.Step();
    std::vector<int> frgs;
    for (const auto& [t, d] : p.log[0]) {
      for (const auto& h : Segments(d)) {
        if (h.cmd == 81) frgs.push_back(h.frg);
        EXPECT_LE(d.size(), 1400u);
      }
    }
    EXPECT_EQ(frgs, c.frgs);
    for (int i = 0; i < 3; ++i) p.Step();
    const auto got = EnginePair::Drain(p.b());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], m);
  }
  Captured a(1);
  EXPECT_EQ(Send(a.kcp, Bytes(127 * 1376, 1)), 0);
  EXPECT_LT(Send(a.kcp, Bytes(128 * 1376, 1)), 0);
  EXPECT_LT(Send(a.kcp, Bytes(127 * 1376 + 1, 1)), 0);
  EXPECT_LT(ikcp_send(a.kcp, "x", -1), 0);
}

TEST(KcpEngine, AnEmptyMessageIsReadAsSizeZeroAndDoesNotBlockTheNext) {
  EnginePair p(3, {}, 1);
  ASSERT_EQ(Send(p.a(), {}), 0);
  ASSERT_EQ(Send(p.a(), {1, 2, 3}), 0);
  for (int i = 0; i < 5; ++i) p.Step(100);
  EXPECT_EQ(ikcp_peeksize(p.b()), 0);
  char buf[4];
  EXPECT_EQ(ikcp_recv(p.b(), buf, 0), 0);
  EXPECT_EQ(ikcp_peeksize(p.b()), 3);
  EXPECT_LT(ikcp_recv(p.b(), buf, 2), 0);  // too small: the message stays
  EXPECT_EQ(ikcp_recv(p.b(), buf, 4), 3);
  EXPECT_LT(ikcp_peeksize(p.b()), 0);
  EXPECT_LT(ikcp_recv(p.b(), buf, 4), 0);
}

TEST(KcpEngine, TheTickPacesWindowProbes) {
  // a's peer shuts its window between two ticks; the next tick notes it and the probe goes out at
  // the first tick at least 7 s after that.
  const struct {
    const char* name;
    int interval;
    std::uint32_t start;
    std::uint32_t probeAt;
  } cases[] = {
      {"interval 0 is 10 ms", 0, 1000, 8010},
      {"interval 25", 25, 1000, 8025},
      {"interval past 5 s is 5 s", 9000, 1000, 16000},
      {"across the wrap of the 32-bit clock", 0, 0xFFFFFF50u, 6834},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Captured a(1);
    ikcp_nodelay(a.kcp, 1, c.interval, 0, 1);
    ikcp_update(a.kcp, c.start);
    SegmentHeader shut;
    shut.conv = 1;
    shut.cmd = Core::Kcp::kCmdWins;
    shut.wnd = 0;
    Bytes wins(24);
    Core::Kcp::EncodeHeader(wins.data(), shut);
    ASSERT_EQ(a.Input(wins), 0);
    std::uint32_t probeAt = 0;
    for (std::uint32_t t = c.start + 1; probeAt == 0 && t != c.start + 20000; ++t) {
      ikcp_update(a.kcp, t);
      if (!a.out.empty()) probeAt = t;
    }
    EXPECT_EQ(probeAt, c.probeAt);
    ASSERT_EQ(a.out.size(), 1u);
    EXPECT_EQ(Segments(a.out[0]).at(0).cmd, Core::Kcp::kCmdWask);
  }
}

TEST(KcpEngine, TimeOutResendsLeaveAtTheFirstUpdateOnceDue) {
  // a sends a message 4 ms after a tick, gets no answer and is updated every millisecond: the
  // resend is due 200 ms after the send and the next one 300 ms later (x1.5), whatever the tick.
  const struct {
    const char* name;
    int interval;
    std::uint32_t start;
  } cases[] = {
      {"interval 0 is 10 ms", 0, 1000},
      {"interval 25", 25, 1000},
      {"interval past 5 s is 5 s", 9000, 1000},
      {"across the wrap of the 32-bit clock", 0, 0xFFFFFF50u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Captured a(1);
    ikcp_nodelay(a.kcp, 1, c.interval, 0, 1);
    ikcp_update(a.kcp, c.start);
    ASSERT_EQ(Send(a.kcp, {9}), 0);
    ikcp_update(a.kcp, c.start + 4);
    ASSERT_EQ(a.out.size(), 1u);
    std::vector<std::uint32_t> sentAt;
    for (std::uint32_t t = c.start + 5; sentAt.size() < 2 && t != c.start + 10000; ++t) {
      const std::size_t before = a.out.size();
      ikcp_update(a.kcp, t);
      if (a.out.size() > before) sentAt.push_back(t - c.start);
    }
    EXPECT_EQ(sentAt, (std::vector<std::uint32_t>{204, 504}));
  }
}

TEST(KcpEngine, AClockJumpRestartsTheTicks) {
  // A jump of more than 10 s starts the ticks over from the new time.
  Captured a(1);
  ikcp_nodelay(a.kcp, 1, 0, 0, 1);
  ikcp_update(a.kcp, 1000);
  Send(a.kcp, {9});
  ikcp_update(a.kcp, 1004);
  for (std::uint32_t t = 1005; t < 1100; ++t) ikcp_update(a.kcp, t);
  ikcp_update(a.kcp, 31000);
  EXPECT_EQ(a.out.size(), 2u);  // the tick at the new time resends
  ikcp_update(a.kcp, 31009);
  ikcp_update(a.kcp, 31010);
  EXPECT_EQ(a.out.size(), 2u);  // the next resend is 300 ms on (x1.5)
}

TEST(KcpEngine, AcknowledgementsAndNewDataGoOutAtTheNextUpdate) {
  Captured a(1), b(1);
  ikcp_nodelay(a.kcp, 1, 10, 1, 0);
  ikcp_nodelay(b.kcp, 1, 10, 1, 0);
  ikcp_update(a.kcp, 1000);
  ikcp_update(b.kcp, 1000);
  ikcp_update(a.kcp, 1003);
  ASSERT_TRUE(a.out.empty());
  ASSERT_EQ(Send(a.kcp, {1}), 0);
  EXPECT_TRUE(a.out.empty());  // Send itself puts nothing out
  ikcp_update(a.kcp, 1004);
  ASSERT_EQ(a.out.size(), 1u);
  // The congestion window (one segment at first) holds the next message back.
  ASSERT_EQ(Send(a.kcp, {2}), 0);
  ikcp_update(a.kcp, 1005);
  EXPECT_EQ(a.out.size(), 1u);
  // b acknowledges at its next update, between ticks; the acknowledgement opens a's window.
  ASSERT_EQ(b.Input(a.out[0]), 0);
  ikcp_update(b.kcp, 1006);
  ASSERT_EQ(b.out.size(), 1u);
  EXPECT_EQ(Segments(b.out[0])[0].cmd, 82);
  ASSERT_EQ(a.Input(b.out[0]), 0);
  ikcp_update(a.kcp, 1007);
  EXPECT_EQ(a.out.size(), 2u);
}

// The times at which the single segment of a message went out while nothing came back.
std::vector<std::uint32_t> TransmissionTimes(int nodelay, std::uint32_t until, bool* dead) {
  EnginePair p(1, {}, 1);
  ikcp_nodelay(p.a(), nodelay, 10, 0, 1);
  p.record = true;
  p.filter = [](int, const Bytes&) { return false; };
  Send(p.a(), {1});
  while (p.now() < until) p.Step(1);
  std::vector<std::uint32_t> times;
  for (const auto& [t, d] : p.log[0]) times.push_back(t);
  *dead = Core::Kcp::Control(p.a()).DeadLink();
  return times;
}

TEST(KcpEngine, RetransmissionBacksOffAndIsCapped) {
  bool dead = false;
  // nodelay 1: no extra delay on the first send, then 1.5 times the RTO each time (200 ms first).
  auto t1 = TransmissionTimes(1, 1000, &dead);
  ASSERT_GE(t1.size(), 4u);
  EXPECT_EQ(std::vector<std::uint32_t>(t1.begin(), t1.begin() + 4), (std::vector<std::uint32_t>{1, 201, 501, 951}));
  // nodelay 0: an eighth more on the first send (225 ms), then the RTO doubles.
  auto t0 = TransmissionTimes(0, 1500, &dead);
  ASSERT_GE(t0.size(), 4u);
  EXPECT_EQ(std::vector<std::uint32_t>(t0.begin(), t0.begin() + 4), (std::vector<std::uint32_t>{1, 226, 626, 1426}));
  EXPECT_FALSE(dead);
  // Far out the gaps stop growing at 60 s, and the link counts as dead after 20 sends.
  auto tl = TransmissionTimes(0, 20 * 60000, &dead);
  ASSERT_GE(tl.size(), 20u);
  for (std::size_t i = 1; i < tl.size(); ++i) EXPECT_LE(tl[i] - tl[i - 1], 60010u) << i;
  EXPECT_EQ(tl.back() - tl[tl.size() - 2], tl[tl.size() - 2] - tl[tl.size() - 3]);
  EXPECT_TRUE(dead);
}

TEST(KcpEngine, FastResendAfterOneSkip) {
  EnginePair p(1, {}, 1);
  ikcp_nodelay(p.a(), 1, 10, 1, 1);
  ikcp_nodelay(p.b(), 1, 10, 1, 1);
  p.record = true;
  bool droppedFirst = false;
  p.filter = [&](int from, const Bytes& d) {
    if (from != 0 || droppedFirst) return true;
    droppedFirst = true;  // the first datagram of a (sn 0) is lost
    return Segments(d)[0].sn != 0;
  };
  for (int i = 0; i < 3; ++i) Send(p.a(), Bytes(1000, static_cast<std::uint8_t>(i)));
  for (int i = 0; i < 60; ++i) p.Step(1);
  // sn 0 went out again well before its 200 ms RTO: skipped once by the acknowledgements of 1, 2.
  std::vector<std::uint32_t> sn0;
  for (const auto& [t, d] : p.log[0]) {
    for (const auto& h : Segments(d)) {
      if (h.cmd == 81 && h.sn == 0) sn0.push_back(t);
    }
  }
  ASSERT_EQ(sn0.size(), 2u);
  EXPECT_LT(sn0[1], 60u);
  EXPECT_EQ(EnginePair::Drain(p.b()).size(), 3u);
}

TEST(KcpEngine, ASkippedSegmentResentOnItsTimeOutIsResentFastAtTheNextFlush) {
  // sn 0 is skipped twice (resend 2) but no update runs until its time-out is due at 1200: that
  // flush resends it on the time-out, and the flush of the next tick (1210) once more for the
  // skips; the flushes in between put nothing out.
  Captured a(1);
  ikcp_nodelay(a.kcp, 1, 10, 2, 1);
  ikcp_update(a.kcp, 1000);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Send(a.kcp, Bytes(100, 1)), 0);
  ikcp_update(a.kcp, 1000);
  ASSERT_EQ(a.out.size(), 1u);
  for (std::uint32_t sn : {1u, 2u}) {
    Bytes ack(24, 0);
    SegmentHeader h;
    h.conv = 1;
    h.cmd = Core::Kcp::kCmdAck;
    h.wnd = 128;
    h.ts = 1000;
    h.sn = sn;
    Core::Kcp::EncodeHeader(ack.data(), h);
    ASSERT_EQ(a.Input(ack), 0);
  }
  std::vector<std::uint32_t> sn0;
  for (std::uint32_t t = 1200; t <= 1215; ++t) {
    const std::size_t before = a.out.size();
    ikcp_update(a.kcp, t);
    for (std::size_t i = before; i < a.out.size(); ++i) {
      for (const auto& h : Segments(a.out[i])) {
        if (h.cmd == Core::Kcp::kCmdPush && h.sn == 0) sn0.push_back(t);
      }
    }
  }
  EXPECT_EQ(sn0, (std::vector<std::uint32_t>{1200, 1210}));
}

TEST(KcpEngine, CongestionWindowUnlessNcIsSet) {
  for (int nc : {0, 1}) {
    SCOPED_TRACE(nc);
    Captured a(1);
    ikcp_nodelay(a.kcp, 1, 10, 1, nc);
    ikcp_wndsize(a.kcp, 32, 128);
    for (int i = 0; i < 50; ++i) Send(a.kcp, Bytes(1000, 1));
    ikcp_update(a.kcp, 0);
    std::size_t pushes = 0;
    for (const auto& d : a.out) pushes += Segments(d).size();
    EXPECT_EQ(pushes, nc == 0 ? 1u : 32u);  // slow start from one segment, or the send window
  }
}

TEST(KcpEngine, TheWindowNeverSplitsTheMessageAtTheHead) {
  // With nc 0 the window starts (and after a time-out restarts) at one segment; the fragments of
  // the oldest message still go out together, and the messages behind it wait for the window
  // (3 x 1376 + 1 bytes: 4 fragments).
  struct Case {
    int head;
    std::size_t pushes;
  };
  for (const Case& c : {Case{1376, 1}, Case{3 * 1376, 3}, Case{3 * 1376 + 1, 4}}) {
    SCOPED_TRACE(c.head);
    Captured a(1);
    ikcp_nodelay(a.kcp, 1, 10, 1, 0);
    ikcp_wndsize(a.kcp, 32, 128);
    Send(a.kcp, Bytes(static_cast<std::size_t>(c.head), 1));
    for (int i = 0; i < 10; ++i) Send(a.kcp, Bytes(1000, 2));
    ikcp_update(a.kcp, 0);
    std::size_t pushes = 0;
    for (const auto& d : a.out) pushes += Segments(d).size();
    EXPECT_EQ(pushes, c.pushes);
  }
}

TEST(KcpEngine, ATightReceiverShutsTheWindowAndReopensIt) {
  EnginePair p(1, {}, 1);
  ikcp_nodelay(p.a(), 1, 10, 1, 1);
  ikcp_wndsize(p.a(), 128, 128);
  ikcp_wndsize(p.b(), 128, 16);  // 16 is raised to the smallest receive window, 128
  p.record = true;
  constexpr int kCount = 300;
  for (int i = 0; i < kCount; ++i) Send(p.a(), {static_cast<std::uint8_t>(i)});
  for (int i = 0; i < 9000; i += 10) p.Step(10);  // b reads nothing
  auto* a = &Core::Kcp::Control(p.a());
  EXPECT_EQ(a->RemoteWindow(), 0u);
  int wask = 0;
  for (const auto& [t, d] : p.log[0]) {
    for (const auto& h : Segments(d)) wask += h.cmd == 83;
  }
  EXPECT_GE(wask, 1);  // the shut window was probed after 7 s
  std::vector<Bytes> got;
  for (int i = 0; i < 1000 && got.size() < kCount; ++i) {
    for (auto& m : EnginePair::Drain(p.b())) got.push_back(std::move(m));
    p.Step(10);
  }
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[i], (Bytes{static_cast<std::uint8_t>(i)})) << i;
  int wins = 0;
  for (const auto& [t, d] : p.log[1]) {
    for (const auto& h : Segments(d)) wins += h.cmd == 84;
  }
  EXPECT_GE(wins, 1);  // b told a that its window opened again
}

TEST(KcpEngine, EveryMessageArrivesOnceInOrderThroughALossyChannel) {
  const struct {
    std::uint32_t seed;
    std::uint32_t start;
    Loss loss;
  } cases[] = {
      {1, 0, {0.3, 0.1, 0.1}},
      {2, 0xFFFFFFFFu - 3000, {0.3, 0.1, 0.2}},  // the clock wraps on the way
      {3, 12345, {0.1, 0.3, 0.3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    EnginePair p(0xC0FFEE, c.loss, c.seed, c.start);
    for (ikcpcb* k : {p.a(), p.b()}) {
      ikcp_nodelay(k, 1, 10, 1, 0);
      ikcp_wndsize(k, 128, 128);
    }
    constexpr int kCount = 300;
    std::vector<Bytes> sentA, sentB;
    for (int i = 0; i < kCount; ++i) {
      sentA.push_back(kcptest::Bytes(static_cast<std::size_t>(1 + (i * 97) % 4000), static_cast<std::uint8_t>(i)));
      sentB.push_back(kcptest::Bytes(static_cast<std::size_t>(1 + (i * 13) % 300), static_cast<std::uint8_t>(i + 1)));
      ASSERT_EQ(Send(p.a(), sentA.back()), 0);
      ASSERT_EQ(Send(p.b(), sentB.back()), 0);
    }
    std::vector<Bytes> gotA, gotB;
    for (int t = 0; t < 600000 && (gotA.size() < kCount || gotB.size() < kCount); t += 5) {
      p.Step(5);
      for (auto& m : EnginePair::Drain(p.b())) gotB.push_back(std::move(m));
      for (auto& m : EnginePair::Drain(p.a())) gotA.push_back(std::move(m));
    }
    EXPECT_TRUE(gotB == sentA);
    EXPECT_TRUE(gotA == sentB);
    EXPECT_GT(Core::Kcp::Control(p.a()).Retransmissions(), 10u);  // the channel did lose
    for (int i = 0; i < 200; ++i) p.Step(5);
    EXPECT_TRUE(EnginePair::Drain(p.a()).empty());  // nothing twice
    EXPECT_TRUE(EnginePair::Drain(p.b()).empty());
  }
}

TEST(KcpEngine, Tuning) {
  Captured a(1);
  auto* c = &Core::Kcp::Control(a.kcp);
  EXPECT_EQ(c->Rto(), 200u);
  EXPECT_EQ(c->SendWindow(), 32u);
  EXPECT_EQ(c->ReceiveWindow(), 128u);
  EXPECT_EQ(c->Mss(), 1376u);
  EXPECT_EQ(c->MinRto(), 100u);
  EXPECT_EQ(ikcp_nodelay(a.kcp, 1, -1, -1, -1), 0);
  EXPECT_EQ(c->MinRto(), 30u);
  EXPECT_EQ(c->Interval(), 100u);  // -1 leaves it
  EXPECT_LT(ikcp_setmtu(a.kcp, 49), 0);
  EXPECT_EQ(ikcp_setmtu(a.kcp, 576), 0);
  EXPECT_EQ(c->Mss(), 552u);
  EXPECT_EQ(ikcp_wndsize(a.kcp, 0, 300), 0);
  EXPECT_EQ(c->SendWindow(), 32u);
  EXPECT_EQ(c->ReceiveWindow(), 300u);
  EXPECT_LT(ikcp_input(nullptr, "x", 1), 0);
  ikcp_release(nullptr);
}

}  // namespace
