// CSocketWSS_General: the game-server transport over WebSocket ("ws" or "wss" URLs). Each binary
// WebSocket message carries exactly one frame of the common framing: a varint32 length, then
// the payload.
//
// Connect(address, port, callBack, timeout): the first entry of `address` is the URL of every
// attempt; every entry (URLs, host names, IP literals) adds addresses to the one resolved list,
// which supplies the IP address each attempt connects to, on the URL's port (the port argument
// is replaced by it). The URL's host stays in the handshake's Host header and, for "wss", in the
// server name and the certificate check (against SSLTrustStore). A first entry that is no "ws"
// or "wss" URL fails the connect. Client settings: no ping events, redirects followed only to the
// same scheme, host and port (so "wss" never falls back to "ws"), no compression, 20 s for the
// handshakes, messages of at most 8 MiB + 5 bytes.
//
// Events: the connect result, every message and every report run on the main thread. A binary
// message whose prefix matches its size reaches OnThreadSocketRecived with the stream positioned
// just after the prefix (the payload runs to the stream's end); a prefix that disagrees reports
// "MessageSize" and a text message "ProtocolNotSupported" to OnThreadSocketErrored, and the
// connection stays open. Pings are answered by the client and reported to nobody. A close of the
// current client, also of an open one, moves on to the next resolved address silently while one
// is left; on the last address, and for every client error (refused connect, failed TLS or
// handshake, a protocol violation such as an oversized message), OnSocketError reports "SocketError"
// (or false to a pending connect). The connect time-out ("TimedOut") reports the same way without
// trying another address. Log lines show a URL as scheme://host:port/path only.
//
// Ownership: held by std::shared_ptr (Create or CSocketFactory::Create(SOCKET_WSS)); the creator
// disposes it before platform::NetService::Shutdown. It owns the client of the current attempt
// (`Sock`) and its receive stream.
// Thread-safety: as CSocket; Send belongs to the main thread; the receive stream is used on the
// main thread only. mu_ (from CSocket) guards Sock and the attempt counters; closeMu_ is held
// while a client is being closed.
// Failure: Send raises Core::ArgumentError for a range outside the buffer; setting IsReceiving
// raises Core::NotSupported("NotSupportedException"); everything else reaches the callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/socket/csocket.h"
#include "net/ws/websocket_client.h"

namespace Core {

class CSocketWSS_General final : public CSocket {
 public:
  static std::shared_ptr<CSocketWSS_General> Create();
  // Replaces the maker of the clients (tests use a scripted client); an empty one restores the
  // Boost.Beast client. Applies to the attempts started afterwards.
  static void SetClientMakerForTesting(WebSocketClient::Maker maker);

  using CSocket::Send;
  void Send(std::span<const std::uint8_t> buf, int offset, int size) override;
  void Disconnect() override;
  void Dispose() override;

  // Sock is set and its ready state is open.
  bool IsConnected() const override;
  Core::CSocketType CSocketType() const override { return Core::CSocketType::SOCKET_WSS; }
  bool IsReceiving() const override { return false; }
  void IsReceiving(bool value) override;
  const char* ClassName() const override { return "CSocketWSS_General"; }

  // The client of the current attempt (null when none).
  std::shared_ptr<WebSocketClient> Sock() const;

  // The client's events; each is ignored unless its sender is Sock.
  void OnThreadSocketOpen(WebSocketClient& sender);
  void OnThreadSocketClose(WebSocketClient& sender, int code, const std::string& reason);
  void OnThreadSocketError(WebSocketClient& sender, const std::string& error);
  void OnThreadSocketMessage(WebSocketClient& sender, WebSocketMessageKind kind, std::vector<std::uint8_t> bytes);
  // Main thread: the connect time-out of the current attempt.
  void OnConnectTimeout() override;
  // The client's log sink.
  void OnThreadOutput(WebSocketLogLevel level, const std::string& text);

 protected:
  void DoThreadConnectAsync() override;

 private:
  CSocketWSS_General() = default;
  bool IsCurrent(const WebSocketClient& sender) const;
  void DeliverOnMainThread(WebSocketMessageKind kind, const std::vector<std::uint8_t>& bytes);

  std::shared_ptr<WebSocketClient> sock_;  // guarded by mu_
  std::mutex closeMu_;                     // held while a client is being closed
  CSocketStream wsStream_{kStreamCapacity};  // main thread only
};

}  // namespace Core
