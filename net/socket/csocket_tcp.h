// CSocketTCP: the game-server transport over TCP with the common framing: each message is its
// length as a varint32, then that many payload bytes (the sender writes the prefix).
//
// The prefix is received one byte at a time, the body straight into the connection's stream
// (TcpFrameCutter cuts the frames), which reaches OnThreadSocketRecived holding exactly the payload
// (position 0) on the socket completion thread. A length of 0 or less (also a malformed prefix: a
// run of continuation bytes is cut at the varint reader's 10-byte limit) is a socket error logged
// with "NoData"; a length of 8 MiB or more is logged as an error and closes the connection on the
// main thread without any callback (the game learns it at its next Send, "NotConnected").
//
// An exception thrown by OnThreadSocketRecived goes, with its text, to OnThreadSocketErrored on
// the receiving thread (or to the error log when that is not set); receiving goes on.
//
// Thread-safety and ownership: as CSocket. IsReceiving() may be read from any thread; setting it
// raises Core::NotSupported("NotSupportedException").
#pragma once

#include <cstdint>

#include "net/socket/csocket_socket.h"
#include "net/socket/tcp_frame_cutter.h"

namespace Core {

class CSocketTCP final : public CSocketSocket {
 public:
  // Lengths from this value on close the connection.
  static constexpr std::int32_t kMaxMessageLength = TcpFrameCutter::kMaxMessageLength;
  // A prefix longer than this is malformed (the varint reader's limit).
  static constexpr std::int32_t kMaxPrefixBytes = TcpFrameCutter::kMaxPrefixBytes;

  CSocketTCP();

  Core::CSocketType CSocketType() const override { return Core::CSocketType::SOCKET_TCP; }
  // True while a message body is being read.
  bool IsReceiving() const override { return cutter_.Receiving(); }
  void IsReceiving(bool value) override;
  const char* ClassName() const override { return "CSocketTCP"; }

 protected:
  void DoThreadConnectAsync() override;
  void OnThreadConnected(const SockPtr& sock) override;
  void OnThreadReciveMessage(const SockPtr& sock, int len) override;

 private:
  void ReceivePrefixByte(const SockPtr& sock);
  void DeliverMessage();

  // Works in `stream` on the strand (and is reset by DoThreadConnectAsync on any thread).
  TcpFrameCutter cutter_{stream};
};

}  // namespace Core
