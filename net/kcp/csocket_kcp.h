// CSocketKCP: the game-server transport over UDP with the KCP reliable-delivery protocol, and the
// same framing as TCP on top: each message is its length as a varint32, then the payload.
//
// Connect is the base procedure over a UDP socket bound to port 0 and connected to the remote
// (the kernel then drops datagrams from any other sender). Each successful connect creates a KCP
// state through IKCP_API (conv ConversationId, nodelay 1/0/1/0, windows 128/128, MTU 1400) and
// registers it in the handle-to-connection map that the output function looks up; the state of
// an earlier connect is released then. Send queues the bytes into KCP and runs its clock once;
// Update runs the clock (the owner must call it regularly: nothing else does). The clock is
// TimeKit::GetNowUnixTime() cut to 32 bits.
//
// Receiving: every datagram lands in a 64 KiB buffer of its own and goes through ikcp_input;
// each whole KCP message is then moved with ikcp_recv behind the bytes still waiting in the
// connection's receive buffer, which is cut into frames. Each payload reaches
// OnThreadSocketRecived in the connection's stream (position 0) on the socket completion thread.
// Empty KCP messages are dropped. A malformed datagram is ignored.
//
// Failure (the game sees "SocketError" on the main thread unless said otherwise):
// - the KCP state cannot be created: "CSocketKCP:: IKCP Create Failed!" (connect result false);
// - ikcp_send refuses (a message of 128 fragments or more): "CSocketKCP:: Send Error.";
// - a length prefix of 0 or less, or five bytes without an end: "NoData";
// - a length of 8 MiB or more: error log "OnThreadReciveResoult recvLen too large:{0} Closeing.",
//   disconnect on the main thread, no callback;
// - an exception of OnThreadSocketRecived: logged as an error; cutting goes on;
// - a UDP receive error (a closed port's ICMP refusal): as in CSocketSocket;
// - Send without a KCP state: OnThreadSocketErrored "NotConnected" at once on the caller's thread.
// Disconnect and errors close the UDP socket but keep the KCP state until Dispose: Update keeps
// running it, and every datagram it puts out reports "NotConnected" on the caller's thread.
//
// Thread-safety: Send, Update, Disconnect and Dispose may be called from any thread. sync_
// serialises every use of the KCP state; datagrams the engine puts out are collected under it and
// sent after it is released, so no callback of the game runs inside it and the callback may call
// back into the connection. The map's mutex is taken inside sync_, never the other way round.
// Ownership: as CSocket; the connection owns its KCP state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "net/kcp/ikcp_api.h"
#include "net/socket/csocket_socket.h"

namespace Core {

class CSocketKCP final : public CSocketSocket {
 public:
  using CSocket::Send;

  static constexpr std::int32_t kMaxMessageLength = 8388608;
  static constexpr int kMaxPrefixBytes = 5;
  static constexpr int kDatagramCapacity = 65536;
  static constexpr int kMtu = 1400;
  static constexpr int kWindow = 128;
  static constexpr int kOutputPiece = 2048;  // the largest datagram one output is cut into

  // Deployment setting: the conversation id that client and server share.
  static inline std::atomic<std::uint32_t> ConversationId{0};

  CSocketKCP();
  ~CSocketKCP() override;

  Core::CSocketType CSocketType() const override { return Core::CSocketType::SOCKET_KCP; }
  // True while a frame's body is being collected.
  bool IsReceiving() const override { return recvLen.load(std::memory_order_acquire) > 0; }
  // Raises Core::NotSupported("NotSupportedException").
  void IsReceiving(bool value) override;
  const char* ClassName() const override { return "CSocketKCP"; }

  // Queues buf[offset, offset + size) into KCP (an empty range sends nothing) and runs the clock.
  // A range outside buf raises Core::ArgumentError.
  void Send(std::span<const std::uint8_t> buf, int offset, int size) override;
  void Update() override;
  void Dispose() override;
  // Sends the range as one plain UDP datagram (no KCP), as CSocketSocket::Send.
  void SendBase(std::span<const std::uint8_t> buf, int offset, int size);

  // The output function every KCP state of this transport gets.
  static int OnIKCPOutput(const char* buf, int len, ikcpcb* kcp, void* user);

  // The KCP state of the current connect (null when none), and whether a handle is in the map.
  ikcpcb* KcpHandle() const { return kcp_.load(std::memory_order_acquire); }
  static bool IsRegistered(const ikcpcb* kcp);

 protected:
  void DoThreadConnectAsync() override;
  void OnThreadConnected(const SockPtr& sock) override;
  void OnThreadReciveMessage(const SockPtr& sock, int len) override;

 private:
  using Datagrams = std::vector<std::vector<std::uint8_t>>;

  static std::uint32_t Now();
  void ReleaseLocked();  // sync_ held
  void SendAll(Datagrams& datagrams);
  // Cuts whole frames from the receive buffer and delivers them; false when receiving must stop.
  bool CutFrames();
  void Deliver();

  std::mutex sync_;
  std::atomic<ikcpcb*> kcp_{nullptr};  // written under sync_; read anywhere for a quick test
  Datagrams pendingOut_;               // guarded by sync_: put out by the engine, not yet sent

  // -1 while a length prefix is awaited, else the frame's length; written on the strand (and
  // reset by DoThreadConnectAsync on any thread).
  std::atomic<std::int32_t> recvLen{-1};
  int prefixSize_ = 0;                        // strand only: bytes of the current frame's prefix
  std::unique_ptr<CSocketStream> recvBuffer;  // strand only: bytes from KCP not yet cut
  std::vector<std::uint8_t> datagram_;        // strand only: where each datagram lands
};

}  // namespace Core
