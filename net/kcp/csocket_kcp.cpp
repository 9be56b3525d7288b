/*
 * Carries length-prefixed messages over UDP through a KCP engine state that each connection owns.
 * Outgoing bytes enter the engine in Send; the datagrams it produces come back through
 * OnIKCPOutput into pendingOut_ and go to the socket once sync_ is free. Incoming datagrams pass
 * through the engine into recvBuffer, from which CutFrames takes whole frames and Deliver hands
 * them to the callback. OnThreadConnected must have stored a state before Send or Update can do
 * anything with the engine.
 */
#include "net/kcp/csocket_kcp.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "foundation/time_kit.h"
#include "net/socket/csocket_factory.h"

namespace Core {

namespace {

// Leads from an engine handle to its connection, since the output function looks its owner up by
// handle. The pointers own nothing: ReleaseLocked removes an entry before the state is freed.
struct Connections {
  std::mutex mu;
  std::unordered_map<const ikcpcb*, CSocketKCP*> byHandle;  // guarded by mu
};

Connections& Map() {
  static Connections* c = new Connections();  // used from destructors at any time
  return *c;
}

// Runs during static initialization, so the factory can create this type without naming the class.
// The constructor mentions the flag only to count as a use of it.
const bool registered = CSocketFactory::Register(CSocketType::SOCKET_KCP, [] {
  return std::static_pointer_cast<CSocket>(std::make_shared<CSocketKCP>());
});

}  // namespace

CSocketKCP::CSocketKCP() : CSocketSocket(SocketType::Dgram, ProtocolType::Udp) { (void)registered; }

CSocketKCP::~CSocketKCP() {
  std::lock_guard<std::mutex> lock(sync_);
  ReleaseLocked();
}

void CSocketKCP::IsReceiving(bool /*value*/) { throw NotSupported("NotSupportedException"); }

bool CSocketKCP::IsRegistered(const ikcpcb* kcp) {
  std::lock_guard<std::mutex> lock(Map().mu);
  return Map().byHandle.count(kcp) != 0;
}

std::uint32_t CSocketKCP::Now() { return static_cast<std::uint32_t>(TimeKit::GetNowUnixTime()); }

// Clears kcp_ first, so the lock-free tests in Send and Update already see null while the state is
// torn down. The map entry goes before the memory does, because a new state could get the same
// address and its entry would then be erased by mistake. Unsent datagrams of the old state are
// dropped, and a second call finds null and frees nothing.
void CSocketKCP::ReleaseLocked() {
  ikcpcb* kcp = kcp_.exchange(nullptr, std::memory_order_acq_rel);
  pendingOut_.clear();
  if (kcp == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(Map().mu);
    Map().byHandle.erase(kcp);
  }
  IKCP_API::ikcp_release(kcp);
}

void CSocketKCP::DoThreadConnectAsync() {
  recvLen.store(-1, std::memory_order_release);
  CSocketSocket::DoThreadConnectAsync();
}

void CSocketKCP::OnThreadConnected(const SockPtr& sock) {
  if (Disposed()) return;
  ikcpcb* kcp = IKCP_API::ikcp_create(ConversationId.load(std::memory_order_relaxed), nullptr);
  if (kcp == nullptr) {
    OnSocketError("CSocketKCP:: IKCP Create Failed!");
    return;
  }
  // The state is fully configured while still private to this thread; the store into kcp_ below
  // makes it visible to Send and Update.
  IKCP_API::ikcp_setoutput(kcp, &CSocketKCP::OnIKCPOutput);
  IKCP_API::ikcp_nodelay(kcp, 1, 0, 1, 0);
  IKCP_API::ikcp_wndsize(kcp, kWindow, kWindow);
  IKCP_API::ikcp_setmtu(kcp, kMtu);
  {
    std::lock_guard<std::mutex> lock(sync_);
    // Tested again under the lock: a Dispose that finished in between has already run
    // ReleaseLocked, and a state stored now would outlive it.
    if (Disposed()) {
      IKCP_API::ikcp_release(kcp);
      return;
    }
    ReleaseLocked();  // the state of an earlier connect
    kcp_.store(kcp, std::memory_order_release);
    std::lock_guard<std::mutex> mapLock(Map().mu);
    Map().byHandle[kcp] = this;
  }
  // Leftovers of an earlier connect are discarded before the first receive, or half an old frame
  // would be joined to new bytes.
  if (!recvBuffer) recvBuffer = std::make_unique<CSocketStream>(SocketReceiveBufferSize());
  recvBuffer->SetLength(0);
  recvBuffer->SetPosition(0);
  stream.SetLength(0);
  stream.SetPosition(0);
  recvLen.store(-1, std::memory_order_release);
  prefixSize_ = 0;
  if (datagram_.empty()) datagram_.resize(kDatagramCapacity);
  BeginReceive(sock, datagram_.data(), kDatagramCapacity);
  // The captured shared_ptr keeps the connection alive until the main thread has run the callback.
  std::shared_ptr<CSocketKCP> self = std::static_pointer_cast<CSocketKCP>(shared_from_this());
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() { self->OnThreadConnectSuccess(); }));
}

void CSocketKCP::Send(std::span<const std::uint8_t> buf, int offset, int size) {
  // Both values are widened before the addition, so two large ints cannot overflow and slip past
  // the test.
  if (offset < 0 || size < 0 ||
      static_cast<std::size_t>(offset) + static_cast<std::size_t>(size) > buf.size()) {
    throw ArgumentError("Send: offset and size lie outside the buffer");
  }
  if (kcp_.load(std::memory_order_acquire) == nullptr) {
    if (ErroredCallBack errored = OnThreadSocketErrored.Get()) errored(*this, "NotConnected");
    return;
  }
  if (size == 0) return;  // an empty range would reach the peer as an empty message
  int rc = 0;
  Datagrams out;
  {
    std::lock_guard<std::mutex> lock(sync_);
    ikcpcb* kcp = kcp_.load(std::memory_order_relaxed);
    if (kcp == nullptr) return;  // released meanwhile: dropped silently
    // Updating at once lets the engine put out what is due without waiting for the next Update.
    // The swap takes those datagrams along even when ikcp_send refused the new message, since they
    // may belong to earlier ones; the error is reported after they are sent.
    rc = IKCP_API::ikcp_send(kcp, reinterpret_cast<const char*>(buf.data() + offset), size);
    IKCP_API::ikcp_update(kcp, Now());
    out.swap(pendingOut_);
  }
  SendAll(out);
  if (rc < 0) OnSocketError("CSocketKCP:: Send Error.");
}

void CSocketKCP::Update() {
  if (kcp_.load(std::memory_order_acquire) == nullptr) return;
  Datagrams out;
  {
    std::lock_guard<std::mutex> lock(sync_);
    ikcpcb* kcp = kcp_.load(std::memory_order_relaxed);
    if (kcp == nullptr) return;
    IKCP_API::ikcp_update(kcp, Now());
    out.swap(pendingOut_);
  }
  SendAll(out);
}

void CSocketKCP::Dispose() {
  CSocketSocket::Dispose();
  std::lock_guard<std::mutex> lock(sync_);
  ReleaseLocked();
}

void CSocketKCP::SendBase(std::span<const std::uint8_t> buf, int offset, int size) {
  CSocketSocket::Send(buf, offset, size);
}

void CSocketKCP::SendAll(Datagrams& datagrams) {
  for (const auto& d : datagrams) SendBase(d, 0, static_cast<int>(d.size()));
}

int CSocketKCP::OnIKCPOutput(const char* buf, int len, ikcpcb* kcp, void* /*user*/) {
  CSocketKCP* conn = nullptr;
  {
    std::lock_guard<std::mutex> lock(Map().mu);
    auto it = Map().byHandle.find(kcp);
    if (it != Map().byHandle.end()) conn = it->second;
  }
  if (conn == nullptr || conn->Disposed() || buf == nullptr) return 0;
  // This runs inside the engine call of Send or Update, which holds conn->sync_. Each piece is a
  // copy of its own: the engine reuses its buffer for the next datagram.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buf);
  // With an MTU of 1400 a datagram fits in one piece. A len of 5000 would give pieces of 2048,
  // 2048 and 904 bytes.
  for (int off = 0; off < len; off += kOutputPiece) {
    const int n = std::min(kOutputPiece, len - off);
    conn->pendingOut_.emplace_back(bytes + off, bytes + off + n);
  }
  return 0;
}

void CSocketKCP::OnThreadReciveMessage(const SockPtr& sock, int len) {
  if (Disposed()) return;
  {
    std::lock_guard<std::mutex> lock(sync_);
    ikcpcb* kcp = kcp_.load(std::memory_order_relaxed);
    if (kcp == nullptr) return;
    // A negative answer is a malformed or foreign datagram: ignored, the next one is awaited.
    IKCP_API::ikcp_input(kcp, reinterpret_cast<const char*>(datagram_.data()), len);
    for (;;) {
      const int size = IKCP_API::ikcp_peeksize(kcp);
      if (size < 0) break;
      // Room is made behind the waiting bytes first, and GetBuffer is called only after the length
      // has changed. The second SetLength trims to what really arrived, so a failed ikcp_recv
      // leaves the old length.
      const std::int64_t at = recvBuffer->Length();
      recvBuffer->SetLength(at + size);
      const int got = IKCP_API::ikcp_recv(kcp, reinterpret_cast<char*>(recvBuffer->GetBuffer() + at), size);
      recvBuffer->SetLength(at + std::max(got, 0));  // an empty message adds nothing
      if (got < 0) break;
    }
  }
  // Cutting happens outside sync_, so the callback may call Send. The next receive starts only
  // afterwards, and not for a socket that a later connect has replaced.
  if (!CutFrames()) return;
  if (Disposed() || !IsCurrent(sock)) return;
  BeginReceive(sock, datagram_.data(), kDatagramCapacity);
}

// Walks the buffer with off at the start of the current frame. An incomplete frame keeps its
// prefix in the buffer, while recvLen and prefixSize_ remember it for the next call. With the
// bytes 03 a b c 01, the first frame has prefixSize_ 1 and expected 3, so "abc" is delivered and
// off becomes 4. The next prefix asks for 1 byte, but 5 - 4 - 1 = 0 are there, so the 01 moves to
// the front and waits.
bool CSocketKCP::CutFrames() {
  const std::int64_t length = recvBuffer->Length();
  std::int64_t off = 0;
  bool keep = true;
  for (;;) {
    std::int32_t expected = recvLen.load(std::memory_order_relaxed);
    if (expected < 0) {
      const std::uint8_t* b = recvBuffer->GetBuffer();
      const std::int64_t scan = std::min<std::int64_t>(kMaxPrefixBytes, length - off);
      int end = -1;
      for (int i = 0; i < scan; ++i) {
        if ((b[off + i] & 0x80) == 0) {
          end = i;
          break;
        }
      }
      if (end < 0) {
        // Five bytes that all go on can end no varint32: the peer speaks no framing we know.
        if (scan == kMaxPrefixBytes) {
          OnSocketError("NoData");
          keep = false;
        }
        break;
      }
      recvBuffer->SetPosition(off);
      const std::int32_t value = recvBuffer->ReadRawVarint32();
      if (value <= 0) {
        OnSocketError("NoData");
        keep = false;
        break;
      }
      if (value >= kMaxMessageLength) {
        recvLen.store(value, std::memory_order_release);
        Logger::LogError(Format("OnThreadReciveResoult recvLen too large:{0} Closeing.", value));
        std::shared_ptr<CSocketKCP> self = std::static_pointer_cast<CSocketKCP>(shared_from_this());
        ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() { self->Disconnect(); }));
        keep = false;
        break;
      }
      prefixSize_ = end + 1;
      expected = value;
      recvLen.store(value, std::memory_order_release);
    }
    if (length - off - prefixSize_ < expected) break;
    stream.SetLength(expected);
    stream.SetPosition(0);
    std::memcpy(stream.GetBuffer(), recvBuffer->GetBuffer() + off + prefixSize_, static_cast<std::size_t>(expected));
    // The frame is marked as consumed before Deliver, so IsReceiving is already false inside the
    // callback unless another thread changes it.
    off += prefixSize_ + expected;
    recvLen.store(-1, std::memory_order_release);
    Deliver();
    if (Disposed()) {
      keep = false;
      break;
    }
  }
  // What is left moves to the front once, however many frames were cut.
  const std::int64_t rest = length - off;
  // The two ranges may overlap, which memmove allows and memcpy does not.
  if (off > 0 && rest > 0) {
    std::memmove(recvBuffer->GetBuffer(), recvBuffer->GetBuffer() + off, static_cast<std::size_t>(rest));
  }
  recvBuffer->SetLength(rest);
  recvBuffer->SetPosition(rest);
  return keep;
}

// The callback gets the shared stream itself, and the next frame overwrites it, so the bytes must
// be used or copied during the call. Exceptions stop here so that later frames are still cut.
void CSocketKCP::Deliver() {
  RecivedCallBack recived = OnThreadSocketRecived.Get();
  if (recived.IsEmpty()) return;
  try {
    recived(stream);
  } catch (...) {
    Logger::LogError(CurrentExceptionText());
  }
}

}  // namespace Core
