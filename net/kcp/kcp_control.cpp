#include "net/kcp/kcp_control.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Core::Kcp {

namespace {

constexpr std::uint32_t kAskSend = 1;  // a window probe is due
constexpr std::uint32_t kAskTell = 2;  // the peer asked for our window, or it reopened

bool KnownCommand(std::uint8_t cmd) { return cmd >= kCmdPush && cmd <= kCmdWins; }

}  // namespace

KcpControl::KcpControl(std::uint32_t conv, void* user, IKCPCB* self)
    : conv_(conv), user_(user), self_(self) {
  // One segment may go out on the first flush; the window opens as acknowledgements arrive.
  cwnd_ = 1;
  incr_ = mss_;
}

int KcpControl::Send(const std::uint8_t* data, int len) {
  if (len < 0 || (data == nullptr && len > 0)) return -1;
  const auto total = static_cast<std::uint32_t>(len);
  const std::uint32_t count = total <= mss_ ? 1 : (total + mss_ - 1) / mss_;
  if (count >= kMaxFragments) return -2;
  std::uint32_t offset = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t size = std::min(mss_, total - offset);
    Segment seg;
    seg.h.frg = static_cast<std::uint8_t>(count - i - 1);
    seg.data.assign(data + offset, data + offset + size);
    seg.h.len = size;
    sndQueue_.push_back(std::move(seg));
    offset += size;
  }
  return 0;
}

int KcpControl::PeekSize() const {
  if (rcvQueue_.empty()) return -1;
  const Segment& first = rcvQueue_.front();
  if (first.h.frg == 0) return static_cast<int>(first.data.size());
  if (rcvQueue_.size() < static_cast<std::size_t>(first.h.frg) + 1) return -1;
  // The message runs to the first segment marked last; a peer's fragment numbers need not count
  // down, so a queue without such a segment holds no whole message yet.
  std::int64_t length = 0;
  for (const Segment& seg : rcvQueue_) {
    length += static_cast<std::int64_t>(seg.data.size());
    if (seg.h.frg == 0) return length > std::numeric_limits<int>::max() ? -1 : static_cast<int>(length);
  }
  return -1;
}

int KcpControl::Recv(std::uint8_t* buf, int len) {
  if (rcvQueue_.empty()) return -1;
  const int size = PeekSize();
  if (size < 0) return -2;
  if (size > len || (buf == nullptr && size > 0)) return -3;
  // A full queue advertised a closed window; once it drains the peer must hear it reopen.
  const bool recover = rcvQueue_.size() >= rcvWnd_;
  int n = 0;
  for (;;) {
    Segment& seg = rcvQueue_.front();
    if (!seg.data.empty()) std::memcpy(buf + n, seg.data.data(), seg.data.size());
    n += static_cast<int>(seg.data.size());
    const std::uint8_t frg = seg.h.frg;
    rcvQueue_.pop_front();
    if (frg == 0) break;
  }
  MoveReadyToQueue();
  if (recover && rcvQueue_.size() < rcvWnd_) probe_ |= kAskTell;
  return n;
}

int KcpControl::Check(const std::uint8_t* data, long size) const {
  if (data == nullptr || size < kHeaderSize) return -1;
  long offset = 0;
  while (offset < size) {
    if (size - offset < kHeaderSize) return -1;
    const SegmentHeader h = DecodeHeader(data + offset);
    if (h.conv != conv_) return -1;
    if (h.len > static_cast<unsigned long>(size - offset - kHeaderSize)) return -2;
    if (!KnownCommand(h.cmd)) return -3;
    offset += kHeaderSize + static_cast<long>(h.len);
  }
  return 0;
}

int KcpControl::Input(const std::uint8_t* data, long size) {
  if (const int rc = Check(data, size); rc < 0) return rc;
  const std::uint32_t prevUna = sndUna_;
  bool acked = false;
  std::uint32_t maxAck = 0;
  long offset = 0;
  while (offset < size) {
    const SegmentHeader h = DecodeHeader(data + offset);
    const std::uint8_t* payload = data + offset + kHeaderSize;
    offset += kHeaderSize + static_cast<long>(h.len);

    rmtWnd_ = h.wnd;
    AckedUpTo(h.una);
    ShrinkSendBuffer();
    switch (h.cmd) {
      case kCmdAck:
        if (Diff(current_, h.ts) >= 0) UpdateRtt(Diff(current_, h.ts));
        Acked(h.sn);
        ShrinkSendBuffer();
        if (!acked || Diff(h.sn, maxAck) > 0) maxAck = h.sn;
        acked = true;
        break;
      case kCmdPush:
        // Inside the receive window it is acknowledged even when already held (the first ACK
        // may have been lost); beyond it, it is dropped unanswered and sent again later.
        if (Diff(h.sn, rcvNxt_ + rcvWnd_) < 0) {
          ackList_.emplace_back(h.sn, h.ts);
          if (Diff(h.sn, rcvNxt_) >= 0) TakeData(h, payload);
        }
        break;
      case kCmdWask:
        probe_ |= kAskTell;
        break;
      default:  // kCmdWins: the window was taken above
        break;
    }
  }
  if (acked) CountSkips(maxAck);

  // Congestion window: slow start below ssthresh, then about one segment per round trip.
  if (Diff(sndUna_, prevUna) > 0 && cwnd_ < rmtWnd_) {
    const std::uint32_t mss = mss_;
    if (cwnd_ < ssthresh_) {
      cwnd_ += 1;
      incr_ += mss;
    } else {
      if (incr_ < mss) incr_ = mss;
      incr_ += (mss * mss) / incr_ + mss / 16;
      if ((cwnd_ + 1) * mss <= incr_) cwnd_ += 1;
    }
    if (cwnd_ > rmtWnd_) {
      cwnd_ = rmtWnd_;
      incr_ = rmtWnd_ * mss;
    }
  }
  return 0;
}

void KcpControl::UpdateRtt(std::int32_t rtt) {
  // Smoothed round trip and its variation, in 64 bits: a hostile ts may give any 31-bit value.
  std::int64_t srtt = rxSrtt_;
  std::int64_t rttval = rxRttVal_;
  if (srtt == 0) {
    srtt = rtt;
    rttval = rtt / 2;
  } else {
    const std::int64_t delta = rtt > srtt ? rtt - srtt : srtt - rtt;
    rttval = (3 * rttval + delta) / 4;
    srtt = (7 * srtt + rtt) / 8;
    if (srtt < 1) srtt = 1;
  }
  rxSrtt_ = static_cast<std::int32_t>(srtt);
  rxRttVal_ = static_cast<std::int32_t>(rttval);
  const std::int64_t rto = srtt + std::max<std::int64_t>(interval_, 4 * rttval);
  rxRto_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(rto, rxMinRto_, kRtoMax));
}

void KcpControl::ShrinkSendBuffer() { sndUna_ = sndBuf_.empty() ? sndNxt_ : sndBuf_.front().h.sn; }

void KcpControl::AckedUpTo(std::uint32_t una) {
  while (!sndBuf_.empty() && Diff(una, sndBuf_.front().h.sn) > 0) sndBuf_.pop_front();
}

void KcpControl::Acked(std::uint32_t sn) {
  if (Diff(sn, sndUna_) < 0 || Diff(sn, sndNxt_) >= 0) return;
  for (auto it = sndBuf_.begin(); it != sndBuf_.end(); ++it) {
    if (it->h.sn == sn) {
      sndBuf_.erase(it);
      return;
    }
    if (Diff(sn, it->h.sn) < 0) return;
  }
}

void KcpControl::CountSkips(std::uint32_t sn) {
  if (Diff(sn, sndUna_) < 0 || Diff(sn, sndNxt_) >= 0) return;
  for (Segment& seg : sndBuf_) {
    if (Diff(sn, seg.h.sn) <= 0) break;
    seg.fastack += 1;
    if (fastresend_ > 0 && seg.fastack >= fastresend_) fastResendDue_ = true;
  }
}

void KcpControl::TakeData(const SegmentHeader& h, const std::uint8_t* payload) {
  const std::uint32_t sn = h.sn;
  if (Diff(sn, rcvNxt_ + rcvWnd_) >= 0 || Diff(sn, rcvNxt_) < 0) return;
  auto it = rcvBuf_.end();
  while (it != rcvBuf_.begin()) {
    auto prev = std::prev(it);
    if (prev->h.sn == sn) return;  // a duplicate
    if (Diff(sn, prev->h.sn) > 0) break;
    it = prev;
  }
  Segment seg;
  seg.h = h;
  seg.data.assign(payload, payload + h.len);
  rcvBuf_.insert(it, std::move(seg));
  MoveReadyToQueue();
}

void KcpControl::MoveReadyToQueue() {
  while (!rcvBuf_.empty() && rcvBuf_.front().h.sn == rcvNxt_ && rcvQueue_.size() < rcvWnd_) {
    rcvQueue_.push_back(std::move(rcvBuf_.front()));
    rcvBuf_.pop_front();
    rcvNxt_ += 1;
  }
}

std::uint16_t KcpControl::FreeReceiveSlots() const {
  if (rcvQueue_.size() >= rcvWnd_) return 0;
  return static_cast<std::uint16_t>(std::min<std::size_t>(rcvWnd_ - rcvQueue_.size(), 0xFFFF));
}

void KcpControl::EmitRaw() {
  if (out_.empty()) return;
  if (output_ != nullptr) {
    output_(reinterpret_cast<const char*>(out_.data()), static_cast<int>(out_.size()), self_, user_);
  }
  out_.clear();
}

void KcpControl::Emit(const SegmentHeader& h, const std::uint8_t* payload) {
  const std::size_t need = kHeaderSize + static_cast<std::size_t>(h.len);
  if (!out_.empty() && out_.size() + need > mtu_) EmitRaw();
  const std::size_t at = out_.size();
  out_.resize(at + need);
  EncodeHeader(out_.data() + at, h);
  if (h.len > 0) std::memcpy(out_.data() + at + kHeaderSize, payload, h.len);
}

void KcpControl::Update(std::uint32_t current) {
  current_ = current;
  if (!updated_) {
    updated_ = true;
    tsFlush_ = current;
  }
  std::int32_t slap = Diff(current, tsFlush_);
  if (slap >= 10000 || slap < -10000) {
    tsFlush_ = current;
    slap = 0;
  }
  if (slap >= 0) {
    tsFlush_ += interval_;
    if (Diff(current, tsFlush_) >= 0) tsFlush_ = current + interval_;
    Flush();
    return;
  }
  // Acknowledgements, fast and time-out resends and new data that the window lets through go out
  // at once instead of at the next tick: no side of a round trip waits for an interval (a resend
  // waiting for the tick made a round trip with two losses ~8 ms longer at 10 % loss). The tick
  // still paces window probes and the regular flush.
  if (!ackList_.empty() || fastResendDue_ || (!sndBuf_.empty() && Diff(current, nextResend_) >= 0) ||
      (!sndQueue_.empty() && Diff(sndNxt_, sndUna_ + SendWindowNow()) < 0)) {
    Flush();
  }
}

std::uint32_t KcpControl::SendWindowNow() const {
  std::uint32_t cwnd = std::min(sndWnd_, rmtWnd_);
  if (!nocwnd_) {
    // Never below what is left of the oldest message: a message is useful to the receiver only
    // whole, so after a loss shut the window to one segment, the other fragments of a message of a
    // few would each wait a round trip (or the peer's acknowledgement tick) for nothing. Only the
    // message at the head counts, so the window still throttles everything behind it.
    std::uint32_t head = 0;
    if (!sndBuf_.empty()) {
      head = static_cast<std::uint32_t>(sndBuf_.front().h.frg) + 1;
    } else if (!sndQueue_.empty()) {
      head = static_cast<std::uint32_t>(sndQueue_.front().h.frg) + 1;
    }
    cwnd = std::min(std::max(cwnd_, head), cwnd);
  }
  return cwnd;
}

void KcpControl::Flush() {
  if (!updated_) return;
  const std::uint32_t current = current_;
  const bool fastDue = std::exchange(fastResendDue_, false);

  SegmentHeader h;
  h.conv = conv_;
  h.cmd = kCmdAck;
  h.wnd = FreeReceiveSlots();
  h.una = rcvNxt_;
  for (const auto& [sn, ts] : ackList_) {
    h.sn = sn;
    h.ts = ts;
    Emit(h, nullptr);
  }
  ackList_.clear();
  h.sn = 0;
  h.ts = 0;

  // A peer whose window is shut is asked for it, less and less often.
  if (rmtWnd_ == 0) {
    if (probeWait_ == 0) {
      probeWait_ = kProbeInit;
      tsProbe_ = current + probeWait_;
    } else if (Diff(current, tsProbe_) >= 0) {
      if (probeWait_ < kProbeInit) probeWait_ = kProbeInit;
      probeWait_ += probeWait_ / 2;
      if (probeWait_ > kProbeLimit) probeWait_ = kProbeLimit;
      tsProbe_ = current + probeWait_;
      probe_ |= kAskSend;
    }
  } else {
    tsProbe_ = 0;
    probeWait_ = 0;
  }
  if (probe_ & kAskSend) {
    h.cmd = kCmdWask;
    Emit(h, nullptr);
  }
  if (probe_ & kAskTell) {
    h.cmd = kCmdWins;
    Emit(h, nullptr);
  }
  probe_ = 0;

  const std::uint32_t cwnd = SendWindowNow();
  std::size_t fresh = 0;  // segments moved into the window by this flush, at the end of sndBuf_
  while (Diff(sndNxt_, sndUna_ + cwnd) < 0 && !sndQueue_.empty()) {
    Segment seg = std::move(sndQueue_.front());
    sndQueue_.pop_front();
    seg.h.conv = conv_;
    seg.h.cmd = kCmdPush;
    seg.h.ts = current;
    seg.h.sn = sndNxt_++;
    seg.resendts = current;
    seg.rto = rxRto_;
    seg.fastack = 0;
    seg.xmit = 0;
    sndBuf_.push_back(std::move(seg));
    ++fresh;
  }

  const std::uint32_t resent = fastresend_ > 0 ? fastresend_ : 0xFFFFFFFFu;
  const std::uint32_t rtomin = nodelay_ == 0 ? (rxRto_ >> 3) : 0;
  bool lost = false;
  bool change = false;
  // A segment already in flight is sent again only when its time-out is due (none is before
  // nextResend_) or it may be resent fast (fastDue, or rescan_). Otherwise the pass over them
  // would change nothing: only the fresh ones are looked at, and the earliest resend time of the
  // others stays nextResend_.
  const bool all = fastDue || rescan_ || Diff(current, nextResend_) >= 0;
  rescan_ = false;
  std::int32_t soonest = std::numeric_limits<std::int32_t>::max();  // of the resend times, counted from now
  if (!all && fresh < sndBuf_.size()) soonest = Diff(nextResend_, current);
  for (auto it = all ? sndBuf_.begin() : sndBuf_.end() - static_cast<std::ptrdiff_t>(fresh); it != sndBuf_.end(); ++it) {
    Segment& seg = *it;
    bool needsend = false;
    if (seg.xmit == 0) {
      needsend = true;
      seg.xmit = 1;
      seg.rto = rxRto_;
      seg.resendts = current + seg.rto + rtomin;
    } else if (Diff(current, seg.resendts) >= 0) {
      needsend = true;
      seg.xmit += 1;
      xmitTotal_ += 1;
      if (nodelay_ == 0) {
        seg.rto += std::max(seg.rto, rxRto_);
      } else {
        const std::uint32_t step = nodelay_ < 2 ? seg.rto : rxRto_;
        seg.rto += step / 2;
      }
      seg.rto = std::min(seg.rto, kRtoMax);
      seg.resendts = current + seg.rto;
      lost = true;
      if (seg.fastack >= resent) rescan_ = true;  // its fast resend comes at the next flush
    } else if (seg.fastack >= resent) {
      if (seg.xmit <= fastlimit_ || fastlimit_ == 0) {
        needsend = true;
        seg.xmit += 1;
        seg.fastack = 0;
        seg.resendts = current + seg.rto;
        change = true;
      }
    }
    soonest = std::min(soonest, Diff(seg.resendts, current));
    if (!needsend) continue;
    seg.h.ts = current;
    seg.h.wnd = h.wnd;
    seg.h.una = rcvNxt_;
    Emit(seg.h, seg.data.data());
    if (seg.xmit >= deadLink_) state_ = 0xFFFFFFFFu;
  }
  EmitRaw();
  nextResend_ = current + static_cast<std::uint32_t>(soonest);

  if (change) {
    const std::uint32_t inflight = sndNxt_ - sndUna_;
    ssthresh_ = std::max(inflight / 2, kThreshMin);
    cwnd_ = ssthresh_ + resent;
    incr_ = cwnd_ * mss_;
  }
  if (lost) {
    ssthresh_ = std::max(cwnd / 2, kThreshMin);
    cwnd_ = 1;
    incr_ = mss_;
  }
  if (cwnd_ < 1) {
    cwnd_ = 1;
    incr_ = mss_;
  }
}

int KcpControl::SetNoDelay(int nodelay, int interval, int resend, int nc) {
  if (nodelay >= 0) {
    nodelay_ = static_cast<std::uint32_t>(nodelay);
    rxMinRto_ = nodelay != 0 ? kRtoNoDelayMin : kRtoMin;
  }
  if (interval >= 0) interval_ = static_cast<std::uint32_t>(std::clamp(interval, 10, 5000));
  if (resend >= 0) {
    fastresend_ = static_cast<std::uint32_t>(resend);
    rescan_ = true;  // segments already skipped may have reached the new count
  }
  if (nc >= 0) nocwnd_ = nc != 0;
  return 0;
}

int KcpControl::SetMtu(int mtu) {
  if (mtu < 50) return -1;
  mtu_ = static_cast<std::uint32_t>(mtu);
  mss_ = mtu_ - kHeaderSize;
  return 0;
}

int KcpControl::SetWindowSize(int sndwnd, int rcvwnd) {
  if (sndwnd > 0) sndWnd_ = static_cast<std::uint32_t>(sndwnd);
  if (rcvwnd > 0) rcvWnd_ = std::max(static_cast<std::uint32_t>(rcvwnd), kWndRcvDefault);
  return 0;
}

}  // namespace Core::Kcp
