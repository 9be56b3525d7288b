// CSocketSocket: a connection over one operating-system socket (stream/TCP or datagram/UDP).
//
// Each connect attempt creates a new Socket_Internal (`Sock`); every completion is tagged with the
// socket it was begun on and is dropped when that socket is disposed or no longer `Sock`. All
// socket completions of one connection run on its strand, one at a time, on the socket completion
// threads. A stream socket writes from one send queue: never two writes at once, bytes in Send
// order. A datagram leaves on the sender's thread when the kernel takes it at once, else through
// the strand (Socket_Internal::SendDatagramNow). The connect time-out is a main-thread timer armed before the attempt starts and tied to
// that attempt, so a stale timer never skips an address. After the strand has written what was
// handed over, its completion thread polls for the answer for up to kAnswerPoll before it sleeps.
//
// For subclasses: OnThreadConnected and OnThreadReciveMessage run on the strand; BeginReceive may
// be called from any thread. mu_ (from CSocket) guards Sock and remote.
//
// Thread-safety and ownership: as CSocket.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <boost/system/error_code.hpp>

#include "net/socket/csocket.h"
#include "net/socket/socket_internal.h"

namespace Core {

class CSocketSocket : public CSocket {
 public:
  using CSocket::Send;

  // Not disposed, and `Sock` is set and reports itself connected.
  bool IsConnected() const override;
  void Send(std::span<const std::uint8_t> buf, int offset, int size) override;
  void Disconnect() override;

  // Main thread: logs "Connected", takes the connect callback out and calls it with true.
  void OnThreadConnectSuccess();

  virtual int SocketSendBufferSize() const { return 2048; }
  virtual int SocketReceiveBufferSize() const { return 32768; }

  // The name of a socket error as the log shows it ("ConnectionReset", "TimedOut", ...).
  static std::string SocketErrorName(const boost::system::error_code& ec);

 protected:
  using SockPtr = std::shared_ptr<Socket_Internal>;

  CSocketSocket(SocketType socketType, ProtocolType socketProtocol);

  void DoThreadConnectAsync() override;
  // The OS connect of `sock` succeeded (strand).
  virtual void OnThreadConnected(const SockPtr& sock) = 0;
  // A receive begun on `sock` completed with `len` bytes (strand).
  virtual void OnThreadReciveMessage(const SockPtr& sock, int len) = 0;

  // Begins one receive of up to `size` bytes into `dst`, which must stay valid until it completes
  // (the connection's stream: handlers keep the connection alive). Completes through the receive
  // completion, which calls OnThreadReciveMessage or OnSocketError. One receive at a time.
  //
  // A stream socket reads ahead: each read from the kernel takes up to ReadAhead::kCapacity bytes
  // (a receive of that size or more reads straight into `dst`), and a receive the buffered bytes
  // can answer completes from them on the strand without a trip through the event loop. A
  // receive begun inside a completion is answered by the loop that ran that completion, after it
  // returns, so a long run of buffered receives never nests. After kInlineReads reads from the
  // kernel in one run the loop yields the thread (posts itself to the strand). A datagram socket
  // reads each datagram straight into `dst` the same way: while the socket has more, the next
  // receive is answered at once, without a trip through the event loop per datagram.
  void BeginReceive(const SockPtr& sock, std::uint8_t* dst, int size);
  SockPtr CurrentSock() const;
  bool IsCurrent(const SockPtr& sock) const;

  // Main thread: the time-out of the current attempt.
  void OnConnectTimeout() override;

  // constant after construction
  const SocketType socketType;
  const ProtocolType socketProtocol;

  SockPtr Sock;                   // guarded by mu_; null when not connected or connecting
  IPAddress remoteAddress;        // guarded by mu_: the address of the current attempt
  int remotePort = 0;             // guarded by mu_

 private:
  void OnConnectCompleted(const SockPtr& sock, const boost::system::error_code& ec);
  static constexpr int kInlineReads = 8;
  // How long the completion thread polls for the answer after the strand wrote (see WriteNext):
  // on loopback an echo of a 16-frame burst is back in ~10-20 us; more costs CPU for no gain.
  static constexpr std::chrono::microseconds kAnswerPoll{20};
  // Strand: answers the wanted receive from the read-ahead (a stream's) or the kernel,
  // and again for each receive its completion begins, until one has to wait.
  void PumpReceives(const SockPtr& sock);
  void OnReceiveCompleted(const SockPtr& sock, const boost::system::error_code& ec, std::size_t n);
  void WriteNext(const SockPtr& sock);
  // Strand: writes what is left of the write in flight (Socket_Internal::unsent) without
  // waiting; answers true when all of it has left, else a wait for room is outstanding (or the
  // write failed and was reported).
  bool WriteUnsent(const SockPtr& sock);
  // Strand: the rest of the write in flight, when there is one. Also run when a receive brought
  // bytes from the kernel: the peer has read, so there is most likely room again, and the rest
  // leaves without waiting for the writability event to come round through the loop.
  void ContinueWrite(const SockPtr& sock);
  void OnSendCompleted(const SockPtr& sock, const boost::system::error_code& ec);
};

}  // namespace Core
