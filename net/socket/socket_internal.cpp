#include "net/socket/socket_internal.h"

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

void Socket_Internal::CloseOnStrand(const std::weak_ptr<LingeringClose>& closing) {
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
