#include "net/socket/socket_internal.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "foundation/logger.h"
#include "net/socket/lingering_close.h"

namespace Core {

namespace asio = boost::asio;

Socket_Internal::Socket_Internal(const Strand& strand, const asio::ip::address& remote,
                                 SocketType type, ProtocolType protocol, int sendBufferSize,
                                 int receiveBufferSize)
    : strand_(strand), type_(type) {
  (void)protocol;  // stream sockets are TCP and datagram sockets UDP here
  asio::io_context& io = strand_.context();
  if (type == SocketType::Stream) {
    tcp_.emplace(io, remote.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4());
    tcp_->set_option(asio::socket_base::send_buffer_size(sendBufferSize));
    tcp_->set_option(asio::socket_base::receive_buffer_size(receiveBufferSize));
    tcp_->set_option(asio::socket_base::linger(false, 0));
    tcp_->set_option(asio::ip::tcp::no_delay(true));
  } else {
    udp_.emplace(io, remote.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4());
    udp_->set_option(asio::socket_base::send_buffer_size(sendBufferSize));
    udp_->set_option(asio::socket_base::receive_buffer_size(receiveBufferSize));
    udp_->bind(asio::ip::udp::endpoint(remote.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), 0));
  }
}

Socket_Internal::~Socket_Internal() = default;

void Socket_Internal::Dispose() {
  int expected = 0;
  if (!disposed_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return;
  connected_.store(false, std::memory_order_release);
  // From here on Shutdown waits for this close. The handler keeps this object (and so the
  // Boost.Asio socket) alive until it has run.
  std::weak_ptr<LingeringClose> close = LingeringClose::Begin();
  asio::post(strand_, [self = shared_from_this(), close]() { self->CloseOnStrand(close); });
}

bool Socket_Internal::SendOrHandOver(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  // A copy handed over is made outside the lock: the strand takes the hand-overs under it and
  // must not wait for a large copy.
  std::vector<std::uint8_t> copy;
  bool counted = false;
  for (;;) {
    std::unique_lock<std::mutex> lock(incomingMu_);
    if (!std::exchange(counted, true)) ++burstSends_;
    if (sendIdle_ && lastBurst_ <= 1 && !closing_ && tcp_ && incoming_.empty()) {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = ::send(tcp_->native_handle(), bytes.data() + sent, bytes.size() - sent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
          sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;  // full, or failed: the strand's write waits, or reports the failure
        }
      }
      // Until the strand has looked, the sends that follow (a burst) are gathered into one write
      // instead of a segment each.
      sendIdle_ = false;
      if (sent == bytes.size()) return false;
      // The rest must be first in line, so it is queued before the lock is let go.
      incoming_.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(sent), bytes.end());
      return !std::exchange(incomingPosted_, true);
    }
    if (copy.size() == bytes.size()) {
      incoming_.push_back(std::move(copy));
      sendIdle_ = false;
      return !std::exchange(incomingPosted_, true);
    }
    if (!spare_.empty()) {
      copy = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    copy.assign(bytes.begin(), bytes.end());
  }
}

bool Socket_Internal::SendDatagramNow(const std::uint8_t* data, std::size_t size,
                                      boost::system::error_code& ec) {
  ec.clear();
  std::lock_guard<std::mutex> lock(incomingMu_);
  while (!closing_ && udp_ && datagramsWaiting_ == 0) {
    const ssize_t n = ::send(udp_->native_handle(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    ec = boost::system::error_code(errno, asio::error::get_system_category());
    return true;
  }
  ++datagramsWaiting_;  // matched by the hand-over's DatagramHandedOut
  return false;
}

void Socket_Internal::DatagramHandedOut() {
  std::lock_guard<std::mutex> lock(incomingMu_);
  if (datagramsWaiting_ > 0) --datagramsWaiting_;
}

bool Socket_Internal::TakeIncoming() {
  std::lock_guard<std::mutex> lock(incomingMu_);
  for (auto& bytes : incoming_) sendQueue.push_back(std::move(bytes));
  incoming_.clear();
  incomingPosted_ = false;
  return !sendQueue.empty();
}

std::vector<asio::const_buffer> Socket_Internal::TakeBatch() {
  sending.clear();
  while (!sendQueue.empty()) {
    sending.push_back(std::move(sendQueue.front()));
    sendQueue.pop_front();
  }
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(sending.size());
  for (const auto& b : sending) buffers.emplace_back(b.data(), b.size());
  return buffers;
}

void Socket_Internal::RecycleSent() {
  if (sending.empty()) return;
  {
    std::lock_guard<std::mutex> lock(incomingMu_);
    for (auto& b : sending) {
      if (spare_.size() == kSpareBuffers) break;
      if (b.capacity() <= kSpareCapacity) spare_.push_back(std::move(b));
    }
  }
  sending.clear();  // what was not kept is freed outside the lock
}

void Socket_Internal::SendsSeen() {
  if (writing || !sendQueue.empty()) return;
  std::lock_guard<std::mutex> lock(incomingMu_);
  if (!incoming_.empty() || incomingPosted_) return;
  sendIdle_ = true;
  if (burstSends_ > 0) lastBurst_ = std::exchange(burstSends_, 0);
}

std::size_t Socket_Internal::WriteNow(const std::vector<asio::const_buffer>& buffers,
                                      boost::system::error_code& ec) {
  ec.clear();
  if (!tcp_ || !tcp_->is_open()) {
    ec = asio::error::bad_descriptor;
    return 0;
  }
  std::size_t total = 0;
  std::size_t next = 0;  // the first buffer not yet given to the kernel
  iovec iov[64];
  while (next < buffers.size()) {
    int count = 0;
    std::size_t asked = 0;
    for (std::size_t i = next; i < buffers.size() && count < 64; ++i, ++count) {
      iov[count].iov_base = const_cast<void*>(buffers[i].data());
      iov[count].iov_len = buffers[i].size();
      asked += buffers[i].size();
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(count);
    const ssize_t n = ::sendmsg(tcp_->native_handle(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (total == 0) {
        ec = (errno == EAGAIN || errno == EWOULDBLOCK)
                 ? boost::system::error_code(asio::error::would_block)
                 : boost::system::error_code(errno, asio::error::get_system_category());
      }
      return total;  // a failure after some bytes shows again at the next write
    }
    total += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked) return total;  // the kernel's buffer is full
    next += static_cast<std::size_t>(count);
  }
  return total;
}

std::size_t Socket_Internal::ReadNow(std::uint8_t* dst, std::size_t size, boost::system::error_code& ec) {
  ec.clear();
  int fd = -1;
  if (tcp_ && tcp_->is_open()) fd = tcp_->native_handle();
  if (udp_ && udp_->is_open()) fd = udp_->native_handle();
  if (fd < 0) {
    ec = asio::error::bad_descriptor;
    return 0;
  }
  for (;;) {
    // MSG_DONTWAIT, not the socket's mode: Boost.Asio's own operations keep theirs.
    const ssize_t n = ::recv(fd, dst, size, MSG_DONTWAIT);
    if (n > 0 || (n == 0 && udp_)) return static_cast<std::size_t>(n);  // a datagram may be empty
    if (n == 0) {
      ec = size == 0 ? boost::system::error_code() : boost::system::error_code(asio::error::eof);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      ec = asio::error::would_block;
    } else {
      ec = boost::system::error_code(errno, asio::error::get_system_category());
    }
    return 0;
  }
}

void Socket_Internal::CloseOnStrand(const std::weak_ptr<LingeringClose>& closing) {
  {
    // No send on another thread may reach the descriptor once it is taken away (its number
    // can be given to another socket).
    std::lock_guard<std::mutex> lock(incomingMu_);
    closing_ = true;
    incoming_.clear();
    spare_.clear();
  }
  boost::system::error_code ec;
  std::shared_ptr<LingeringClose> close = closing.lock();
  if (!close) {  // the service stopped meanwhile: close at once
    if (tcp_) tcp_->close(ec);
    if (udp_) udp_->close(ec);
    sendQueue.clear();
    return;
  }
  int fd = -1;
  if (tcp_ && tcp_->is_open()) {
    fd = tcp_->release(ec);
    if (ec) tcp_->close(ec);
  } else if (udp_ && udp_->is_open()) {
    fd = udp_->release(ec);
    if (ec) udp_->close(ec);
  }
  if (ec) Logger::LogWarning(ec.message());
  sendQueue.clear();
  close->Start(fd, type_ == SocketType::Dgram);
}

}  // namespace Core
