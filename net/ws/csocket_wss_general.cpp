/*
 * Runs a socket over one WebSocket client at a time. A connect attempt builds a client, wires its
 * events back to the socket, stores it in sock_ and only then starts it; a close of that client
 * may start the next attempt. Connection events count only while their sender is still the stored
 * client, which is how dropped clients fall silent. Messages and connect results are queued to the
 * main thread, where the frame prefix is checked before the receiver runs.
 */
#include "net/ws/csocket_wss_general.h"

#include <cstring>
#include <exception>
#include <utility>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "net/http/uri.h"
#include "net/socket/address_text.h"
#include "net/socket/csocket_factory.h"

namespace Core {
namespace {

struct MakerState {
  std::mutex mu;
  WebSocketClient::Maker maker;  // guarded by mu; empty: the Beast client
};

// Allocated on first use and never destroyed, so it works during static initialisation and still
// exists at exit.
MakerState& M() {
  static MakerState* m = new MakerState();
  return *m;
}

[[maybe_unused]] const bool registered =
    CSocketFactory::Register(CSocketType::SOCKET_WSS, [] { return CSocketWSS_General::Create(); });

// Without a comma, find returns npos and substr keeps the whole list; "A,B" gives "A". Entries are
// not trimmed, and an unparsable entry or another scheme gives nullopt.
std::optional<Uri> FirstEntryUrl(const std::string& address) {
  const std::string first = address.substr(0, address.find(','));
  auto uri = Uri::TryParse(first);
  if (!uri || (uri->Scheme() != "ws" && uri->Scheme() != "wss")) return std::nullopt;
  return uri;
}

}  // namespace

std::shared_ptr<CSocketWSS_General> CSocketWSS_General::Create() {
  return std::shared_ptr<CSocketWSS_General>(new CSocketWSS_General());
}

void CSocketWSS_General::SetClientMakerForTesting(WebSocketClient::Maker maker) {
  std::lock_guard<std::mutex> lock(M().mu);
  M().maker = std::move(maker);
}

void CSocketWSS_General::IsReceiving(bool /*value*/) { throw NotSupported("NotSupportedException"); }

// Hands out a shared copy, so the client outlives the lock even if another thread clears sock_
// meanwhile.
std::shared_ptr<WebSocketClient> CSocketWSS_General::Sock() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sock_;
}

bool CSocketWSS_General::IsConnected() const {
  std::shared_ptr<WebSocketClient> sock = Sock();
  return sock != nullptr && sock->ReadyState() == WebSocketState::Open;
}

bool CSocketWSS_General::IsCurrent(const WebSocketClient& sender) const {
  std::lock_guard<std::mutex> lock(mu_);
  return sock_.get() == &sender;
}

void CSocketWSS_General::DoThreadConnectAsync() {
  // Clears sock_ first, so the earlier client's events are ignored even when this attempt fails
  // below.
  Disconnect();
  if (Disposed()) return;  // a late DNS answer or a fail-over must not open a client again
  std::string list;
  std::optional<IPAddress> address;
  int timeout = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    list = address_;
    address = CurrentAddressLocked();
    timeout = connectTimeout_;
  }
  if (!address) {
    Logger::Log(Format("{0} Connecting not found host from dns for {1}.", ClassName(), LogSafeAddress(list)));
    OnThreadConnectFailed();
    return;
  }
  std::optional<Uri> url = FirstEntryUrl(list);
  if (!url) {
    Logger::LogWarning(Format("{0} Address:{1} does not begin with a ws or wss URL.", ClassName(), LogSafeAddress(list)));
    OnThreadConnectFailed();
    return;
  }
  WebSocketClient::Maker maker;
  {
    std::lock_guard<std::mutex> lock(M().mu);
    maker = M().maker;
  }
  const WebSocketClient::Options options;  // no ping events, redirects, no compression, 20 s
  std::shared_ptr<WebSocketClient> client;
  try {
    client = maker ? maker(*url, options) : WebSocketClient::MakeBeast(*url, options);
  } catch (const std::exception& e) {
    Logger::LogWarning(e.what());
  }
  if (!client) {
    OnThreadConnectFailed();
    return;
  }
  Logger::Log(Format("{0} Connecting:{1}:{2} .", ClassName(), address->to_string(), url->Port()));
  client->SetTargetAddress(*address);
  // sock_ will own the client and the client owns these lambdas; a strong capture would make a
  // cycle that keeps both alive.
  std::weak_ptr<CSocketWSS_General> weak = std::static_pointer_cast<CSocketWSS_General>(shared_from_this());
  client->OnOutput = [weak](WebSocketLogLevel level, const std::string& text) {
    if (auto self = weak.lock()) self->OnThreadOutput(level, text);
  };
  client->SetLogLevel(WebSocketLogLevel::Fatal);
  client->OnOpen = [weak](WebSocketClient& c) {
    if (auto self = weak.lock()) self->OnThreadSocketOpen(c);
  };
  client->OnClose = [weak](WebSocketClient& c, int code, const std::string& reason) {
    if (auto self = weak.lock()) self->OnThreadSocketClose(c, code, reason);
  };
  client->OnError = [weak](WebSocketClient& c, const std::string& error) {
    if (auto self = weak.lock()) self->OnThreadSocketError(c, error);
  };
  client->OnMessage = [weak](WebSocketClient& c, WebSocketMessageKind kind, std::vector<std::uint8_t> bytes) {
    if (auto self = weak.lock()) self->OnThreadSocketMessage(c, kind, std::move(bytes));
  };
  std::uint64_t attempt = 0;
  std::shared_ptr<WebSocketClient> replaced;  // an attempt started meanwhile on another thread
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Checked again under the lock because Dispose may have run while the client was being made;
    // the unstarted client is then simply released.
    if (Disposed()) return;
    // The client and its attempt number change under one lock. If attempt_ was 4, this attempt is
    // 5, and that number goes to ArmTimeout.
    replaced = std::exchange(sock_, client);
    port_ = url->Port();
    attempt = ++attempt_;
  }
  if (replaced) replaced->Abort();
  // Armed before the connect starts, so its removal can never be queued ahead of it.
  if (timeout > 0) ArmTimeout(attempt, timeout);
  // Started only after sock_ is set: an open event arriving earlier would fail IsCurrent and be
  // lost.
  client->ConnectAsync();
}

void CSocketWSS_General::OnThreadSocketOpen(WebSocketClient& sender) {
  if (!IsCurrent(sender)) return;
  const bool success = sender.ReadyState() == WebSocketState::Open;
  std::uint64_t attempt = 0;
  int timeout = 0;
  std::string list;
  {
    std::lock_guard<std::mutex> lock(mu_);
    attempt = attempt_;
    timeout = connectTimeout_;
    list = address_;
  }
  Logger::Log(Format("{0} Connected:{1} {2}.", ClassName(), LogSafeAddress(list), success ? "True" : "False"));
  if (timeout > 0) CancelTimeout(attempt);
  if (ConnectedCallBack pending = OnThreadSocketConnected.Take()) {
    ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([pending, success]() { pending(success); }));
  }
}

void CSocketWSS_General::OnThreadSocketClose(WebSocketClient& sender, int code, const std::string& reason) {
  if (!IsCurrent(sender)) return;
  const std::string text = Format("Close {0} {1}", code, reason);
  Logger::Log(Format("{0} OnThreadSocketClose {1}", ClassName(), text));
  bool next = false;
  {
    // With three addresses the index goes 0, 1, 2; at 2, the test 2 + 1 < 3 fails and the close is
    // reported. The lock must end before DoThreadConnectAsync, which takes mu_ itself.
    std::lock_guard<std::mutex> lock(mu_);
    next = dnsAddress != nullptr && dnsAddressIndex + 1 < static_cast<int>(dnsAddress->size());
    if (next) dnsAddressIndex += 1;
  }
  if (next) {
    DoThreadConnectAsync();
    return;
  }
  OnSocketError(text);
}

void CSocketWSS_General::OnThreadSocketError(WebSocketClient& sender, const std::string& error) {
  if (!IsCurrent(sender)) return;
  OnSocketError(error);
}

void CSocketWSS_General::OnThreadSocketMessage(WebSocketClient& sender, WebSocketMessageKind kind,
                                               std::vector<std::uint8_t> bytes) {
  if (kind == WebSocketMessageKind::Ping || !IsCurrent(sender)) return;
  // A strong reference, unlike the client's weak ones: the socket must live until the queued
  // delivery has run.
  std::shared_ptr<CSocketWSS_General> self = std::static_pointer_cast<CSocketWSS_General>(shared_from_this());
  auto message = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self, kind, message]() {
    if (self->Disposed()) return;
    self->DeliverOnMainThread(kind, *message);
  }));
}

void CSocketWSS_General::DeliverOnMainThread(WebSocketMessageKind kind, const std::vector<std::uint8_t>& bytes) {
  ErroredCallBack errored = OnThreadSocketErrored.Get();
  if (kind != WebSocketMessageKind::Binary) {
    if (errored) errored(*this, "ProtocolNotSupported");
    return;
  }
  // The buffer pointer is taken only after the length is set, since resizing could move it. An
  // empty message skips memcpy because its data pointer may be null.
  wsStream_.SetLength(static_cast<std::int64_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(wsStream_.GetBuffer(), bytes.data(), bytes.size());
  wsStream_.SetPosition(0);
  // A 300-byte payload has a two-byte prefix: of 302 bytes, 300 remain after the read, matching n.
  // A shorter, longer or negative length is refused.
  const std::int32_t n = wsStream_.ReadRawVarint32();
  if (n < 0 || n != wsStream_.Available()) {
    Logger::Assert(false, Format("{0} message size {1} disagrees with its prefix {2}", ClassName(), bytes.size(), n));
    if (errored) errored(*this, "MessageSize");
    return;
  }
  RecivedCallBack recived = OnThreadSocketRecived.Get();
  if (recived.IsEmpty()) return;
  std::string text;
  // The handler's exceptions stop here and become an error report, or a log line when no error
  // callback is set.
  try {
    recived(wsStream_);
    return;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = CurrentExceptionText();
  }
  if (errored) {
    errored(*this, text);
  } else {
    Logger::LogError(text);
  }
}

void CSocketWSS_General::Send(std::span<const std::uint8_t> buf, int offset, int size) {
  Logger::Assert(ThreadHelper::IsMainThread());
  // The sign tests come first, and the sum is made in size_t, which two ints cannot overflow. For
  // 10 bytes, offset 4 with size 6 passes; size 7 throws.
  if (offset < 0 || size < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(size) > buf.size()) {
    throw ArgumentError("Send: offset and size lie outside the buffer");
  }
  // Kept in a local so the client tested is the one that sends; a disposed socket counts as
  // unconnected.
  std::shared_ptr<WebSocketClient> sock = Disposed() ? nullptr : Sock();
  const bool connected = sock != nullptr && sock->ReadyState() == WebSocketState::Open;
  Logger::Assert(connected, "Send::Socket is not connected.");
  if (!connected) {
    if (ErroredCallBack errored = OnThreadSocketErrored.Get()) errored(*this, "NotConnected");
    return;
  }
  sock->SendAsync(buf.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
}

void CSocketWSS_General::Disconnect() {
  std::shared_ptr<WebSocketClient> sock;
  std::string list;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!sock_) return;
    // Detached under the lock, so a second call returns early and the events of this close are
    // ignored.
    sock = std::move(sock_);
    sock_ = nullptr;
    list = address_;
  }
  if (!list.empty()) Logger::Log(Format("{0} Disconnect:{1} .", ClassName(), LogSafeAddress(list)));
  std::lock_guard<std::mutex> lock(closeMu_);
  if (sock->ReadyState() == WebSocketState::Open) {
    sock->CloseAsync(1000);
  } else {
    // A client still connecting would otherwise open a connection that nobody uses.
    sock->Abort();
  }
}

void CSocketWSS_General::Dispose() {
  if (Disposed()) return;
  CSocket::Dispose();
  // The receive stream belongs to the main thread: messages already queued there check Disposed.
  std::shared_ptr<CSocketWSS_General> self = std::static_pointer_cast<CSocketWSS_General>(shared_from_this());
  // The captured self keeps the socket alive until the stream is disposed on the main thread.
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() { self->wsStream_.Dispose(); }));
}

void CSocketWSS_General::OnConnectTimeout() {
  Logger::Assert(ThreadHelper::IsMainThread());
  if (Disposed()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!TakeTimeoutLocked()) return;  // a stale timer
  }
  // Outside the block above because IsConnected locks mu_. A connection that opened in time wins
  // over the timer.
  if (IsConnected()) return;
  OnSocketError("TimedOut");
}

void CSocketWSS_General::OnThreadOutput(WebSocketLogLevel /*level*/, const std::string& text) {
  Logger::Log("WebSocket:" + text);
}

}  // namespace Core
