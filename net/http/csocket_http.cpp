#include "net/http/csocket_http.h"

#include <openssl/ssl.h>

#include <exception>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/logger.h"
#include "net/http/tls_settings.h"
#include "net/http/uri.h"
#include "net/socket/csocket_factory.h"
#include "net/socket/read_ahead.h"
#include "platform/app/app.h"

namespace Core {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;

// One TLS session over one OS socket. Handlers hold it, so the session outlives every operation
// begun on it even after the connection has moved to another socket.
struct CSocketHTTP::Tls {
  Tls(SockPtr s, std::shared_ptr<ssl::context> c)
      : sock(std::move(s)), ctx(std::move(c)), stream(*sock->Tcp(), *ctx), deadline(stream.get_executor()) {}

  SockPtr sock;
  std::shared_ptr<ssl::context> ctx;
  ssl::stream<asio::ip::tcp::socket&> stream;  // strand only
  asio::steady_timer deadline;                 // strand only: bounds the handshake
  std::unique_ptr<SSLTlsClient> client;

  // The receive side, strand only: decrypted bytes read ahead of the receives that take them
  // (an asynchronous read lands here, never in the connection's stream), and the receive asked for.
  ReadAhead ahead;
  std::uint8_t* dst = nullptr;
  std::size_t size = 0;
  bool wanted = false;
  bool pumping = false;
  bool waiting = false;
  bool nonBlocking = false;  // the socket answers would_block to a read with nothing there
};

namespace {
[[maybe_unused]] const bool registered = CSocketFactory::Register(CSocketType::SOCKET_HTTP, [] { return CSocketHTTP::Create(); });
}  // namespace

std::shared_ptr<CSocketHTTP> CSocketHTTP::Create() { return std::shared_ptr<CSocketHTTP>(new CSocketHTTP()); }

CSocketHTTP::CSocketHTTP() : CSocketSocket(SocketType::Stream, ProtocolType::Tcp) {}

CSocketHTTP::~CSocketHTTP() = default;

int CSocketHTTP::SocketReceiveBufferSize() const {
  return platform::App::platform() == platform::RuntimePlatform::Android ? 2097152 : 65536;
}

bool CSocketHTTP::HasTlsProtocol() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tls_ != nullptr;
}

std::string CSocketHTTP::NegotiatedProtocol() const {
  std::shared_ptr<Tls> tls;
  {
    std::lock_guard<std::mutex> lock(mu_);
    tls = tls_;
  }
  if (!tls) return "";
  const unsigned char* data = nullptr;
  unsigned int len = 0;
  SSL_get0_alpn_selected(tls->stream.native_handle(), &data, &len);
  return data ? std::string(reinterpret_cast<const char*>(data), len) : std::string();
}

std::shared_ptr<CSocketHTTP::Tls> CSocketHTTP::CurrentTls(const SockPtr& sock) const {
  std::lock_guard<std::mutex> lock(mu_);
  return tls_ && tls_->sock == sock ? tls_ : nullptr;
}

void CSocketHTTP::OnThreadConnected(const SockPtr& sock) {
  if (Disposed() || httpStream_.IsDisposed()) return;
  httpStream_.SetPosition(0);
  httpStream_.SetLength(httpStream_.Capacity());
  if (!Secure()) {
    ConnectSucceeded(sock);
    return;
  }
  std::shared_ptr<Tls> tls;
  try {
    // The pool connects to one host, which is the name (or address) the certificate must carry.
    std::string host = Address();
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    tls = std::make_shared<Tls>(sock, SSLTrustStore::ClientContext());
    tls->client = std::make_unique<SSLTlsClient>(host, std::make_shared<SSLDefaultCertificateVerifyer>(), nullptr,
                                                 std::vector<std::string>{host},
                                                 std::vector<std::string>{"http/1.1"});
    tls->client->Apply(tls->stream.native_handle());
  } catch (const std::exception& e) {
    OnHandshake(sock, nullptr, e.what());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (Sock != sock) return;
    tls_ = tls;
  }
  auto self = std::static_pointer_cast<CSocketHTTP>(shared_from_this());
  int timeout = ConnectTimeout();
  if (timeout > 0) {
    // The OS connect had its time-out; a server that accepts and then never answers the
    // handshake must not hold the request for ever.
    tls->deadline.expires_after(std::chrono::milliseconds(timeout));
    tls->deadline.async_wait(asio::bind_executor(strand_, [tls](const boost::system::error_code& ec) {
      if (ec) return;
      boost::system::error_code ignored;
      if (auto* tcp = tls->sock->Tcp()) tcp->cancel(ignored);
    }));
  }
  tls->stream.async_handshake(
      ssl::stream_base::client,
      asio::bind_executor(strand_, [self, sock, tls](const boost::system::error_code& ec) {
        tls->deadline.cancel();
        std::string error;
        if (ec == asio::error::operation_aborted) {
          error = "TLS handshake timed out";
        } else if (ec) {
          error = "TLS handshake failed: " + ec.message();
          long verify = SSL_get_verify_result(tls->stream.native_handle());
          if (verify != X509_V_OK) error += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
        }
        self->OnHandshake(sock, tls, error);
      }));
}

void CSocketHTTP::OnHandshake(const SockPtr& sock, const std::shared_ptr<Tls>& tls, const std::string& error) {
  if (sock->Disposed() || !IsCurrent(sock)) return;
  std::string why = error;
  if (why.empty() && tls) {
    try {
      tls->client->CheckServer(tls->stream.native_handle());
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  if (why.empty()) {
    ConnectSucceeded(sock);
    return;
  }
  Logger::LogWarning(why);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (tls_ == tls) tls_.reset();
  }
  // Refused like a connect of this address: the next one, else the end of the attempt.
  if (MoveToNextAddress()) {
    DoThreadConnectAsync();
  } else {
    OnThreadConnectFailed();
  }
}

void CSocketHTTP::ConnectSucceeded(const SockPtr& sock) {
  if (!IsCurrent(sock)) return;
  OnThreadConnectSuccess();
}

void CSocketHTTP::OnThreadConnectFailed() {
  ConnectedCallBack pending = OnThreadSocketConnected.Take();
  CSocketSocket::OnThreadConnectFailed();
  if (pending) pending(false);
}

void CSocketHTTP::OnSocketError(const std::string& err) {
  Logger::LogWarning(Format("{0} OnThreadSocketError {1}:{2} Err:{3}", ClassName(), Address(), Port(), err));
  OnThreadSocketDisconnect();
  if (ConnectedCallBack pending = OnThreadSocketConnected.Take()) {
    pending(false);
    return;
  }
  if (ErroredCallBack errored = OnThreadSocketErrored.Get()) errored(*this, err);
}

void CSocketHTTP::Disconnect() {
  std::shared_ptr<Tls> tls;
  {
    std::lock_guard<std::mutex> lock(mu_);
    tls = std::move(tls_);
    tls_ = nullptr;
  }
  CSocketSocket::Disconnect();
}

void CSocketHTTP::Dispose() {
  if (Disposed()) return;
  CSocketSocket::Dispose();
  asio::post(strand_, [self = shared_from_this()]() { static_cast<CSocketHTTP*>(self.get())->httpStream_.Dispose(); });
}

bool CSocketHTTP::StartReceiving() {
  if (httpStream_.IsDisposed()) {
    OnSocketError("NotConnected");
    return false;
  }
  // The bytes land at the position and count once they came (OnThreadReciveMessage): nothing
  // of the stream is cleared for them.
  const int position = static_cast<int>(httpStream_.Position());
  const int free = httpStream_.Capacity() - position;
  if (free <= 0) {
    // A full stream cannot take another byte: the answer does not fit.
    OnSocketError("NotConnected");
    return false;
  }
  return Receive(httpStream_.GetBuffer() + position, free, nullptr);
}

bool CSocketHTTP::StartReceivingInto(std::shared_ptr<void> keep, std::uint8_t* dst, int size) {
  if (size <= 0) throw ArgumentError("StartReceivingInto: nothing to receive");
  return Receive(dst, size, keep ? std::move(keep) : std::make_shared<int>(0));
}

bool CSocketHTTP::Receive(std::uint8_t* dst, int size, std::shared_ptr<void> keep) {
  try {
    SockPtr sock = Disposed() ? nullptr : CurrentSock();
    if (!sock || !sock->Connected() || httpStream_.IsDisposed()) {
      OnSocketError("NotConnected");
      return false;
    }
    std::shared_ptr<Tls> tls = CurrentTls(sock);
    if (!tls && Secure()) {
      OnSocketError("NotConnected");
      return false;
    }
    auto self = std::static_pointer_cast<CSocketHTTP>(shared_from_this());
    asio::dispatch(strand_, [self, sock, tls, dst, size, keep = std::move(keep)]() mutable {
      if (sock->Disposed() || self->httpStream_.IsDisposed()) return;
      self->into_ = keep != nullptr;
      self->intoKeep_ = std::move(keep);
      if (!tls) {
        self->BeginReceive(sock, dst, size);  // on the strand: begins at once
        return;
      }
      tls->dst = dst;
      tls->size = static_cast<std::size_t>(size);
      tls->wanted = true;
      if (tls->pumping || tls->waiting) return;  // the running loop answers it
      self->PumpTls(sock, tls);
    });
    return true;
  } catch (const std::exception& e) {
    OnSocketError(e.what());
    return false;
  }
}

namespace {
std::string TlsReadError(const boost::system::error_code& ec) {
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated) return "NotConnected";
  return CSocketSocket::SocketErrorName(ec);
}
}  // namespace

void CSocketHTTP::PumpTls(const SockPtr& sock, const std::shared_ptr<Tls>& tls) {
  tls->pumping = true;
  int reads = 0;
  while (tls->wanted && !sock->Disposed() && !httpStream_.IsDisposed()) {
    if (tls->ahead.Available() > 0) {
      const std::size_t n = tls->ahead.Take(tls->dst, tls->size);
      tls->wanted = false;
      OnReceiveDone(sock, "", n);  // may begin the next receive: this loop answers it
      continue;
    }
    auto self = std::static_pointer_cast<CSocketHTTP>(shared_from_this());
    if (reads == kInlineTlsReads) {
      tls->waiting = true;  // the other connections served by this thread get their turn
      asio::post(strand_, [self, sock, tls]() {
        tls->waiting = false;
        self->PumpTls(sock, tls);
      });
      break;
    }
    ++reads;
    boost::system::error_code ec;
    std::size_t n = 0;
    // A read done here may have to answer the peer (a key update); it does so only while no
    // write of ours is under way, so the two never interleave on the socket.
    // A receive of a whole record or more takes it straight to its place.
    const bool direct = tls->size >= kTlsRecordBytes;
    if (!sock->writing) {
      if (!tls->nonBlocking) {
        sock->Tcp()->non_blocking(true, ec);
        tls->nonBlocking = !ec;
      }
      if (tls->nonBlocking && direct) {
        // As many records as the socket holds, up to the receive's size (at most kDirectTlsBytes):
        // one completion per piece instead of one per record. A failure after some bytes is
        // left for the next read to report; those bytes complete this receive.
        const std::size_t most = std::min(tls->size, kDirectTlsBytes);
        while (n < most) {
          boost::system::error_code more;
          n += tls->stream.read_some(asio::buffer(tls->dst + n, most - n), more);
          if (more) {
            if (n == 0) ec = more;
            break;
          }
        }
      } else if (tls->nonBlocking) {
        n = tls->stream.read_some(asio::buffer(tls->ahead.Space(), ReadAhead::kCapacity), ec);
      }
    }
    if (!tls->nonBlocking || sock->writing || ec == asio::error::would_block) {
      tls->waiting = true;
      tls->stream.async_read_some(
          asio::buffer(tls->ahead.Space(), ReadAhead::kCapacity),
          asio::bind_executor(strand_, [self, sock, tls](const boost::system::error_code& read, std::size_t got) {
            tls->waiting = false;
            if (read) {
              tls->wanted = false;
              self->OnReceiveDone(sock, TlsReadError(read), 0);
              return;
            }
            tls->ahead.Filled(got);
            self->PumpTls(sock, tls);
          }));
      break;
    }
    if (ec || direct) {
      tls->wanted = false;
      OnReceiveDone(sock, ec ? TlsReadError(ec) : std::string(), n);
      continue;
    }
    tls->ahead.Filled(n);
  }
  tls->pumping = false;
}

void CSocketHTTP::OnReceiveDone(const SockPtr& sock, const std::string& error, std::size_t n) {
  if (sock->Disposed() || !IsCurrent(sock) || !sock->Connected()) return;
  if (!error.empty()) {
    sock->SetConnected(false);
    OnSocketError(error);
    return;
  }
  if (n == 0) {
    OnSocketError("NotConnected");
    return;
  }
  OnThreadReciveMessage(sock, static_cast<int>(n));
}

void CSocketHTTP::OnThreadReciveMessage(const SockPtr& sock, int len) {
  if (len < 0) return;
  if (into_) {
    into_ = false;
    // Let go once the callback is done with the bytes (it may begin the next receive).
    std::shared_ptr<void> keep = std::move(intoKeep_);
    try {
      if (CallBack<int> recived = OnThreadSocketRecivedInto.Get()) recived(len);
    } catch (const std::exception& e) {
      Logger::Log(e.what());
      if (IsCurrent(sock)) OnSocketError(e.what());
    }
    return;
  }
  try {
    httpStream_.SetLengthForReceive(httpStream_.Position() + len);
    if (RecivedCallBack recived = OnThreadSocketRecived.Get()) recived(httpStream_);
  } catch (const std::exception& e) {
    Logger::Log(e.what());
    if (IsCurrent(sock)) OnSocketError(e.what());
  }
}

void CSocketHTTP::Send(std::span<const std::uint8_t> buf, int offset, int size) { Send(buf, offset, size, true); }

void CSocketHTTP::Send(std::span<const std::uint8_t> buf, int offset, int size, bool flush) {
  if (offset < 0 || size < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(size) > buf.size())
    throw ArgumentError("Send: offset and size lie outside the buffer");
  SockPtr sock = Disposed() ? nullptr : CurrentSock();
  if (!sock || !sock->Connected()) {
    if (ErroredCallBack errored = OnThreadSocketErrored.Get()) errored(*this, "NotConnected");
    return;
  }
  std::vector<std::uint8_t> bytes(buf.begin() + offset, buf.begin() + offset + size);
  auto self = std::static_pointer_cast<CSocketHTTP>(shared_from_this());
  asio::dispatch(strand_, [self, sock, bytes = std::move(bytes), flush]() mutable {
    if (sock->Disposed()) return;
    if (!bytes.empty()) sock->sendQueue.push_back(std::move(bytes));
    if (flush && !sock->writing) self->WriteNextOnStrand(sock, self->CurrentTls(sock));
  });
}

void CSocketHTTP::WriteNextOnStrand(const SockPtr& sock, const std::shared_ptr<Tls>& tls) {
  auto* tcp = sock->Tcp();
  if (tcp == nullptr || sock->sendQueue.empty() || sock->Disposed() || (Secure() && !tls)) {
    sock->writing = false;
    return;
  }
  std::vector<asio::const_buffer> buffers = sock->TakeBatch();
  sock->writing = true;
  auto self = std::static_pointer_cast<CSocketHTTP>(shared_from_this());
  auto done = asio::bind_executor(strand_, [self, sock, tls](const boost::system::error_code& ec, std::size_t) {
    sock->sending.clear();
    sock->writing = false;
    if (ec) {
      if (!sock->Disposed() && self->IsCurrent(sock) && sock->Connected()) {
        sock->SetConnected(false);
        self->OnSocketError(SocketErrorName(ec));
      }
      return;
    }
    self->WriteNextOnStrand(sock, tls);
  });
  if (tls) {
    asio::async_write(tls->stream, buffers, std::move(done));
  } else {
    asio::async_write(*tcp, buffers, std::move(done));
  }
}

}  // namespace Core
