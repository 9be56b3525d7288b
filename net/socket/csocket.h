// CSocket: the connection abstraction through which the game talks to its servers; the base of
// every transport (TCP here; KCP, WebSocket and the HTTP pool's connections derive from it).
//
// Connect(address, port, callBack, timeout) takes a ','-separated list of IP literals, host names
// or "ws"/"wss" URLs, resolves every entry (HttpDNS for host names) into one address list, and
// walks that list on connect failures, time-outs and errors. The connect time-out is a one-shot
// main-thread timer of timeout / 1000 whole seconds on the scaled game clock. Messages are sent as
// the caller wrote them (with their varint32 length prefix) and received whole.
//
// Threads: the connect result and "SocketError" reach the game on the main thread (through
// ThreadHelper::QueueOnMainThread); what a transport receives reaches OnThreadSocketRecived on its
// completion thread (TCP), and "NotConnected" from Send is reported at once on the sender's thread.
// Connect, Disconnect, Dispose and OnSocketError may be called from any thread; Send is meant for
// the main thread (asserted only).
//
// Ownership: a connection is always held by a std::shared_ptr (CSocketFactory::Create); whoever
// created it disposes it, and must do so before platform::NetService::Shutdown. The connection
// owns its receive stream, its current OS socket and its resolved address list. The stream handed
// to OnThreadSocketRecived stays the connection's and is reused as soon as the callback returns.
//
// Failure: nothing here throws at the caller but argument errors of Send (Core::ArgumentError) and
// the IsReceiving setter of transports that refuse it (Core::NotSupported "NotSupportedException").
// Network failures reach the callbacks: a pending connect callback gets false; otherwise
// OnThreadSocketErrored gets "SocketError" (the cause goes only to the log), "NotConnected" for a
// send on a closed connection, or the text of an exception thrown by the receive callback.
//
// For subclasses: the state below is guarded by mu_, which is never held while a callback of the
// game runs and never held while calling a virtual operation. The strand serialises the
// connection's socket completions; the receive stream is used on it only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/callback.h"
#include "foundation/locked_callback.h"
#include "net/dns/ip_address.h"
#include "net/socket/csocket_stream.h"
#include "net/socket/csocket_type.h"
#include "net/socket/socket_internal.h"

namespace Core {

class CSocket : public std::enable_shared_from_this<CSocket> {
 public:
  using ConnectedCallBack = CallBack<bool>;
  using ErroredCallBack = CallBack<CSocket&, const std::string&>;
  using RecivedCallBack = CallBack<CSocketStream&>;
  using CloseCallBack = CallBack<>;

  static constexpr int kStreamCapacity = 2048;

  virtual ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // Starts connecting; `callBack` later receives true or false on the main thread. A second
  // Connect while one is pending is refused with an error log and its callback is never called.
  void Connect(const std::string& address, int port, CallBack<bool> callBack, int timeout);
  // Send(buf, 0, buf.size()).
  void Send(std::span<const std::uint8_t> buf);
  // Sends buf[offset, offset + size) as it is; the bytes are copied before Send returns. A range
  // outside buf raises Core::ArgumentError.
  virtual void Send(std::span<const std::uint8_t> buf, int offset, int size) = 0;
  // Nothing here; the game calls it regularly and the KCP transport works there.
  virtual void Update();
  // Closes the current OS socket; no callback.
  virtual void Disconnect() = 0;
  // Clears the callbacks but OnThreadSocketClose, disconnects, releases the stream. Once only.
  virtual void Dispose();

  // The current address as text; Address() when no address list is held or it is empty.
  std::string GetRemoteIPAddress() const;
  // Reports a broken connection: disconnects, moves the address index on, and tells the main
  // thread (pending connect: false; else OnThreadSocketErrored "SocketError"). `err` is logged only.
  virtual void OnSocketError(const std::string& err);
  // Disconnects and moves the address index on; after the last address the list is dropped.
  void OnThreadSocketDisconnect();
  // Ends a connect that has no address left: warning, disconnect, list dropped, callback false.
  virtual void OnThreadConnectFailed();
  // Takes OnThreadSocketClose out of its field and calls it on the main thread.
  void OnSocketClose();

  // --- properties ---
  std::string Address() const;  // the list exactly as last given to Connect
  int Port() const;
  int ConnectTimeout() const;  // milliseconds; 0 or less: none
  bool Disposed() const { return disposed_.load(std::memory_order_acquire); }
  virtual bool IsConnected() const = 0;
  virtual Core::CSocketType CSocketType() const = 0;
  virtual bool IsReceiving() const = 0;
  virtual void IsReceiving(bool value) = 0;
  // The class's name as the log lines show it ("CSocketTCP").
  virtual const char* ClassName() const = 0;

  // --- callbacks (readable and replaceable from any thread) ---
  // The one-shot connect result; set exactly while a connect is pending.
  LockedCallBack<ConnectedCallBack> OnThreadSocketConnected;
  LockedCallBack<ErroredCallBack> OnThreadSocketErrored;
  LockedCallBack<RecivedCallBack> OnThreadSocketRecived;
  LockedCallBack<CloseCallBack> OnThreadSocketClose;

 protected:
  CSocket();

  // Starts one connect attempt to the current address (any thread).
  virtual void DoThreadConnectAsync() = 0;

  // The current address (dnsAddress[dnsAddressIndex mod count]); nothing when no list is held.
  std::optional<IPAddress> CurrentAddressLocked() const;  // mu_ held
  std::string RemoteTextLocked() const;                   // mu_ held
  // dnsAddressIndex + 1 is stored; answers whether it is still inside the list.
  bool MoveToNextAddress();
  void SetPort(int port);

  // The connect time-out of an attempt: a one-shot main-thread timer tied to that attempt, so a
  // stale timer never skips an address. Arm and Cancel may be called from any thread; they act on
  // the main thread in the order called. When the timer fires, OnConnectTimeout runs there.
  void ArmTimeout(std::uint64_t attempt, int timeoutMillis);
  void CancelTimeout(std::uint64_t attempt);
  // mu_ held, main thread: whether the firing timer belongs to the current attempt (it is then
  // disarmed); false for a stale one.
  bool TakeTimeoutLocked();
  virtual void OnConnectTimeout() = 0;

  // constant after construction
  Socket_Internal::Strand strand_;
  CSocketStream stream;  // the receive buffer; used on the strand only

  mutable std::mutex mu_;
  std::shared_ptr<std::vector<IPAddress>> dnsAddress;  // guarded by mu_; null: not resolved
  int dnsAddressIndex = 0;                             // guarded by mu_
  std::string address_;                                // guarded by mu_
  int port_ = 0;                                       // guarded by mu_
  int connectTimeout_ = 0;                             // guarded by mu_
  std::uint64_t attempt_ = 0;                          // guarded by mu_: the current connect attempt
  std::uint64_t timerAttempt_ = 0;                     // guarded by mu_: the attempt whose time-out is armed

 private:
  struct ResolveJob;
  CallBack<> TimeoutCallBack();
  void StartResolve(const std::string& address);
  void OnEntryResolved(const std::shared_ptr<ResolveJob>& job, const IPAddressArray& addresses);

  std::uint64_t resolveGeneration_ = 0;  // guarded by mu_
  std::atomic<bool> disposed_{false};
};

using CSocketPtr = std::shared_ptr<CSocket>;

}  // namespace Core
