// WebSocketClient: one WebSocket client connection (one connect attempt) as the WebSocket
// transport uses it, and the options every client gets.
//
// The TCP connection goes to TargetAddress on the URL's port, while the URL's host stays in use
// for the handshake's Host header (host, or host:port when the port is not the scheme's default)
// and, for "wss", for the server name and the certificate check. Messages are whole: one binary
// or text message per event, at most Options::maxMessageBytes long; the client answers pings by
// itself and reports them only when Options::pingEvents is set.
//
// Events (set them before ConnectAsync; they are not changed afterwards) run on the client's own
// strand, one at a time, on the socket completion threads. A client ends with at most one of
// OnError and OnClose, and with neither after Abort or after the owner's own CloseAsync.
//
// Ownership: held by std::shared_ptr (the maker); outstanding operations keep it alive until
// they complete. The owner must close or abort it before platform::NetService::Shutdown.
// Thread-safety: ReadyState from any thread; ConnectAsync, SendAsync, CloseAsync and Abort may be
// called from any thread (they post to the strand).
// Failure: connect, TLS, handshake and protocol failures reach OnError with their text; the loss
// of an established connection reaches OnClose with code 1006.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/dns/ip_address.h"
#include "net/http/uri.h"

namespace Core {

enum class WebSocketState : int { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };
enum class WebSocketMessageKind : int { Binary = 0, Text = 1, Ping = 2 };
enum class WebSocketLogLevel : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5 };

class WebSocketClient {
 public:
  struct Options {
    bool pingEvents = false;      // report pings as messages
    bool redirection = true;      // follow a redirect of the handshake to the same host and port
    int maxRedirects = 3;
    bool compression = false;     // permessage-deflate
    std::chrono::milliseconds waitTime{20000};  // connect, TLS and WebSocket handshakes; close
    std::size_t maxMessageBytes = 8388608 + 5;  // larger messages end the connection
  };

  using OpenEvent = std::function<void(WebSocketClient&)>;
  using MessageEvent = std::function<void(WebSocketClient&, WebSocketMessageKind, std::vector<std::uint8_t>)>;
  using ErrorEvent = std::function<void(WebSocketClient&, const std::string&)>;
  using CloseEvent = std::function<void(WebSocketClient&, int code, const std::string& reason)>;
  using LogSink = std::function<void(WebSocketLogLevel, const std::string&)>;
  // Makes the client of one attempt (the transport's seam for tests).
  using Maker = std::function<std::shared_ptr<WebSocketClient>(const Uri& url, const Options& options)>;

  virtual ~WebSocketClient() = default;

  const Uri& Url() const { return url_; }
  const Options& GetOptions() const { return options_; }
  void SetTargetAddress(const IPAddress& address) { target_ = address; }
  const IPAddress& TargetAddress() const { return target_; }
  void SetLogLevel(WebSocketLogLevel level) { logLevel_ = level; }

  virtual WebSocketState ReadyState() const = 0;
  virtual void ConnectAsync() = 0;
  // Sends the bytes as one binary message, after those sent before; copied before it returns.
  // Dropped unless the client is open.
  virtual void SendAsync(std::span<const std::uint8_t> bytes) = 0;
  // Starts the close handshake with this status code once the queued messages are written.
  virtual void CloseAsync(std::uint16_t code) = 0;
  // Drops the connection at once, without a close handshake and without events.
  virtual void Abort() = 0;

  OpenEvent OnOpen;
  MessageEvent OnMessage;
  ErrorEvent OnError;
  CloseEvent OnClose;
  LogSink OnOutput;

  // The Host header of the handshake: host, or host:port when the port is not the default.
  static std::string HostHeader(const Uri& url);
  // The Boost.Beast client (plain for "ws", TLS for "wss").
  static std::shared_ptr<WebSocketClient> MakeBeast(const Uri& url, const Options& options);

 protected:
  WebSocketClient(Uri url, Options options) : url_(std::move(url)), options_(options) {}
  void Output(WebSocketLogLevel level, const std::string& text) const {
    if (level >= logLevel_ && OnOutput) OnOutput(level, text);
  }

  // constant after ConnectAsync
  Uri url_;
  Options options_;
  IPAddress target_;
  WebSocketLogLevel logLevel_ = WebSocketLogLevel::Info;
};

}  // namespace Core
