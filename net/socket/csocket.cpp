/*
 * Runs the transport-independent half of a connection: it turns an address list into IP addresses,
 * chooses which one to try next, times the attempts and reports the outcome. Connect claims the
 * pending-callback slot, then either reuses the held list or starts a resolve, whose last answer
 * stores the list and calls the subclass's DoThreadConnectAsync. Failures advance dnsAddressIndex,
 * and once the list is used up it is dropped, so the next Connect resolves again. Late work is
 * recognised by counters under mu_: resolveGeneration_ for DNS answers, attempt_ and timerAttempt_
 * for timers.
 */
#include "net/socket/csocket.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <boost/asio/post.hpp>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "net/dns/http_dns.h"
#include "net/socket/address_text.h"
#include "platform/base/text.h"
#include "platform/net/net_service.h"

namespace Core {

namespace {

bool StartsWithWs(const std::string& s) { return text::StartsWithIgnoreCase(s, "ws"); }

// The host of an absolute "ws"/"wss" URL, without IPv6 brackets; nothing when `s` is no such URL.
std::optional<std::string> WsUrlHost(const std::string& s) {
  const auto sep = s.find("://");
  if (sep == std::string::npos) return std::nullopt;
  const std::string scheme = text::ToLower(s.substr(0, sep));
  if (scheme != "ws" && scheme != "wss") return std::nullopt;
  std::string rest = s.substr(sep + 3);
  const auto at = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, at);
  const auto userinfo = authority.rfind('@');
  if (userinfo != std::string::npos) authority = authority.substr(userinfo + 1);
  std::string host;
  // Brackets are handled before the port, because an IPv6 literal itself contains the ':' that
  // ends other hosts.
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return host;
}

std::optional<IPAddress> ParseIp(const std::string& s) {
  boost::system::error_code ec;
  IPAddress a = boost::asio::ip::make_address(s, ec);
  if (ec) return std::nullopt;
  return a;
}

// Empty entries are kept: "a,,b" gives three strings and "" gives one, so a job always has at
// least one answer to wait for.
std::vector<std::string> SplitEntries(const std::string& address) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto comma = address.find(',', start);
    out.push_back(address.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

// The answers of one resolve: shared by every entry's answer, on whichever threads they arrive.
struct CSocket::ResolveJob {
  std::uint64_t generation = 0;  // constant after construction
  std::size_t total = 0;         // constant after construction
  std::mutex mu;
  std::vector<IPAddress> result;  // guarded by mu
  std::size_t answered = 0;       // guarded by mu
};

CSocket::CSocket() : strand_(platform::NetService::IoContext()), stream(kStreamCapacity) {}

CSocket::~CSocket() = default;

void CSocket::Connect(const std::string& address, int port, CallBack<bool> callBack, int timeout) {
  // Checked before Disconnect, so that a refused second Connect leaves the pending attempt's
  // socket open.
  if (OnThreadSocketConnected.IsSet()) {
    Logger::LogError(Format("{0} OnThreadSocketConnected Assert failed!", ClassName()));
    return;
  }
  Disconnect();
  Logger::Assert(timeout >= 0, "Timeout must be greater than 0!");
  const bool disposed = Disposed();
  Logger::Assert(!disposed, "CSocket is disposed!");
  {
    std::lock_guard<std::mutex> lock(mu_);
    port_ = port;
    connectTimeout_ = timeout;
  }
  // Another thread may have claimed the slot since the first check, so the result of this call
  // decides which Connect goes on.
  if (!OnThreadSocketConnected.SetIfEmpty(callBack)) {
    Logger::LogError(Format("{0} OnThreadSocketConnected Assert failed!", ClassName()));
    return;
  }
  if (disposed) {
    // A disposed connection has no stream left to receive into: the attempt fails at once.
    OnThreadConnectFailed();
    return;
  }
  if (address.empty()) {
    Logger::LogWarning(Format("{0} Address:{1} cannot be null!", ClassName(), address));
    OnThreadConnectFailed();
    return;
  }
  bool reuse = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The index is kept on reuse: after an error moved it from 0 to 1, reconnecting to the same
    // text starts at the second address without a new lookup.
    reuse = address == address_ && dnsAddress != nullptr;
  }
  if (reuse) {
    DoThreadConnectAsync();
    return;
  }
  StartResolve(address);
}

void CSocket::StartResolve(const std::string& address) {
  const std::vector<std::string> entries = SplitEntries(address);
  auto job = std::make_shared<ResolveJob>();
  // Set before the first entry is started, since an IP literal answers inside the loop below and
  // would otherwise be compared with a total of 0.
  job->total = entries.size();
  job->result.reserve(8);
  {
    std::lock_guard<std::mutex> lock(mu_);
    dnsAddressIndex = 0;
    address_ = address;
    // Raising the generation makes answers that still arrive for an earlier address list drop out
    // in OnEntryResolved.
    job->generation = ++resolveGeneration_;
  }
  std::weak_ptr<CSocket> weak = weak_from_this();
  for (const std::string& entry : entries) {
    std::string host = entry;
    if (StartsWithWs(entry)) {
      // A plain host such as "wsgame" also passes the prefix test; WsUrlHost finds no scheme in it
      // and the entry is looked up unchanged.
      if (auto urlHost = WsUrlHost(entry)) host = *urlHost;
    }
    if (auto ip = ParseIp(host)) {
      OnEntryResolved(job, std::make_shared<const std::vector<IPAddress>>(1, *ip));
      continue;
    }
    // The weak pointer keeps a slow lookup from prolonging the connection's life; the job itself
    // lives until its last answer is released.
    HttpDNS::GetHostAddresses(host, [weak, job](const std::string&, const IPAddressArray& addresses) {
      if (auto self = weak.lock()) self->OnEntryResolved(job, addresses);
    });
  }
}

void CSocket::OnEntryResolved(const std::shared_ptr<ResolveJob>& job, const IPAddressArray& addresses) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (job->generation != resolveGeneration_) return;  // Address has changed since
  }
  std::vector<IPAddress> result;
  {
    std::lock_guard<std::mutex> lock(job->mu);
    if (addresses) {
      // Addresses are appended in the order the answers arrive, which may differ from the order of
      // the entries.
      for (const IPAddress& a : *addresses) job->result.push_back(a);
    }
    // A null answer still counts, or one failed lookup would leave the connect pending. If no
    // entry yields an address, the list is empty and the connect attempt then fails.
    if (++job->answered != job->total) return;
    result = std::move(job->result);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Checked again because mu_ was released in between: a newer Connect may have started its own
    // resolve, and its list must not be overwritten.
    if (job->generation != resolveGeneration_) return;
    dnsAddressIndex = 0;
    dnsAddress = std::make_shared<std::vector<IPAddress>>(std::move(result));
  }
  DoThreadConnectAsync();
}

void CSocket::Send(std::span<const std::uint8_t> buf) {
  Send(buf, 0, static_cast<int>(std::min<std::size_t>(buf.size(), 0x7FFFFFFF)));
}

void CSocket::Update() {}

CallBack<> CSocket::TimeoutCallBack() {
  // Bound weakly: a timer never keeps a connection alive, and equal bindings let Remove find it.
  return CallBack<>::Bind(weak_from_this(), &CSocket::OnConnectTimeout);
}

void CSocket::ArmTimeout(std::uint64_t attempt, int timeoutMillis) {
  std::shared_ptr<CSocket> self = shared_from_this();
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self, attempt, timeoutMillis]() {
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      if (attempt != self->attempt_) return;  // that attempt has already ended
      self->timerAttempt_ = attempt;
    }
    CallBack<> cb = self->TimeoutCallBack();
    TimerManager::Remove(cb);
    // The division is between integers, so 2500 ms becomes 2 seconds. Removing the old binding
    // first leaves one timer per connection.
    TimerManager::AddTimer(static_cast<float>(timeoutMillis / 1000), cb, true, false, false);
  }));
}

void CSocket::CancelTimeout(std::uint64_t attempt) {
  std::shared_ptr<CSocket> self = shared_from_this();
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self, attempt]() {
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      // If attempt 5 is already armed when the cancel of attempt 4 runs, the numbers differ and
      // the timer of 5 survives.
      if (attempt != self->timerAttempt_) return;  // a later attempt's timer stays
      self->timerAttempt_ = 0;
    }
    TimerManager::Remove(self->TimeoutCallBack());
  }));
}

bool CSocket::TakeTimeoutLocked() {
  // Zero means that no timer is armed; attempts count from 1. A timer armed for 3 while attempt_
  // is 4 is stale and changes nothing.
  if (timerAttempt_ == 0 || timerAttempt_ != attempt_) return false;
  timerAttempt_ = 0;
  return true;
}

void CSocket::Dispose() {
  // The flag is raised before Disconnect takes mu_: a connect attempt either stored its socket
  // earlier and has it closed below, or sees the flag and gives its socket up.
  if (disposed_.exchange(true, std::memory_order_acq_rel)) return;
  OnThreadSocketErrored.Clear();
  OnThreadSocketRecived.Clear();
  OnThreadSocketConnected.Clear();
  Disconnect();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (dnsAddress) dnsAddress = std::make_shared<std::vector<IPAddress>>();
  }
  // After the socket's close on the strand: no receive can still be writing into the stream.
  boost::asio::post(strand_, [self = shared_from_this()]() { self->stream.Dispose(); });
}

std::optional<IPAddress> CSocket::CurrentAddressLocked() const {
  if (!dnsAddress || dnsAddress->empty()) return std::nullopt;
  const auto count = static_cast<int>(dnsAddress->size());
  // An index past the end wraps, so 5 of 3 addresses picks 2; a negative remainder is lifted back
  // into range, so -1 picks 2 as well.
  int index = dnsAddressIndex % count;
  if (index < 0) index += count;
  return (*dnsAddress)[static_cast<std::size_t>(index)];
}

std::string CSocket::RemoteTextLocked() const {
  if (auto a = CurrentAddressLocked()) return a->to_string();
  return address_;
}

std::string CSocket::GetRemoteIPAddress() const {
  std::lock_guard<std::mutex> lock(mu_);
  return RemoteTextLocked();
}

bool CSocket::MoveToNextAddress() {
  std::lock_guard<std::mutex> lock(mu_);
  // The index is stored even when it leaves the list: with two addresses, 0 becomes 1 (true), then
  // 2 (false). Callers answer false with OnThreadConnectFailed, which resets it.
  dnsAddressIndex += 1;
  return dnsAddress != nullptr && dnsAddressIndex < static_cast<int>(dnsAddress->size());
}

void CSocket::SetPort(int port) {
  std::lock_guard<std::mutex> lock(mu_);
  port_ = port;
}

void CSocket::OnSocketError(const std::string& err) {
  std::string address;
  int port = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    address = address_;
    port = port_;
  }
  Logger::LogWarning(Format("{0} OnThreadSocketError {1}:{2} Err:{3}", ClassName(), LogSafeAddress(address), port, err));
  OnThreadSocketDisconnect();
  std::shared_ptr<CSocket> self = shared_from_this();
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() {
    // Take empties the slot before the call, so the callback may itself call Connect. The handlers
    // are read when this runs, so those cleared by Dispose in the meantime are not called.
    if (ConnectedCallBack pending = self->OnThreadSocketConnected.Take()) {
      pending(false);
      return;
    }
    if (ErroredCallBack errored = self->OnThreadSocketErrored.Get()) errored(*self, "SocketError");
  }));
}

void CSocket::OnThreadSocketDisconnect() {
  Disconnect();
  std::lock_guard<std::mutex> lock(mu_);
  if (!dnsAddress) return;
  dnsAddressIndex += 1;
  // With three addresses, an error on index 2 drops the list, and the next Connect resolves the
  // same text again instead of reusing it.
  if (dnsAddressIndex >= static_cast<int>(dnsAddress->size())) {
    dnsAddressIndex = 0;
    dnsAddress = nullptr;
  }
}

void CSocket::OnThreadConnectFailed() {
  std::string address;
  int port = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    address = address_;
    port = port_;
  }
  Logger::LogWarning(Format("{0} Connected failed:{1}:{2} .", ClassName(), LogSafeAddress(address), port));
  Disconnect();
  {
    std::lock_guard<std::mutex> lock(mu_);
    dnsAddressIndex = 0;
    dnsAddress = nullptr;
  }
  // Taken on the calling thread, so of two failures racing here only one reports false, and the
  // slot is free again before the queued callback runs.
  if (ConnectedCallBack pending = OnThreadSocketConnected.Take()) {
    ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([pending]() { pending(false); }));
  }
}

void CSocket::OnSocketClose() {
  std::shared_ptr<CSocket> self = shared_from_this();
  ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self]() {
    if (CloseCallBack close = self->OnThreadSocketClose.Take()) close();
  }));
}

std::string CSocket::Address() const {
  std::lock_guard<std::mutex> lock(mu_);
  return address_;
}

int CSocket::Port() const {
  std::lock_guard<std::mutex> lock(mu_);
  return port_;
}

int CSocket::ConnectTimeout() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connectTimeout_;
}

}  // namespace Core
