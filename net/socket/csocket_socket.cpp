#include "net/socket/csocket_socket.h"

#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "net/socket/address_text.h"
#include "platform/net/net_service.h"

namespace Core {

namespace asio = boost::asio;

namespace {

// A step of the receive loop, run on the connection's strand. It continues the work of the
// thread that began it: a receive that completes at once (the bytes were there) is run by that
// thread after its current handler, instead of being handed to the other completion thread.
template <typename F>
class LoopStep {
 public:
  using executor_type = Socket_Internal::Strand;
  LoopStep(const executor_type& strand, F f) : strand_(strand), f_(std::move(f)) {}
  executor_type get_executor() const noexcept { return strand_; }
  void operator()(const boost::system::error_code& ec, std::size_t n) { f_(ec, n); }
  friend bool asio_handler_is_continuation(LoopStep*) { return true; }

 private:
  executor_type strand_;
  F f_;
};

}  // namespace

CSocketSocket::CSocketSocket(SocketType type, ProtocolType protocol)
    : socketType(type), socketProtocol(protocol) {}

std::string CSocketSocket::SocketErrorName(const boost::system::error_code& ec) {
  namespace e = asio::error;
  if (ec == e::connection_reset) return "ConnectionReset";
  if (ec == e::connection_aborted) return "ConnectionAborted";
  if (ec == e::connection_refused) return "ConnectionRefused";
  if (ec == e::timed_out) return "TimedOut";
  if (ec == e::network_unreachable) return "NetworkUnreachable";
  if (ec == e::network_down) return "NetworkDown";
  if (ec == e::host_unreachable) return "HostUnreachable";
  if (ec == e::broken_pipe || ec == e::shut_down) return "Shutdown";
  if (ec == e::not_connected || ec == e::eof) return "NotConnected";
  if (ec == e::operation_aborted) return "OperationAborted";
  if (ec == e::message_size) return "MessageSize";
  if (ec == e::no_buffer_space) return "NoBufferSpaceAvailable";
  if (ec == e::address_in_use) return "AddressAlreadyInUse";
  return ec.message();
}

bool CSocketSocket::IsConnected() const {
  if (Disposed()) return false;
  std::lock_guard<std::mutex> lock(mu_);
  return Sock != nullptr && Sock->Connected();
}

CSocketSocket::SockPtr CSocketSocket::CurrentSock() const {
  std::lock_guard<std::mutex> lock(mu_);
  return Sock;
}

bool CSocketSocket::IsCurrent(const SockPtr& sock) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Sock != nullptr && Sock == sock;
}

void CSocketSocket::Disconnect() {
  SockPtr sock;
  std::string address;
  int port = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!Sock) return;
    address = RemoteTextLocked();
    port = port_;
    sock = std::move(Sock);
    Sock = nullptr;
  }
  Logger::Log(Format("{0} Disconnect:{1}:{2} .", ClassName(), address, port));
  sock->Dispose();
}

void CSocketSocket::DoThreadConnectAsync() {
  for (;;) {
    Disconnect();
    if (Disposed()) return;  // a late DNS answer or timer must not open a socket again
    std::optional<IPAddress> address;
    std::string list;
    int port = 0;
    int timeout = 0;
    std::uint64_t attempt = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      address = CurrentAddressLocked();
      list = address_;
      port = port_;
      timeout = connectTimeout_;
      if (address) {
        attempt = ++attempt_;
        remoteAddress = *address;
        remotePort = port;
      }
    }
    if (!address) {
      Logger::Log(Format("{0} Connecting not found host for {1}:{2}.", ClassName(), LogSafeAddress(list), port));
      OnThreadConnectFailed();
      return;
    }
    Logger::Log(Format("{0} Connecting:{1}:{2} .", ClassName(), address->to_string(), port));
    SockPtr sock;
    try {
      sock = std::make_shared<Socket_Internal>(strand_, *address, socketType, socketProtocol,
                                               SocketSendBufferSize(), SocketReceiveBufferSize());
    } catch (const std::exception& e) {
      // This address cannot be tried here (its family is not available): go on as if refused.
      Logger::LogWarning(e.what());
      if (MoveToNextAddress()) continue;
      OnThreadConnectFailed();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (attempt != attempt_ || Disposed()) {  // a newer attempt started, or Dispose ran
        sock->Dispose();
        return;
      }
      Sock = sock;
    }
    // Armed before the connect starts, so its removal can never be queued ahead of it.
    if (timeout > 0) ArmTimeout(attempt, timeout);
    std::shared_ptr<CSocketSocket> self = std::static_pointer_cast<CSocketSocket>(shared_from_this());
    asio::dispatch(strand_, [self, sock, remote = *address, port]() {
      if (sock->Disposed()) return;
      auto done = [self, sock](const boost::system::error_code& ec) { self->OnConnectCompleted(sock, ec); };
      if (auto* tcp = sock->Tcp()) {
        tcp->async_connect(asio::ip::tcp::endpoint(remote, static_cast<unsigned short>(port)),
                           asio::bind_executor(self->strand_, std::move(done)));
      } else if (auto* udp = sock->Udp()) {
        udp->async_connect(asio::ip::udp::endpoint(remote, static_cast<unsigned short>(port)),
                           asio::bind_executor(self->strand_, std::move(done)));
      }
    });
    return;
  }
}

void CSocketSocket::OnConnectCompleted(const SockPtr& sock, const boost::system::error_code& ec) {
  if (sock->Disposed()) return;
  if (ec) Logger::LogWarning(ec.message());
  std::uint64_t attempt = 0;
  int timeout = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (Sock != sock) return;
    attempt = attempt_;
    timeout = connectTimeout_;
  }
  if (timeout > 0) CancelTimeout(attempt);
  if (!ec) {
    sock->SetConnected(true);
    OnThreadConnected(sock);
    return;
  }
  if (MoveToNextAddress()) {
    DoThreadConnectAsync();
  } else {
    OnThreadConnectFailed();
  }
}

void CSocketSocket::OnConnectTimeout() {
  Logger::Assert(ThreadHelper::IsMainThread());
  if (Disposed()) return;
  std::string address;
  int port = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!TakeTimeoutLocked()) return;  // a stale timer
    address = RemoteTextLocked();
    port = port_;
  }
  if (IsConnected()) return;
  Logger::Log(Format("{0} Connecting:{1}:{2} Timeout.", ClassName(), address, port));
  if (MoveToNextAddress()) {
    DoThreadConnectAsync();
  } else {
    OnThreadConnectFailed();
  }
}

void CSocketSocket::OnThreadConnectSuccess() {
  std::string address;
  int port = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    address = RemoteTextLocked();
    port = port_;
  }
  Logger::Log(Format("{0} Connected:{1}:{2} .", ClassName(), address, port));
  if (ConnectedCallBack pending = OnThreadSocketConnected.Take()) pending(true);
}

void CSocketSocket::BeginReceive(const SockPtr& sock, std::uint8_t* dst, int size) {
  std::shared_ptr<CSocketSocket> self = std::static_pointer_cast<CSocketSocket>(shared_from_this());
  asio::dispatch(strand_, [self, sock, dst, size]() {
    if (sock->Disposed()) return;
    const std::size_t want = static_cast<std::size_t>(size > 0 ? size : 0);
    sock->receiveDst = dst;
    sock->receiveSize = want;
    sock->receiveWanted = true;
    if (sock->receivePumping || sock->receiveWaiting) return;  // the running loop answers it
    self->PumpReceives(sock);
  });
}

void CSocketSocket::PumpReceives(const SockPtr& sock) {
  sock->receivePumping = true;
  int reads = 0;
  std::shared_ptr<CSocketSocket> self;
  const bool stream = sock->Type() == SocketType::Stream;
  while (sock->receiveWanted && !sock->Disposed()) {
    std::uint8_t* const dst = sock->receiveDst;
    const std::size_t size = sock->receiveSize;
    if (stream && (sock->readAhead.Available() > 0 || size == 0)) {
      const std::size_t n = sock->readAhead.Take(dst, size);
      sock->receiveWanted = false;
      OnReceiveCompleted(sock, {}, n);  // may begin the next receive: this loop answers it
      continue;
    }
    if (!self) self = std::static_pointer_cast<CSocketSocket>(shared_from_this());
    if (reads == kInlineReads) {
      // The other connections served by this thread get their turn.
      sock->receiveWaiting = true;
      asio::post(strand_, [self, sock]() {
        sock->receiveWaiting = false;
        self->PumpReceives(sock);
      });
      break;
    }
    ++reads;
    // A large receive (a big frame body) goes straight to its place; small ones share a read.
    // A datagram always goes straight to its place.
    const bool direct = !stream || size >= ReadAhead::kCapacity;
    std::uint8_t* const into = direct ? dst : sock->readAhead.Space();
    const std::size_t room = direct ? size : ReadAhead::kCapacity;
    boost::system::error_code ec = asio::error::would_block;
    std::size_t n = 0;
    // After a short read from a stream the kernel most likely has nothing yet, and the receive
    // below tries once itself before it waits: a read here would only repeat that.
    if (!stream || !sock->kernelDrained) n = sock->ReadNow(into, room, ec);
    if (ec == asio::error::would_block) {
      sock->receiveWaiting = true;
      if (!stream) {
        sock->Udp()->async_wait(asio::socket_base::wait_read,
                                asio::bind_executor(strand_, [self, sock](const boost::system::error_code& waited) {
                                  sock->receiveWaiting = false;
                                  if (waited) {
                                    sock->receiveWanted = false;
                                    self->OnReceiveCompleted(sock, waited, 0);
                                    return;
                                  }
                                  self->PumpReceives(sock);
                                }));
        break;
      }
      // A stream's wait is itself a receive, into the same place. A wait for readability would
      // re-arm the descriptor, and since the connect the descriptor also reports writability, so
      // every re-arm woke the other completion thread for nothing; a receive just joins the queue.
      auto step = [self, sock, direct, room](const boost::system::error_code& got, std::size_t count) {
        sock->receiveWaiting = false;
        sock->kernelDrained = count < room;
        if (!got) self->ContinueWrite(sock);
        if (got || direct) {
          sock->receiveWanted = false;
          sock->receivePumping = true;  // a receive the completion begins is answered below
          self->OnReceiveCompleted(sock, got, count);
          sock->receivePumping = false;
        } else {
          sock->readAhead.Filled(count);
        }
        self->PumpReceives(sock);
      };
      sock->Tcp()->async_receive(asio::buffer(into, room), LoopStep<decltype(step)>(strand_, std::move(step)));
      break;
    }
    if (stream) {
      sock->kernelDrained = n < room;
      if (!ec) ContinueWrite(sock);
    }
    if (ec || direct) {
      sock->receiveWanted = false;
      OnReceiveCompleted(sock, ec, n);
      continue;
    }
    sock->readAhead.Filled(n);
  }
  sock->receivePumping = false;
}

void CSocketSocket::OnReceiveCompleted(const SockPtr& sock, const boost::system::error_code& ec,
                                       std::size_t n) {
  if (sock->Disposed() || !IsCurrent(sock) || !sock->Connected()) return;
  const bool closedByPeer = ec == asio::error::eof;
  if (ec && !closedByPeer) {
    sock->SetConnected(false);
    OnSocketError(SocketErrorName(ec));
    return;
  }
  if (sock->Type() == SocketType::Stream) {
    if (closedByPeer || n == 0) {
      OnSocketError("NotConnected");
      return;
    }
    sock->SendsSeen();
  }
  OnThreadReciveMessage(sock, static_cast<int>(n));
}

void CSocketSocket::Send(std::span<const std::uint8_t> buf, int offset, int size) {
  Logger::Assert(ThreadHelper::IsMainThread());
  if (offset < 0 || size < 0 ||
      static_cast<std::size_t>(offset) + static_cast<std::size_t>(size) > buf.size()) {
    throw ArgumentError("Send: offset and size lie outside the buffer");
  }
  SockPtr sock = Disposed() ? nullptr : CurrentSock();
  const bool connected = sock != nullptr && sock->Connected();
  Logger::Assert(connected, "Send::Socket is not connected.");
  if (!connected) {
    if (ErroredCallBack errored = OnThreadSocketErrored.Get()) errored(*this, "NotConnected");
    return;
  }
  std::shared_ptr<CSocketSocket> self;
  if (sock->Type() == SocketType::Dgram) {
    boost::system::error_code ec;
    if (sock->SendDatagramNow(buf.data() + offset, static_cast<std::size_t>(size), ec)) {
      // A refusal is reported on the strand, as that of a handed-over datagram.
      if (ec) {
        self = std::static_pointer_cast<CSocketSocket>(shared_from_this());
        asio::post(strand_, [self, sock, ec]() { self->OnSendCompleted(sock, ec); });
      }
      return;
    }
  }
  if (sock->Type() == SocketType::Stream) {
    // Sent, or the hand-over on its way takes it.
    if (!sock->SendOrHandOver(buf.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)))) return;
    self = std::static_pointer_cast<CSocketSocket>(shared_from_this());
    asio::dispatch(strand_, [self, sock]() {
      if (sock->Disposed() || sock->writing) return;  // the write in flight takes the rest after it
      self->WriteNext(sock);
    });
    return;
  }
  std::vector<std::uint8_t> bytes(buf.begin() + offset, buf.begin() + offset + size);
  self = std::static_pointer_cast<CSocketSocket>(shared_from_this());
  asio::dispatch(strand_, [self, sock, bytes = std::move(bytes)]() mutable {
    if (sock->Disposed()) {
      sock->DatagramHandedOut();
      return;
    }
    if (auto* udp = sock->Udp()) {
      auto datagram = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
      asio::ip::udp::endpoint to;
      {
        std::lock_guard<std::mutex> lock(self->mu_);
        to = asio::ip::udp::endpoint(self->remoteAddress, static_cast<unsigned short>(self->remotePort));
      }
      udp->async_send_to(asio::buffer(*datagram), to,
                         asio::bind_executor(self->strand_, [self, sock, datagram](
                                                                const boost::system::error_code& ec, std::size_t) {
                           sock->DatagramHandedOut();
                           self->OnSendCompleted(sock, ec);
                         }));
    }
  });
}

void CSocketSocket::WriteNext(const SockPtr& sock) {
  auto* tcp = sock->Tcp();
  bool wrote = false;
  for (;;) {
    // What was handed over meanwhile goes out in this write.
    if (!sock->TakeIncoming() || tcp == nullptr || sock->Disposed()) {
      sock->writing = false;
      // The answer to what the strand wrote (the peer's echo of a burst, a server's reply) is
      // most often back within microseconds on a near peer: polling for it a little, instead
      // of sleeping at once, saves the completion thread a sleep and a wake-up on that path.
      // A send that left straight from the sender's thread asks for nothing.
      if (wrote && sock->receiveWaiting) platform::NetService::PollBriefly(kAnswerPoll);
      return;
    }
    wrote = true;
    // Everything queued so far goes out as one write; later Sends wait for the next one.
    sock->RecycleSent();
    sock->unsent = sock->TakeBatch();
    sock->writing = true;
    if (!WriteUnsent(sock)) return;
    sock->writing = false;
  }
}

bool CSocketSocket::WriteUnsent(const SockPtr& sock) {
  // Most writes fit the kernel's buffer at once: done here, without a trip through the event
  // loop; only the rest of a write that did not fit waits for the socket.
  std::vector<asio::const_buffer>& unsent = sock->unsent;
  boost::system::error_code ec;
  std::size_t written = sock->WriteNow(unsent, ec);
  if (ec && ec != asio::error::would_block) {
    unsent.clear();
    OnSendCompleted(sock, ec);
    return false;
  }
  std::size_t drop = 0;
  while (drop < unsent.size() && written >= unsent[drop].size()) written -= unsent[drop++].size();
  unsent.erase(unsent.begin(), unsent.begin() + static_cast<std::ptrdiff_t>(drop));
  if (unsent.empty()) return true;
  unsent.front() += written;
  if (sock->writeWaiting) return false;
  // A wait for room, not a write: the rest may also leave from a receive's completion (see
  // ContinueWrite), so no operation may hold buffers of its own.
  sock->writeWaiting = true;
  std::shared_ptr<CSocketSocket> self = std::static_pointer_cast<CSocketSocket>(shared_from_this());
  sock->Tcp()->async_wait(asio::socket_base::wait_write,
                          asio::bind_executor(strand_, [self, sock](const boost::system::error_code& waited) {
                            sock->writeWaiting = false;
                            if (!sock->writing) return;  // the rest already left
                            if (waited) {
                              sock->unsent.clear();
                              self->OnSendCompleted(sock, waited);
                              return;
                            }
                            self->ContinueWrite(sock);
                          }));
  return false;
}

void CSocketSocket::ContinueWrite(const SockPtr& sock) {
  if (!sock->writing || sock->unsent.empty() || sock->Disposed()) return;
  if (WriteUnsent(sock)) OnSendCompleted(sock, {});
}

void CSocketSocket::OnSendCompleted(const SockPtr& sock, const boost::system::error_code& ec) {
  if (sock->Type() == SocketType::Stream) {
    sock->RecycleSent();
    sock->writing = false;
  }
  if (ec) {
    if (!sock->Disposed() && IsCurrent(sock) && sock->Connected()) {
      sock->SetConnected(false);
      OnSocketError(SocketErrorName(ec));
    }
    return;
  }
  if (sock->Type() == SocketType::Stream) WriteNext(sock);
}

}  // namespace Core
