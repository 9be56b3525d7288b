// Socket_Internal: one operating-system socket of a connection, stream (TCP) or datagram (UDP).
//
// Every asynchronous operation and every use of the Boost.Asio socket object runs on the owning
// connection's strand, so completions of one connection never run at the same time and the socket
// object is never used by two threads at once. Completions are tagged with the Socket_Internal they
// were begun on: the connection compares the tag with its current socket to drop stale ones.
//
// Dispose() marks the socket disposed at once (one atomic compare-exchange; only the winning call
// closes) and then, on the strand, cancels its operations (they complete with operation_aborted)
// and takes the descriptor out of Boost.Asio; the descriptor is then closed by a LingeringClose:
// queued data gets up to 1000 ms to leave (a datagram socket is shut down first), without a
// thread of the pool waiting for it. A failure while closing is logged as a warning.
//
// Ownership: always held by a std::shared_ptr; shared by the connection (its current socket) and
// the handlers of its outstanding operations. The owning connection must be disposed before
// platform::NetService::Shutdown, which finishes the closes that Dispose began.
// Thread-safety: Dispose, Disposed, Connected, SetConnected, SendOrHandOver, SendDatagramNow and
// DatagramHandedOut from any thread; everything else on the strand only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "net/socket/read_ahead.h"

namespace Core {

class LingeringClose;

enum class SocketType { Stream, Dgram };
enum class ProtocolType { Tcp, Udp };

class Socket_Internal : public std::enable_shared_from_this<Socket_Internal> {
 public:
  using Strand = boost::asio::io_context::strand;

  // Opens a socket of the family of `remote`, with the given buffer sizes. A stream socket gets
  // no linger and no send delay (Nagle off); a datagram socket is bound to the "any" address of
  // its family, port 0. Raises boost::system::system_error when the socket cannot be made.
  Socket_Internal(const Strand& strand, const boost::asio::ip::address& remote, SocketType type,
                  ProtocolType protocol, int sendBufferSize, int receiveBufferSize);
  ~Socket_Internal();
  Socket_Internal(const Socket_Internal&) = delete;
  Socket_Internal& operator=(const Socket_Internal&) = delete;

  void Dispose();
  bool Disposed() const { return disposed_.load(std::memory_order_acquire) != 0; }

  // As of the last operation: set by a finished connect, cleared by a failed operation.
  bool Connected() const { return connected_.load(std::memory_order_acquire); }
  void SetConnected(bool value) { connected_.store(value, std::memory_order_release); }

  SocketType Type() const { return type_; }
  const Strand& GetStrand() const { return strand_; }

  // Strand only. Null for the other kind.
  boost::asio::ip::tcp::socket* Tcp() { return tcp_ ? &*tcp_ : nullptr; }
  boost::asio::ip::udp::socket* Udp() { return udp_ ? &*udp_ : nullptr; }

  // The send side of a stream socket. While the socket is idle (no write in flight, nothing
  // waiting), a send goes to the kernel at once on the sender's thread (without waiting,
  // MSG_DONTWAIT). What does not fit, and every send after a direct one until a receive has
  // completed (SendsSeen), is handed over to the strand, one hand-over posted at a time: a burst
  // of sends costs one more write, not a segment each, and a send that went out whole costs the
  // strand nothing. The bytes are copied only when they are handed over.
  // When the sender's last burst (the sends between two idle points) held more than one send,
  // the next burst is handed over from its first send on: it leaves as one write once the strand
  // runs, instead of a first segment that the peer answers on its own while the rest waits for
  // the hand-over (two answers, each a wake-up of the receiving thread). A sender of single
  // messages keeps the direct path.
  // Answers whether the caller must post the hand-over.
  bool SendOrHandOver(std::span<const std::uint8_t> bytes);
  // Strand only: moves the handed-over sends to the end of sendQueue; answers whether there is
  // anything to write.
  bool TakeIncoming();
  // Strand only, when a receive completes: with no write in flight and nothing handed over, the
  // socket is idle again, so an answer to what arrived goes straight to the kernel.
  void SendsSeen();

  // Strand only: writes as much of `buffers` as the kernel takes now, without waiting. Answers
  // the count; sets `ec` to would_block when nothing fit, to the failure when the write failed.
  std::size_t WriteNow(const std::vector<boost::asio::const_buffer>& buffers, boost::system::error_code& ec);

  // The send side of a datagram socket (connected). While no earlier datagram waits on the strand,
  // one goes to the kernel at once on the sender's thread (without waiting, MSG_DONTWAIT): a
  // hand-over to a completion thread would add a thread's wake-up to every datagram. Answers false
  // when the caller must hand the datagram over to the strand instead (the kernel's buffer is
  // full, or an earlier hand-over is still waiting: datagrams leave in Send order); that hand-over
  // counts as waiting until DatagramHandedOut. Answers true when the kernel took it or refused it
  // (`ec` set: the caller reports it as a failed send).
  bool SendDatagramNow(const std::uint8_t* data, std::size_t size, boost::system::error_code& ec);
  void DatagramHandedOut();

  // The outgoing queue of a stream socket, strand only: one write in flight at a time.
  std::deque<std::vector<std::uint8_t>> sendQueue;
  std::vector<std::vector<std::uint8_t>> sending;  // the batch being written
  bool writing = false;
  std::vector<boost::asio::const_buffer> unsent;  // the part of `sending` not yet written
  bool writeWaiting = false;                      // a wait for room to write is outstanding
  // Strand only: moves everything queued into `sending`, the batch of the next write, and
  // answers the buffers over it (valid until `sending` changes).
  std::vector<boost::asio::const_buffer> TakeBatch();
  // Strand only, once `sending` is written (or given up): its buffers are kept for the copies of
  // later hand-overs (at most kSpareBuffers of at most kSpareCapacity each), so a burst of large
  // sends does not allocate, and free on another thread, a fresh buffer per send. Empties
  // `sending`.
  void RecycleSent();
  static constexpr std::size_t kSpareBuffers = 16;
  static constexpr std::size_t kSpareCapacity = 128 * 1024;
  // Strand only: one non-blocking read of up to `size` bytes from a stream socket, or of one
  // datagram (cut to `size`; it may be empty). Answers the count; sets `ec` to would_block when
  // nothing is there, eof when the stream's peer closed.
  std::size_t ReadNow(std::uint8_t* dst, std::size_t size, boost::system::error_code& ec);

  // The receive side, strand only (see CSocketSocket::BeginReceive); the read-ahead is a stream
  // socket's.
  ReadAhead readAhead;
  std::uint8_t* receiveDst = nullptr;  // the receive asked for: where and how much
  std::size_t receiveSize = 0;
  bool receiveWanted = false;
  bool receivePumping = false;  // the receive loop runs: a receive begun inside it is taken by it
  bool receiveWaiting = false;  // a wait for readable bytes (or a resume) is outstanding
  bool kernelDrained = false;   // the last read from the kernel took less than it asked for

 private:
  void CloseOnStrand(const std::weak_ptr<LingeringClose>& close);

  // constant after construction
  Strand strand_;
  SocketType type_;
  std::optional<boost::asio::ip::tcp::socket> tcp_;  // used on the strand only
  std::optional<boost::asio::ip::udp::socket> udp_;  // used on the strand only

  std::mutex incomingMu_;
  std::vector<std::vector<std::uint8_t>> incoming_;  // guarded by incomingMu_
  bool incomingPosted_ = false;                      // guarded by incomingMu_
  std::vector<std::vector<std::uint8_t>> spare_;     // guarded by incomingMu_: see RecycleSent
  bool sendIdle_ = true;   // guarded by incomingMu_: no write in flight, nothing queued, no
                           // direct send since the last receive
  std::size_t burstSends_ = 0;  // guarded by incomingMu_: sends since the socket was last idle
  std::size_t lastBurst_ = 0;   // guarded by incomingMu_: sends between the last two idle points
  std::size_t datagramsWaiting_ = 0;  // guarded by incomingMu_: handed over, not yet sent
  bool closing_ = false;   // guarded by incomingMu_: the descriptor is being taken away

  std::atomic<int> disposed_{0};
  std::atomic<bool> connected_{false};
};

}  // namespace Core
