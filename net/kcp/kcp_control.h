// KcpControl: one end of a KCP conversation, the reliable, ordered message protocol over
// datagrams that the game-server connection CSocketKCP runs on UDP. The C functions of
// net/kcp/ikcp.h are a thin shell over it.
//
// Sending: Send cuts a message into fragments of at most mss = mtu - 24 bytes (frg counts down to
// 0; 128 fragments or more are refused) and queues them. Update runs the clock: every `interval`
// ms, and at once when acknowledgements, fast resends or time-out resends are due or new data
// fits into the window, Flush moves queued fragments into the send window (min of the own send window, the peer's advertised window and, unless nc is set, the
// congestion window), sends what is new, due for retransmission (RTO with back-off) or skipped
// `fastresend` times by later acknowledgements, plus pending acknowledgements and window probes,
// packed into datagrams of at most the MTU that go to the output function. Output runs only
// inside Update (and Flush).
// Receiving: Input takes one datagram; PeekSize/Recv hand out whole messages in order.
//
// Time is a 32-bit millisecond clock compared on the circle, so it may wrap; a jump of more
// than 10 s (a clock reset) restarts the flush schedule instead of flushing in a burst.
//
// Failure: a datagram that is malformed anywhere (short header, foreign conv, a len past its
// end, unknown command) is rejected whole with a negative answer and changes nothing. No
// operation throws (allocation failure ends the process, as everywhere in the system).
// Thread-safety: none; the owner serialises every call (CSocketKCP holds its lock around them).
// Ownership: the object owns its queues; the output function and `user` are the owner's.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "net/kcp/kcp_wire.h"

struct IKCPCB;  // the C handle (net/kcp/ikcp.h) that owns this object

namespace Core::Kcp {

class KcpControl {
 public:
  // Sends one datagram; answers are ignored. `self` is the handle the C shell hands out.
  using OutputFn = int (*)(const char* buf, int len, IKCPCB* self, void* user);

  static constexpr std::uint32_t kRtoNoDelayMin = 30;
  static constexpr std::uint32_t kRtoMin = 100;
  static constexpr std::uint32_t kRtoDefault = 200;
  static constexpr std::uint32_t kRtoMax = 60000;
  static constexpr std::uint32_t kWndSndDefault = 32;
  static constexpr std::uint32_t kWndRcvDefault = 128;  // also the smallest receive window
  static constexpr std::uint32_t kMtuDefault = 1400;
  static constexpr std::uint32_t kIntervalDefault = 100;
  static constexpr std::uint32_t kDeadLink = 20;
  static constexpr std::uint32_t kFastAckLimit = 5;
  static constexpr std::uint32_t kMaxFragments = 128;  // a message needs fewer than this
  static constexpr std::uint32_t kProbeInit = 7000;
  static constexpr std::uint32_t kProbeLimit = 120000;
  static constexpr std::uint32_t kThreshInit = 2;
  static constexpr std::uint32_t kThreshMin = 2;

  KcpControl(std::uint32_t conv, void* user, IKCPCB* self);

  void SetOutput(OutputFn output) { output_ = output; }

  // Queues one message of `len` bytes (0 is an empty message). Answers 0, or -1 for a negative
  // length or missing bytes, -2 when it would take 128 fragments or more.
  int Send(const std::uint8_t* data, int len);
  // The size of the next whole message (0 for an empty one), or -1 when none is complete.
  int PeekSize() const;
  // Moves the next whole message into `buf` and answers its size; -1 none ready, -2 none
  // complete, -3 `len` too small (the message stays queued).
  int Recv(std::uint8_t* buf, int len);
  // One datagram from the peer. Answers 0, or -1 short header or foreign conv, -2 a len past the
  // datagram's end, -3 an unknown command; a negative answer leaves everything unchanged.
  int Input(const std::uint8_t* data, long size);
  void Update(std::uint32_t current);
  void Flush();

  int SetNoDelay(int nodelay, int interval, int resend, int nc);
  int SetMtu(int mtu);
  int SetWindowSize(int sndwnd, int rcvwnd);

  // --- state a caller or a test may read ---
  std::uint32_t Conv() const { return conv_; }
  std::uint32_t Mss() const { return mss_; }
  std::uint32_t Interval() const { return interval_; }
  std::uint32_t Rto() const { return rxRto_; }
  std::uint32_t MinRto() const { return rxMinRto_; }
  std::uint32_t SendWindow() const { return sndWnd_; }
  std::uint32_t ReceiveWindow() const { return rcvWnd_; }
  std::uint32_t RemoteWindow() const { return rmtWnd_; }
  std::uint32_t CongestionWindow() const { return cwnd_; }
  // Segments sent and not yet acknowledged, and messages queued behind the window.
  std::size_t InFlight() const { return sndBuf_.size(); }
  std::size_t QueuedToSend() const { return sndQueue_.size(); }
  // Set once a segment has been sent kDeadLink times without an acknowledgement.
  bool DeadLink() const { return state_ != 0; }
  std::uint32_t Retransmissions() const { return xmitTotal_; }

 private:
  struct Segment {
    SegmentHeader h;
    std::uint32_t resendts = 0;
    std::uint32_t rto = 0;
    std::uint32_t fastack = 0;
    std::uint32_t xmit = 0;
    std::vector<std::uint8_t> data;
  };

  // Whether the whole datagram is well formed.
  int Check(const std::uint8_t* data, long size) const;
  void UpdateRtt(std::int32_t rtt);
  void ShrinkSendBuffer();
  void AckedUpTo(std::uint32_t una);  // everything below una has arrived
  void Acked(std::uint32_t sn);
  void CountSkips(std::uint32_t sn);
  void TakeData(const SegmentHeader& h, const std::uint8_t* payload);
  void MoveReadyToQueue();
  std::uint16_t FreeReceiveSlots() const;
  // How many segments may be unacknowledged now.
  std::uint32_t SendWindowNow() const;
  // Appends one segment to the outgoing datagram, sending it first when it would overflow.
  void Emit(const SegmentHeader& h, const std::uint8_t* payload);
  void EmitRaw();

  // constant after construction
  const std::uint32_t conv_;
  void* const user_;
  IKCPCB* const self_;

  OutputFn output_ = nullptr;
  std::uint32_t mtu_ = kMtuDefault;
  std::uint32_t mss_ = kMtuDefault - kHeaderSize;
  std::uint32_t state_ = 0;
  std::uint32_t sndUna_ = 0;
  std::uint32_t sndNxt_ = 0;
  std::uint32_t rcvNxt_ = 0;
  std::uint32_t ssthresh_ = kThreshInit;
  std::int32_t rxRttVal_ = 0;
  std::int32_t rxSrtt_ = 0;
  std::uint32_t rxRto_ = kRtoDefault;
  std::uint32_t rxMinRto_ = kRtoMin;
  std::uint32_t sndWnd_ = kWndSndDefault;
  std::uint32_t rcvWnd_ = kWndRcvDefault;
  std::uint32_t rmtWnd_ = kWndRcvDefault;
  std::uint32_t cwnd_ = 0;
  std::uint32_t incr_ = 0;
  std::uint32_t probe_ = 0;
  std::uint32_t current_ = 0;
  std::uint32_t interval_ = kIntervalDefault;
  std::uint32_t tsFlush_ = kIntervalDefault;
  std::uint32_t xmitTotal_ = 0;
  std::uint32_t nodelay_ = 0;
  bool updated_ = false;
  std::uint32_t tsProbe_ = 0;
  std::uint32_t probeWait_ = 0;
  std::uint32_t deadLink_ = kDeadLink;
  std::uint32_t fastresend_ = 0;
  std::uint32_t fastlimit_ = kFastAckLimit;
  bool nocwnd_ = false;
  bool fastResendDue_ = false;  // a segment has been skipped `fastresend_` times since the flush
  // The earliest time-out resend of the segments in flight at the last flush (an acknowledgement
  // since then can only make it later, which costs one flush that finds nothing due).
  std::uint32_t nextResend_ = 0;
  // The next flush looks at every segment in flight for a fast resend: one was resent on its
  // time-out while its skips had reached the count, or the count changed.
  bool rescan_ = false;

  std::deque<Segment> sndQueue_;  // messages' fragments not yet in the window
  std::deque<Segment> sndBuf_;    // sent, not yet acknowledged; ascending sn
  std::deque<Segment> rcvBuf_;    // arrived out of order; ascending sn
  std::deque<Segment> rcvQueue_;  // in order, ready for Recv
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ackList_;  // (sn, ts) to acknowledge
  std::vector<std::uint8_t> out_;  // the datagram being packed, mtu_ bytes at most
};

}  // namespace Core::Kcp
