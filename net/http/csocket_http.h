// CSocketHTTP: a pooled HTTP connection: TCP, with TLS over it for "https", receiving into its
// own 8192-byte stream one receive at a time (StartReceiving), on behalf of one request at a time.
//
// Unlike the game-server transports, it reports at once on the thread that found the event: the
// connect result on the socket completion thread (after the TLS handshake), receives on the
// completion thread, errors on the thread that found them. A failed handshake or certificate
// check counts as a refused connect of that address: the next address is tried, then the connect
// callback gets false. Certificates are checked against SSLTrustStore with the host as the
// expected name (or IP address); server name indication carries the host unless it is an IP
// literal; ALPN offers "http/1.1"; no client certificate is sent.
//
// Receives read ahead as CSocketSocket::BeginReceive says; over TLS the read-ahead holds
// decrypted bytes, one record per read, and a receive of a record or more with nothing read
// ahead decrypts straight into its destination.
//
// Send(buf, offset, size, flush) copies the bytes before it returns; bytes sent without flush
// are held and go out with the next flushed send, in order, from the connection's strand.
//
// Ownership: held by std::shared_ptr (Create); the pool owns it, a request borrows it.
// Thread-safety: every public operation may be called from any thread. The stream belongs to the
// receive in progress and to the OnThreadSocketRecived callback it runs.
// Failure: network and TLS failures reach the callbacks (OnSocketError: pending connect gets
// false, else OnThreadSocketErrored with the error text, at once on the thread that found it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/callback.h"
#include "foundation/locked_callback.h"
#include "net/socket/csocket_socket.h"

namespace Core {

class SSLTlsClient;

class CSocketHTTP final : public CSocketSocket {
 public:
  static constexpr int kStreamCapacity = 8192;

  static std::shared_ptr<CSocketHTTP> Create();
  ~CSocketHTTP() override;

  using CSocketSocket::Send;
  void Send(std::span<const std::uint8_t> buf, int offset, int size) override;
  void Send(std::span<const std::uint8_t> buf, int offset, int size, bool flush);
  void Disconnect() override;
  void Dispose() override;
  void OnSocketError(const std::string& err) override;
  void OnThreadConnectFailed() override;

  // Begins one receive into `stream` at its position, up to its capacity. False (after reporting
  // the failure through OnSocketError) when it cannot start; a full stream reports "NotConnected".
  bool StartReceiving();

  // Begins one receive of up to `size` bytes into `dst` instead of the stream: bytes that go
  // straight to where they are kept (a body's), not parsed. `keep` owns `dst` and is held until
  // the receive is over, so the bytes never land in memory its owner let go of meanwhile.
  // Completes through OnThreadSocketRecivedInto(n), n > 0; fails as StartReceiving does.
  bool StartReceivingInto(std::shared_ptr<void> keep, std::uint8_t* dst, int size);

  // The receive stream, 8192 bytes. Used by the one receive in progress and its callback.
  CSocketStream& Stream() { return httpStream_; }

  // A receive begun by StartReceivingInto brought n bytes (strand).
  LockedCallBack<CallBack<int>> OnThreadSocketRecivedInto;

  Core::CSocketType CSocketType() const override { return Core::CSocketType::SOCKET_HTTP; }
  bool IsReceiving() const override { return isReceiving_.load(std::memory_order_seq_cst); }
  void IsReceiving(bool value) override { isReceiving_.store(value, std::memory_order_seq_cst); }
  const char* ClassName() const override { return "CSocketHTTP"; }
  int SocketSendBufferSize() const override { return 2048; }
  int SocketReceiveBufferSize() const override;

  // Run TLS over the socket; set before Connect.
  bool Secure() const { return secure_.load(std::memory_order_acquire); }
  void Secure(bool value) { secure_.store(value, std::memory_order_release); }
  // True while a TLS session is up on the current socket.
  bool HasTlsProtocol() const;
  // The protocol the server chose by ALPN ("" when none or plain). For diagnostics and tests.
  std::string NegotiatedProtocol() const;

 protected:
  void OnThreadConnected(const SockPtr& sock) override;
  void OnThreadReciveMessage(const SockPtr& sock, int len) override;

 private:
  struct Tls;
  CSocketHTTP();

  void OnHandshake(const SockPtr& sock, const std::shared_ptr<Tls>& tls, const std::string& error);
  void ConnectSucceeded(const SockPtr& sock);
  void WriteNextOnStrand(const SockPtr& sock, const std::shared_ptr<Tls>& tls);
  static constexpr int kInlineTlsReads = 64;  // TLS reads (a record each) before yielding the thread
  static constexpr std::size_t kTlsRecordBytes = 16384;  // the most plaintext one record holds
  // The most a receive straight to its place takes in one go, records read while the socket has them.
  static constexpr std::size_t kDirectTlsBytes = 256 * 1024;
  // Strand: answers the wanted receive from the decrypted read-ahead, or reads more (without
  // waiting while the socket has bytes, else through the event loop), as BeginReceive does.
  void PumpTls(const SockPtr& sock, const std::shared_ptr<Tls>& tls);
  void OnReceiveDone(const SockPtr& sock, const std::string& error, std::size_t n);
  std::shared_ptr<Tls> CurrentTls(const SockPtr& sock) const;
  bool Receive(std::uint8_t* dst, int size, std::shared_ptr<void> keep);

  CSocketStream httpStream_{kStreamCapacity};  // receive buffer; strand and receive callback only
  std::atomic<bool> isReceiving_{false};
  // Strand only: the receive in progress writes outside the stream (StartReceivingInto), and
  // what keeps its destination alive.
  bool into_ = false;
  std::shared_ptr<void> intoKeep_;
  std::atomic<bool> secure_{false};
  std::shared_ptr<Tls> tls_;  // guarded by mu_; the session of the current socket
};

}  // namespace Core
