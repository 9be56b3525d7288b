// The WebSocket client on Boost.Beast: one websocket stream over a TCP stream (ws) or over TLS
// over a TCP stream (wss), every operation on one strand of the socket completion threads.
#include <atomic>
#include <deque>
#include <optional>
#include <type_traits>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/http/tls_settings.h"
#include "net/ws/websocket_client.h"
#include "platform/net/net_service.h"

namespace Core {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
namespace ssl = asio::ssl;

using Strand = asio::strand<asio::io_context::executor_type>;
using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <class Ws>
constexpr bool kSecure = std::is_same_v<Ws, TlsWs>;

bool IsRedirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An error of the WebSocket protocol itself (a bad frame, a message over the limit): the peer
// spoke wrongly, which is reported as an error, unlike the mere loss of the connection.
bool IsProtocolError(const beast::error_code& ec) {
  // The whole websocket category matches, including a normal close, so OnRead has to handle
  // error::closed before asking here.
  return ec.category() == beast::error_code(websocket::error::closed).category() ||  // beast's websocket errors
         ec == beast::error::timeout;
}

// The public calls only dispatch to the strand, where connect, TLS handshake (wss), upgrade and
// then the read loop follow one another, with writes chained beside the reads. Each pending
// handler holds a shared_ptr, so the client lives until its last operation completes. Closing the
// socket does not stop those completions from arriving; ended_ makes them return without an event.
template <class Ws>
class BeastClient final : public WebSocketClient, public std::enable_shared_from_this<BeastClient<Ws>> {
 public:
  BeastClient(const Uri& url, const Options& options)
      : WebSocketClient(url, options), strand_(asio::make_strand(platform::NetService::IoContext())) {
    if constexpr (kSecure<Ws>) ctx_ = SSLTrustStore::ClientContext();
  }

  WebSocketState ReadyState() const override { return state_.load(std::memory_order_acquire); }

  void ConnectAsync() override {
    // dispatch runs the lambda inline when the caller is already on the strand, so a call made
    // from a callback takes effect before it returns.
    asio::dispatch(strand_, [self = this->shared_from_this()]() { self->Start(); });
  }

  void SendAsync(std::span<const std::uint8_t> bytes) override {
    // The span belongs to the caller and the strand may run later, so the bytes are copied first.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    asio::dispatch(strand_, [self = this->shared_from_this(), copy = std::move(copy)]() mutable {
      // A message sent before the connection is open, or after a close was asked for, is dropped
      // without an event.
      if (self->ReadyState() != WebSocketState::Open || self->closeWanted_) return;
      self->queue_.push_back(std::move(copy));
      if (!self->writing_) self->WriteNext();
    });
  }

  void CloseAsync(std::uint16_t code) override {
    asio::dispatch(strand_, [self = this->shared_from_this(), code]() {
      // Outside Open there is no close handshake to wait for: a connect in progress is aborted,
      // and a second CloseAsync during Closing ends the client at once.
      if (self->ReadyState() != WebSocketState::Open) {
        self->AbortOnStrand();
        return;
      }
      self->state_.store(WebSocketState::Closing, std::memory_order_release);
      self->closeWanted_ = true;
      self->closeCode_ = code;
      // Messages already queued leave first: with a write in flight, WriteNext starts the close
      // once the queue is empty.
      if (!self->writing_) self->DoClose();
    });
  }

  void Abort() override {
    asio::dispatch(strand_, [self = this->shared_from_this()]() { self->AbortOnStrand(); });
  }

 private:
  // Runs for the first connect and again for each redirect; emplace replaces the used stream with
  // a fresh one. The stream is built on strand_, so its completions run there too.
  void Start() {
    if (ended_) return;
    if constexpr (kSecure<Ws>) {
      ws_.emplace(strand_, *ctx_);
    } else {
      ws_.emplace(strand_);
    }
    auto& tcp = beast::get_lowest_layer(*ws_);
    // Each phase gets its own full waitTime: with 10 s, connect, TLS handshake and upgrade may
    // take 10 s each.
    tcp.expires_after(options_.waitTime);
    const asio::ip::tcp::endpoint to(target_, static_cast<unsigned short>(url_.Port()));
    Output(WebSocketLogLevel::Debug, "connecting to " + target_.to_string());
    tcp.async_connect(to, [self = this->shared_from_this()](const beast::error_code& ec) { self->OnConnected(ec); });
  }

  void OnConnected(const beast::error_code& ec) {
    if (ended_) return;
    if (ec) return Fail("connect: " + ec.message());
    // Game messages are small and latency-bound: no send delay.
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    if constexpr (kSecure<Ws>) {
      const std::string& host = url_.DnsSafeHost();
      // An exception leaving a completion handler would propagate out of the io_context's run
      // call, so it is turned into Fail here.
      try {
        tls_ = std::make_unique<SSLTlsClient>(host, std::make_shared<SSLDefaultCertificateVerifyer>(), nullptr,
                                              std::vector<std::string>{host}, std::vector<std::string>{});
        tls_->Apply(ws_->next_layer().native_handle());
      } catch (const std::exception& e) {
        return Fail(std::string("TLS: ") + e.what());
      }
      beast::get_lowest_layer(*ws_).expires_after(options_.waitTime);
      ws_->next_layer().async_handshake(ssl::stream_base::client,
                                        [self = this->shared_from_this()](const beast::error_code& e) {
                                          self->OnTlsHandshake(e);
                                        });
    } else {
      Upgrade();
    }
  }

  void OnTlsHandshake(const beast::error_code& ec) {
    if (ended_) return;
    if constexpr (kSecure<Ws>) {
      if (ec) {
        std::string why = "TLS handshake failed: " + ec.message();
        // The handshake error alone does not say why a certificate was refused; OpenSSL's verify
        // result adds that to the message.
        const long verify = SSL_get_verify_result(ws_->next_layer().native_handle());
        if (verify != X509_V_OK) why += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
        return Fail(why);
      }
      // This check comes before Upgrade, so an exception from it ends the client before the HTTP
      // request is written.
      try {
        tls_->CheckServer(ws_->next_layer().native_handle());
      } catch (const std::exception& e) {
        return Fail(e.what());
      }
    }
    Upgrade();
  }

  // The options are set before async_handshake because the compression offer is part of the
  // upgrade request.
  void Upgrade() {
    // From here the WebSocket layer keeps its own time limits (handshake and close).
    beast::get_lowest_layer(*ws_).expires_never();
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = options_.waitTime;
    // An open connection may stay silent for any length of time; only the handshake and close are
    // timed.
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws_->set_option(limits);
    websocket::permessage_deflate deflate;
    deflate.client_enable = options_.compression;
    ws_->set_option(deflate);
    // A longer message fails the read with a websocket error, which OnRead reports through OnError
    // and not OnClose.
    ws_->read_message_max(options_.maxMessageBytes);
    ws_->auto_fragment(false);
    ws_->binary(true);
    ws_->set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(http::field::user_agent, "CSocketWSS_General");
    }));
    if (options_.pingEvents) {
      // The callback is stored in ws_, which this object owns; a shared_ptr in it would be a cycle
      // that keeps the client alive forever.
      std::weak_ptr<BeastClient> weak = this->shared_from_this();
      ws_->control_callback([weak](websocket::frame_type kind, beast::string_view payload) {
        auto self = weak.lock();
        if (!self || kind != websocket::frame_type::ping || !self->OnMessage) return;
        // The payload view is valid only during the callback, so it is copied. Beast answers the
        // ping with a pong itself.
        self->OnMessage(*self, WebSocketMessageKind::Ping, std::vector<std::uint8_t>(payload.begin(), payload.end()));
      });
    }
    // After a redirect this still holds the previous answer.
    response_ = {};
    ws_->async_handshake(response_, HostHeader(url_), Target(),
                         [self = this->shared_from_this()](const beast::error_code& ec) { self->OnHandshake(ec); });
  }

  std::string Target() const { return path_.empty() ? url_.PathAndQuery() : path_; }

  void OnHandshake(const beast::error_code& ec) {
    if (ended_) return;
    // upgrade_declined means the server sent a valid HTTP response that is not an upgrade, so its
    // status can be examined.
    if (ec == websocket::error::upgrade_declined && options_.redirection && IsRedirect(response_.result_int())) {
      return Redirect();
    }
    if (ec) {
      std::string why = "handshake: " + ec.message();
      if (ec == websocket::error::upgrade_declined) why += " (HTTP " + std::to_string(response_.result_int()) + ")";
      return Fail(why);
    }
    // Open is stored before OnOpen so that a SendAsync made inside the callback is accepted. The
    // first Read follows the callback, so OnOpen precedes every OnMessage.
    state_.store(WebSocketState::Open, std::memory_order_release);
    Output(WebSocketLogLevel::Debug, "open");
    if (OnOpen) OnOpen(*this);
    Read();
  }

  // Follows the handshake's redirect to another path of the same scheme, host and port: the
  // connection goes to the target address, so another host could not be reached honestly, and
  // "wss" never falls back to "ws".
  void Redirect() {
    const std::string location(response_[http::field::location]);
    std::optional<Uri> next;
    if (!location.empty() && location.front() == '/') {
      next = Uri::TryParse(url_.Scheme() + "://" + HostHeader(url_) + location);
    } else {
      next = Uri::TryParse(location);
    }
    if (!next) return Fail("handshake: redirect to an unusable location");
    if (next->Scheme() != url_.Scheme() || next->DnsSafeHost() != url_.DnsSafeHost() || next->Port() != url_.Port()) {
      return Fail("handshake: redirect to another scheme, host or port refused");
    }
    // With maxRedirects 2, two redirects are followed and the third fails.
    if (++redirects_ > options_.maxRedirects) return Fail("handshake: too many redirects");
    path_ = next->PathAndQuery();
    beast::get_lowest_layer(*ws_).close();
    Start();
  }

  // One read is outstanding at a time; OnRead starts the next after the message was delivered.
  void Read() {
    ws_->async_read(buffer_, [self = this->shared_from_this()](const beast::error_code& ec, std::size_t) {
      self->OnRead(ec);
    });
  }

  void OnRead(const beast::error_code& ec) {
    if (ended_) return;
    if (ec) {
      // After a local CloseAsync the failing read is expected, so the client ends without OnClose
      // or OnError.
      if (closeWanted_) return End();
      if (ec == websocket::error::closed) {
        const auto& reason = ws_->reason();
        return Closed(reason.code, std::string(reason.reason.c_str()));
      }
      if (IsProtocolError(ec)) return Fail(ec.message());
      // 1006 is the WebSocket code for a connection lost without a close frame; it is never sent
      // by a peer.
      return Closed(1006, ec.message());  // the connection was lost
    }
    const bool text = ws_->got_text();
    const auto data = buffer_.cdata();
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()),
                                    static_cast<const std::uint8_t*>(data.data()) + data.size());
    // async_read appends to the buffer, so a message left in it would become the start of the next
    // one.
    buffer_.consume(buffer_.size());
    if (OnMessage) OnMessage(*this, text ? WebSocketMessageKind::Text : WebSocketMessageKind::Binary, std::move(bytes));
    // The callback may have aborted the client inline.
    if (!ended_) Read();
  }

  // Beast allows one write at a time, so writing_ stays true until the queue is drained. The
  // message stays at the front until its write completes, because asio::buffer only refers to its
  // bytes; push_back on a deque does not move them.
  void WriteNext() {
    if (queue_.empty()) {
      writing_ = false;
      if (closeWanted_) DoClose();
      return;
    }
    writing_ = true;
    ws_->binary(true);
    ws_->async_write(asio::buffer(queue_.front()),
                     [self = this->shared_from_this()](const beast::error_code& ec, std::size_t) {
                       self->queue_.pop_front();
                       if (ec || self->ended_) {
                         // The read in progress reports the broken connection.
                         self->queue_.clear();
                         self->writing_ = false;
                         if (self->closeWanted_) self->End();
                         return;
                       }
                       self->WriteNext();
                     });
  }

  // Both callers come here only with no write in flight. The result of the close is ignored, since
  // the client ends either way.
  void DoClose() {
    if (ended_ || closing_) return;
    closing_ = true;
    ws_->async_close(websocket::close_reason(closeCode_), [self = this->shared_from_this()](const beast::error_code&) {
      self->End();
    });
  }

  void AbortOnStrand() {
    if (ended_) return;
    End();
  }

  // The client is done: no more events, the socket is closed.
  void End() {
    if (ended_) return;
    ended_ = true;
    state_.store(WebSocketState::Closed, std::memory_order_release);
    // Closes the socket and cancels the stream's timer: nothing of this client stays pending.
    if (ws_) beast::get_lowest_layer(*ws_).close();
  }

  // End runs before the callback, so the callback already sees Closed and an Abort from it does
  // nothing. Through ended_, at most one of OnError and OnClose is raised, and once.
  void Fail(const std::string& why) {
    if (ended_) return;
    Output(WebSocketLogLevel::Error, why);
    End();
    if (OnError) OnError(*this, why);
  }

  void Closed(int code, const std::string& reason) {
    if (ended_) return;
    End();
    if (OnClose) OnClose(*this, code, reason);
  }

  // constant after construction
  Strand strand_;
  // Null for ws. Kept for the client's life, as Start builds a stream from it after each redirect
  // too.
  std::shared_ptr<ssl::context> ctx_;

  std::atomic<WebSocketState> state_{WebSocketState::Connecting};
  // Strand only from here on.
  std::optional<Ws> ws_;
  // Made before the TLS handshake and kept for the check of the server after it.
  std::unique_ptr<SSLTlsClient> tls_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  std::deque<std::vector<std::uint8_t>> queue_;
  bool writing_ = false;
  // Set by CloseAsync: no further sends are taken, and the close follows the queued ones.
  bool closeWanted_ = false;
  bool closing_ = false;
  bool ended_ = false;
  std::uint16_t closeCode_ = 1000;
  // Path and query of the last redirect; empty until one is followed, and then url_ supplies them.
  std::string path_;
  int redirects_ = 0;
};

}  // namespace

// The default port is left out; port 9000 gives the host followed by ":9000".
std::string WebSocketClient::HostHeader(const Uri& url) {
  if (url.IsDefaultPort()) return url.Host();
  return url.Host() + ":" + std::to_string(url.Port());
}

// Only "wss" selects TLS; every other scheme gets the plain stream. The client must be owned by a
// shared_ptr, since its methods call shared_from_this.
std::shared_ptr<WebSocketClient> WebSocketClient::MakeBeast(const Uri& url, const Options& options) {
  if (url.Scheme() == "wss") return std::make_shared<BeastClient<TlsWs>>(url, options);
  return std::make_shared<BeastClient<PlainWs>>(url, options);
}

}  // namespace Core
