#include "net/socket/socket_internal.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <boost/asio/post.hpp>

#include "foundation/logger.h"
#include "platform/net/net_service.h"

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
  // The handler keeps this object (and so the Boost.Asio socket) alive until it has run.
  asio::post(strand_, [self = shared_from_this()]() { self->CloseOnStrand(); });
}

namespace {

void CloseDescriptor(int fd, bool datagram) {
  if (datagram && ::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
    Logger::LogWarning(std::string("Socket shutdown: ") + std::strerror(errno));
  }
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::linger lg{};
  lg.l_onoff = 1;
  lg.l_linger = 1;  // seconds: queued data gets up to 1000 ms
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
  if (::close(fd) != 0) Logger::LogWarning(std::string("Socket close: ") + std::strerror(errno));
}

}  // namespace

void Socket_Internal::CloseOnStrand() {
  boost::system::error_code ec;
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
  if (fd < 0) return;
  const bool datagram = type_ == SocketType::Dgram;
  platform::NetService::Post([fd, datagram]() { CloseDescriptor(fd, datagram); });
}

}  // namespace Core
