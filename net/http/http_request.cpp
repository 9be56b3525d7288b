/*
 * Drives one HTTP exchange as a state machine: Send goes to CONNECTING, the pool's callback writes
 * the request, a decoded head leads to PROCESSING, and the body ends in COMPLETED or ERROR, unless
 * Abort comes first. These events run through Step under mu_; calls into the pool and the queueing
 * of OnComplete are collected in an After list and run once the lock is released. A followed
 * redirect goes back to CONNECTING in the same object. From Send until Dispose the request holds a
 * reference to itself, so the caller need not keep one.
 */
#include "net/http/http_request.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "net/http/csocket_http.h"
#include "net/http/http_codec.h"
#include "net/http/http_connections.h"
#include "net/http/http_inflater.h"
#include "net/http/http_processer.h"
#include "net/socket/csocket_stream.h"

namespace Core {

// Work gathered under mu_ and run after it is released, in the order added. The order counts on a
// redirect, where the old connection must be back in the pool before the next one is asked for.
struct HTTPRequest::After {
  std::vector<std::function<void()>> actions;
  void Add(std::function<void()> f) { actions.push_back(std::move(f)); }
};

namespace {

// Other 3xx answers, 304 and 308 among them, are not followed and can complete as ordinary
// answers.
bool IsRedirectStatus(int status) { return status == 301 || status == 302 || status == 303 || status == 307; }

}  // namespace

std::string ToString(HTTPRequestState state) {
  switch (state) {
    case HTTPRequestState::NOTSTARTED: return "NOTSTARTED";
    case HTTPRequestState::CONNECTING: return "CONNECTING";
    case HTTPRequestState::PROCESSING: return "PROCESSING";
    case HTTPRequestState::COMPLETED: return "COMPLETED";
    case HTTPRequestState::ERROR: return "ERROR";
    case HTTPRequestState::ABORTED: return "ABORTED";
  }
  return std::to_string(static_cast<int>(state));
}

const HTTPHeaders& HTTPRequest::EMPTY_DIC() {
  static const HTTPHeaders empty;
  return empty;
}

const std::vector<std::uint8_t>& HTTPRequest::EMPTY_BYTES() {
  static const std::vector<std::uint8_t> empty;
  return empty;
}

// The retry count starts at the pool's limit per key: with 4, a request whose connections keep
// breaking before a head arrives is written up to five times. A redirect does not renew the count,
// and a connect that fails outright does not use it.
HTTPRequest::HTTPRequest(const Core::Uri& uri, HTTPRequestMethod method, std::vector<std::uint8_t> data, bool utf8)
    : ConnectRetryLimit(HTTPConnections::MAX_CONNECTION_PRE_DOMAIN()),
      method_(method),
      submitDataIsUTF8_(utf8),
      submitData_(std::move(data)),
      uri_(uri) {}

HTTPRequest::~HTTPRequest() = default;

std::shared_ptr<HTTPRequest> HTTPRequest::Create(const std::string& url) { return Create(Core::Uri(url)); }

std::shared_ptr<HTTPRequest> HTTPRequest::Create(const Core::Uri& uri) {
  return std::shared_ptr<HTTPRequest>(new HTTPRequest(uri, HTTPRequestMethod::GET, {}, true));
}

std::shared_ptr<HTTPRequest> HTTPRequest::Create(const std::string& url, std::vector<std::uint8_t> toUploadData,
                                                 bool SubmitDataIsUTF8) {
  return Create(Core::Uri(url), std::move(toUploadData), SubmitDataIsUTF8);
}

// The overloads with data make a POST even when the data is empty; those without make a GET.
std::shared_ptr<HTTPRequest> HTTPRequest::Create(const Core::Uri& uri, std::vector<std::uint8_t> toUploadData,
                                                 bool SubmitDataIsUTF8) {
  return std::shared_ptr<HTTPRequest>(
      new HTTPRequest(uri, HTTPRequestMethod::POST, std::move(toUploadData), SubmitDataIsUTF8));
}

// --- properties ---

HTTPRequestState HTTPRequest::State() const {
  // mu_ is recursive because the getters are also called with it held: ReceiveLocked reads headers
  // through GetResponseHeader, and callbacks that run inside a Step may query the request.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return state_;
}

Core::Uri HTTPRequest::Uri() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return uri_;
}

int HTTPRequest::StatusCode() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return statusCode_;
}

bool HTTPRequest::Processing() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return processing_;
}

namespace {
// The steady clock does not jump when the system time is changed, so differences between two
// readings stay meaningful.
std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Reads an atomic instead of taking mu_, so the caller does not wait while a callback runs under
// the lock. Send and each receive set the time; before Send it is 0 and so is the answer. A
// difference of 2500000000 ns gives 2.5.
double HTTPRequest::IdleSeconds() const {
  const std::int64_t last = lastActivity_.load(std::memory_order_relaxed);
  if (last == 0) return 0;
  return static_cast<double>(SteadyNow() - last) / 1e9;
}

bool HTTPRequest::Disposed() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return disposed_;
}

CSocketPtr HTTPRequest::Socket() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return socket_;
}

// --- headers ---

void HTTPRequest::SetRequestHeader(const std::string& key, const std::string& value) {
  // Dropped without an error: SendEncodedRequest picks the framing from the body's size, and a
  // caller's value could contradict it.
  if (EqualsIgnoreCase(key, "Transfer-Encoding")) return;
  if (!http_codec::IsHeaderToken(key)) throw ArgumentError("Invalid header name:" + key);
  if (HasLineBreak(value)) throw ArgumentError("Invalid header value for " + key);
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!requestHeaders_) requestHeaders_ = std::make_unique<HTTPHeaders>(4);
  requestHeaders_->Set(key, value);
  // Remembered so that a redirect neither replaces nor removes the value the caller chose.
  if (key == "Referer") callerReferer_ = true;
}

// Asks for everything from an offset on: 500 gives "bytes=500-".
void HTTPRequest::SetRequestRangeHeader(int firstBytePos) {
  SetRequestHeader("Range", Format("bytes={0}-", firstBytePos));
}

// Both ends are inclusive in HTTP, so 0 and 499 ask for 500 bytes.
void HTTPRequest::SetRequestRangeHeader(int firstBytePos, int lastBytePos) {
  SetRequestHeader("Range", Format("bytes={0}-{1}", firstBytePos, lastBytePos));
}

// An exact match wins over one that differs in case. The answer is a copy, as a redirect or
// Dispose may drop the dictionary later; an absent header and an empty one both give "".
std::string HTTPRequest::GetResponseHeader(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!responseHeaders_) return "";
  if (const std::string* v = responseHeaders_->Find(key)) return *v;
  if (const std::string* v = responseHeaders_->FindIgnoreCase(key)) return *v;
  return "";
}

bool HTTPRequest::IsSuccess() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return state_ == HTTPRequestState::COMPLETED && statusCode_ >= 100 && statusCode_ <= 299;
}

bool HTTPRequest::IsRedirection() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return IntermediateRedirectLocked();
}

// True while the answer is a redirect that may still be followed; its body is then kept from
// OnThreadFrameProgress, since it is not the answer the caller asked for. With RedirectionLimit at
// 0 the redirect is delivered like any other answer.
bool HTTPRequest::IntermediateRedirectLocked() const { return RedirectionLimit > 0 && IsRedirectStatus(statusCode_); }

// --- steps ---

template <typename F>
void HTTPRequest::Step(F&& body) {
  std::unique_lock<std::recursive_mutex> lock(mu_);
  // Another thread would still be waiting for mu_, so a set pending_ can only belong to this
  // thread. Running the actions here would run them with the outer lock held and before the outer
  // body is done.
  if (pending_ != nullptr) {  // re-entered on this thread: the outer step runs the actions
    body(*pending_);
    return;
  }
  After after;
  pending_ = &after;
  try {
    body(after);
  } catch (...) {
    // pending_ points at a local of this frame and must not outlive it. The actions gathered so
    // far are dropped with that local.
    pending_ = nullptr;
    throw;
  }
  pending_ = nullptr;
  // The lock must go first: the pool may call another request's callback at once on this thread,
  // and two requests that each held their own mu_ could then wait for each other.
  lock.unlock();
  for (auto& action : after.actions) action();
}

CallBack<CSocketPtr> HTTPRequest::PreConnectionCallBack() {
  // A strong reference, so a request queued as a waiter in the pool stays alive until it is called
  // or dropped.
  std::shared_ptr<HTTPRequest> self = shared_from_this();
  return CallBack<CSocketPtr>::Lambda([self](CSocketPtr socket) { self->OnThreadPreConnection(socket); });
}

void HTTPRequest::PreConnectLater(After& after) {
  std::shared_ptr<HTTPRequest> self = shared_from_this();
  // Copied under the lock, because the action runs without it, when uri_ may be read no more.
  Core::Uri uri = uri_;
  CallBack<CSocketPtr> cb = PreConnectionCallBack();
  after.Add([self, uri, cb]() {
    // The callback may run before PreConnection returns, so the request may already have ended
    // here. processing_ is therefore written only in the two running states; otherwise it would
    // undo the false set by CompleteLocked. A queued waiter gives false.
    bool processing = HTTPConnections::PreConnection(uri, cb);
    std::lock_guard<std::recursive_mutex> lock(self->mu_);
    if (self->state_ == HTTPRequestState::CONNECTING || self->state_ == HTTPRequestState::PROCESSING)
      self->processing_ = processing;
  });
}

void HTTPRequest::PutConnectionLater(After& after, const Core::Uri& uri, CSocketPtr socket) {
  // The URI is captured by value: on a redirect uri_ already names the next target when this runs,
  // while the connection belongs to the key of the old one.
  after.Add([uri, socket]() { HTTPConnections::PutConnection(uri, socket); });
}

// A request is sent once; a second call, even after the end, logs a warning and changes nothing.
void HTTPRequest::Send() {
  Step([&](After& after) {
    if (state_ != HTTPRequestState::NOTSTARTED) {
      Logger::LogWarning(Format("HTTPRequest is already {0} for uri:{1}", ToString(state_), uri_.ToString()));
      return;
    }
    state_ = HTTPRequestState::CONNECTING;
    // Lets the caller drop its pointer while the exchange runs. Dispose breaks this cycle, so each
    // path to an end has to reach CompleteLocked, whose queued action disposes the request.
    self_ = shared_from_this();
    lastActivity_.store(SteadyNow(), std::memory_order_relaxed);
    PreConnectLater(after);
  });
}

void HTTPRequest::InvokeOnThreadBeforeRequest() {
  CallBack<HTTPRequest&> cb;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Moved out rather than copied, so the callback runs once and is not repeated when the request
    // is written again after a retry or a redirect.
    cb = std::exchange(OnThreadBeforeRequest, CallBack<HTTPRequest&>());
  }
  if (cb) cb(*this);
}

void HTTPRequest::OnThreadPreConnection(const CSocketPtr& socket) {
  Step([&](After& after) {
    if (state_ != HTTPRequestState::CONNECTING) {  // aborted meanwhile
      // The connection has not been used by this request, so it goes back as it came; a null wakes
      // a waiter. The completion below is not queued twice, as CompleteLocked remembers an earlier
      // one.
      PutConnectionLater(after, uri_, socket);
      CompleteLocked(after);
      return;
    }
    std::shared_ptr<CSocketHTTP> http = std::dynamic_pointer_cast<CSocketHTTP>(socket);
    if (!http) {
      // The failed connect left its slot free: a request waiting for this key must hear of it,
      // or it would wait for ever when no other request of the key finishes.
      PutConnectionLater(after, uri_, socket);
      state_ = HTTPRequestState::ERROR;
      statusCode_ = -1;
      CompleteLocked(after);
      return;
    }
    socket_ = http;
    try {
      http->IsReceiving(true);
      http->OnThreadSocketConnected.Clear();
      // The request holds the connection and the connection holds these handlers; a strong pointer
      // in them would close a cycle and keep both alive.
      std::weak_ptr<HTTPRequest> weak = shared_from_this();
      http->OnThreadSocketErrored = CSocket::ErroredCallBack::Lambda(weak, [weak](CSocket& s, const std::string& text) {
        if (auto self = weak.lock()) self->OnThreadSocketErrored(s, text);
      });
      http->OnThreadSocketRecived = CSocket::RecivedCallBack::Lambda(weak, [weak](CSocketStream& stream) {
        if (auto self = weak.lock()) self->OnThreadSocketRecived(stream);
      });
      http->OnThreadSocketRecivedInto = CallBack<int>::Lambda(weak, [weak](int n) {
        if (auto self = weak.lock()) self->OnThreadSocketRecivedInto(n);
      });
      try {
        InvokeOnThreadBeforeRequest();
      } catch (const std::exception& e) {
        // The caller's set-up failed (for example its target file did not open): the request
        // ends here. Retried as a connection error, it would go on without the set-up and read
        // an answer with nowhere to put it.
        Logger::LogError(std::string("HTTPRequest before-request callback failed: ") + e.what());
        DisposeConnectionLocked();
        state_ = HTTPRequestState::ERROR;
        PutConnectionLater(after, uri_, nullptr);
        CompleteLocked(after);
        return;
      }
      // A lent connection keeps the stream of its last answer: this one starts at index 0.
      CSocketStream& stream = http->Stream();
      if (!stream.IsDisposed()) {
        stream.SetLength(0);
        stream.SetPosition(0);
      }
      // Both flags describe the previous connection and would misjudge the first bytes of this
      // one.
      dropConnection_ = false;
      receivingInto_ = false;
      // Receiving starts before the request is written, so an early answer or a broken connection
      // is noticed. Either step can re-enter this object and make it give up the connection, hence
      // the check that socket_ is still the one just started.
      if (http->StartReceiving() && socket_ == http) HTTPProcesser::SendEncodedRequest(*this);
    } catch (const std::exception& e) {
      // When socket_ has changed, a nested step has dealt with the error already; handling it
      // again would spend a second retry.
      if (socket_ == http) ConnectionErrorLocked(e.what(), after);
    }
  });
}

void HTTPRequest::OnThreadSocketErrored(CSocket& socket, const std::string& text) {
  Step([&](After& after) {
    // A late error from a connection the request has given up must not end the attempt running on
    // its successor.
    if (!socket_ || socket_.get() != &socket) return;
    ConnectionErrorLocked(text, after);
  });
}

// Disposes the connection, then either tries again or ends the request. A retry happens only in
// CONNECTING, before a head was accepted; in PROCESSING part of the body may already have reached
// the caller, so a fresh start would deliver it twice.
void HTTPRequest::ConnectionErrorLocked(const std::string& text, After& after) {
  (void)text;  // the connection has logged it
  DisposeConnectionLocked();
  if (state_ == HTTPRequestState::CONNECTING && ConnectRetryLimit > 0) {
    ConnectRetryLimit -= 1;
    PreConnectLater(after);  // the whole request is written again on another connection
    return;
  }
  if (state_ == HTTPRequestState::CONNECTING || state_ == HTTPRequestState::PROCESSING)
    state_ = HTTPRequestState::ERROR;
  // The disposed connection has left its slot free, so null makes the pool serve a waiter. The
  // retry above needs no such call, because it asks for a connection itself.
  PutConnectionLater(after, uri_, nullptr);
  CompleteLocked(after);
}

void HTTPRequest::OnThreadSocketRecived(CSocketStream& stream) {
  lastActivity_.store(SteadyNow(), std::memory_order_relaxed);
  Step([&](After& after) {
    // Bytes of a stream that is no longer this request's belong to an exchange already given up.
    if (disposed_ || !socket_ || &socket_->Stream() != &stream) return;
    try {
      ReceiveLocked(stream, after);
    } catch (const std::exception& e) {
      Logger::LogWarning(e.what());
      // What the throw leads to depends on the state: a first line that is not HTTP comes in
      // CONNECTING and is retried on another connection, while a malformed chunk size or a
      // throwing progress callback comes in PROCESSING and ends with ERROR.
      if (socket_ && &socket_->Stream() == &stream) ConnectionErrorLocked(e.what(), after);
    }
  });
}

void HTTPRequest::OnThreadSocketRecivedInto(int n) {
  lastActivity_.store(SteadyNow(), std::memory_order_relaxed);
  Step([&](After& after) {
    if (disposed_ || !socket_ || !receivingInto_) return;
    receivingInto_ = false;
    if (state_ != HTTPRequestState::PROCESSING) return;
    try {
      // ReceiveBodyLocked asked for at most remainLength_ - 1 bytes, so at least one is still due
      // and completion is left to ProcessLocked.
      remainLength_ -= n;
      if (pieces_) {
        // Grew is not called on pieces_, so the next piece lands on the same memory; the callback
        // must use or copy the bytes before it returns.
        OnThreadFrameProgress(pieces_->Tail(), 0, n);  // an exception is a connection error
      } else {
        // The bytes already lie at the body's end; only its size has to follow.
        downloadedData_->Grew(static_cast<std::size_t>(n));
      }
      // True means the next direct receive was requested. False with ERROR means the body passed
      // the limit; false otherwise means the stream takes the rest.
      if (ReceiveBodyLocked()) return;
      if (state_ == HTTPRequestState::ERROR) {
        FinishLocked(after);
        return;
      }
      socket_->StartReceiving();
    } catch (const std::exception& e) {
      Logger::LogWarning(e.what());
      if (socket_) ConnectionErrorLocked(e.what(), after);
    }
  });
}

void HTTPRequest::ReceiveLocked(CSocketStream& stream, After& after) {
  if (state_ == HTTPRequestState::PROCESSING) {
    ProcessLocked(stream, after);
    return;
  }
  // Bytes that arrive after the request has ended, for instance after an abort, only lead to the
  // clean-up in FinishLocked.
  if (state_ != HTTPRequestState::CONNECTING) {
    FinishLocked(after);
    return;
  }
  for (;;) {
    if (!HTTPProcesser::TryDecodeHeaders(*this, stream)) {
      // Decoding restarts at index 0 after each receive, so the whole head must fit in the stream;
      // a full stream without the blank line cannot succeed any more.
      if (stream.Length() >= stream.Capacity()) {  // the head does not fit
        Logger::LogWarning(Format("HTTP header too large for uri:{0}", uri_.ToString()));
        state_ = HTTPRequestState::ERROR;
        FinishLocked(after);
        return;
      }
      socket_->StartReceiving();
      return;
    }
    // An interim answer (100 Continue and the like) is followed by the real head.
    if (statusCode_ >= 100 && statusCode_ < 200 && statusCode_ != 101) {
      // The real head must start at index 0, where the decoder looks. With 200 bytes held and an
      // interim head of 25, the 175 that follow move to the front; memmove is needed because the
      // ranges can overlap. 101 is left out, as it is a final answer.
      int pos = static_cast<int>(stream.Position());
      int rest = static_cast<int>(stream.Length()) - pos;
      std::memmove(stream.GetBuffer(), stream.GetBuffer() + pos, static_cast<size_t>(rest));
      stream.SetLength(rest);
      stream.SetPosition(0);
      continue;
    }
    break;
  }
  chunkedPosition_ = static_cast<int>(stream.Position());
  // From here the fields of the previous answer are set anew, since the same object may have
  // decoded a redirect before.
  chunkedResponse_ = EqualsIgnoreCase(GetResponseHeader("Transfer-Encoding"), "chunked");
  chunked_ = ChunkedDecoder();
  std::string coding = GetResponseHeader("Content-Encoding");
  compressedType_ = coding.empty() || EqualsIgnoreCase(coding, "identity") ? std::nullopt
                                                                            : std::optional<std::string>(coding);
  compressedData_.reset();
  unsupportedCoding_ = false;
  decodedOnReceive_ = false;
  decoded_.clear();
  state_ = HTTPRequestState::PROCESSING;
  // -1 marks a length not known yet, because 0 would mean a finished body to ProcessLocked.
  remainLength_ = -1;
  contentLength_ = 0;
  if (statusCode_ == 204 || statusCode_ == 304) {  // never has a body
    // Such an answer may still carry Content-Length or Transfer-Encoding, a 304 for the body it
    // leaves out; waiting for those bytes would not end.
    remainLength_ = 0;
    chunkedResponse_ = false;
    ProcessLocked(stream, after);
    return;
  }
  // Looked at before Content-Length, because in HTTP chunked framing overrides a declared length.
  if (chunkedResponse_) {
    ProcessLocked(stream, after);
    return;
  }
  std::string length = GetResponseHeader("Content-Length");
  if (!length.empty()) {
    int value = http_codec::ParseContentLength(length);
    if (value < 0) {
      Logger::LogWarning(Format("HTTP bad Content-Length {0} for uri:{1}", length, uri_.ToString()));
      state_ = HTTPRequestState::ERROR;
      FinishLocked(after);
      return;
    }
    remainLength_ = value;
    contentLength_ = value;
    ProcessLocked(stream, after);
    return;
  }
  // Without chunks or a length nothing but the closing of the connection would mark the body's
  // end; such an answer ends with ERROR.
  state_ = HTTPRequestState::ERROR;
  FinishLocked(after);
}

void HTTPRequest::ProcessLocked(CSocketStream& stream, After& after) {
  if (chunkedResponse_) {
    ProcessChunkedLocked(stream, after);
    return;
  }
  std::uint8_t* buf = stream.GetBuffer();
  const int pos = static_cast<int>(stream.Position());
  int n = static_cast<int>(stream.Length()) - pos;
  if (n > 0 && remainLength_ > 0) {
    // Example: 1000 bytes due and 1200 in the stream give k = 1000; the 200 left over then mark
    // the connection as not reusable. With 300 in the stream, k = 300 and 700 remain due.
    const int k = std::min(n, remainLength_);
    remainLength_ -= k;
    DeliverLocked(buf, pos, k);
    if (state_ == HTTPRequestState::ERROR) {
      FinishLocked(after);
      return;
    }
    n -= k;
  }
  // Also reached without any bytes, for "Content-Length: 0" and the statuses that carry no body.
  if (remainLength_ == 0) {
    dropConnection_ = n > 0;  // bytes beyond the body: the connection is out of step
    state_ = HTTPRequestState::COMPLETED;
    FinishLocked(after);
    return;
  }
  // Bytes are still due, so k took all the stream held and nothing is lost by starting again at
  // index 0.
  stream.SetLength(0);
  stream.SetPosition(0);
  if (ReceiveBodyLocked()) return;
  if (state_ == HTTPRequestState::ERROR) {
    FinishLocked(after);
    return;
  }
  socket_->StartReceiving();
}

// The bulk of a length-delimited body in the identity coding skips the stream: it is received
// straight where it goes, the kept body's end or a piece for OnThreadFrameProgress, in one copy
// from the kernel (or the read-ahead) instead of two. The last byte still comes through the
// stream, so bytes the peer sends beyond the body are seen there as before. False when the
// stream must take the next receive.
bool HTTPRequest::ReceiveBodyLocked() {
  // Compressed bytes must pass the inflater and chunked ones the decoder, so both need the stream;
  // so does a rest that fits in it whole.
  if (compressedType_ || chunkedResponse_ || remainLength_ <= CSocketHTTP::kStreamCapacity) return false;
  const int want = remainLength_ - 1;
  std::shared_ptr<BodyBuffer> into;
  int size = 0;
  if (!OnThreadFrameProgress.IsEmpty() && !IntermediateRedirectLocked()) {
    if (!pieces_) {
      pieces_ = std::make_shared<BodyBuffer>();
      pieces_->Reserve(kPieceBytes);
    }
    into = pieces_;
    size = std::min(want, kPieceBytes);
  } else {
    // A body the limit cannot hold takes the stream, which ends it once the limit is passed.
    if (contentLength_ > MaxBodyLength) return false;
    // OnThreadSocketRecivedInto tells the two destinations apart by pieces_, so it must be null
    // while the body is kept.
    pieces_.reset();
    if (!ReserveBodyLocked(std::min(want, kPieceBytes))) return false;
    into = downloadedData_;
    // Room is reserved for one piece, but the receive may fill all the capacity there is, so the
    // receives grow along with the buffer.
    size = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(want), into->capacity() - into->size()));
  }
  // Set before the call: if the bytes came within it, OnThreadSocketRecivedInto would ignore them
  // with the flag still false.
  receivingInto_ = true;
  // Read on its own line because the call takes the pointer over by move and the order in which
  // arguments are evaluated is not fixed. The shared pointer lets the buffer outlive a Dispose
  // during the receive.
  std::uint8_t* dst = into->Tail();
  if (!socket_->StartReceivingInto(std::move(into), dst, size)) receivingInto_ = false;
  return true;
}

// Room in the kept body for `more` bytes beyond those held; false (the request ends with
// ERROR) when they would pass MaxBodyLength.
bool HTTPRequest::ReserveBodyLocked(std::int64_t more) {
  if (!downloadedData_) {
    downloadedData_ = std::make_shared<BodyBuffer>();
    // The declared length buys a first reservation of at most kMaxPreallocation; beyond that the
    // buffer grows with what arrives. An unknown or zero length reserves nothing here.
    downloadedData_->Reserve(static_cast<size_t>(
        std::clamp<std::int64_t>(std::min<std::int64_t>(contentLength_, MaxBodyLength), 0, kMaxPreallocation)));
  }
  // Summed in 64 bits, so size plus `more` cannot wrap before it is compared with the limit.
  const std::int64_t needed = static_cast<std::int64_t>(downloadedData_->size()) + more;
  if (needed > MaxBodyLength) {
    BodyTooLargeLocked();
    return false;
  }
  if (static_cast<std::int64_t>(downloadedData_->capacity()) < needed) {
    // Steps of kGrowthFactor times what came so far, up to the declared length once that
    // is known to be no larger than the limit: few moves of the body, and never a
    // reservation the received bytes do not justify.
    const std::int64_t bound =
        contentLength_ >= needed ? std::min<std::int64_t>(contentLength_, MaxBodyLength) : MaxBodyLength;
    const std::int64_t step = std::max<std::int64_t>(needed * kGrowthFactor, kMaxPreallocation);
    downloadedData_->Reserve(static_cast<size_t>(std::max(needed, std::min(bound, step))));
    BodyBuffer::PrefaultTail(downloadedData_);
  }
  return true;
}

void HTTPRequest::ProcessChunkedLocked(CSocketStream& stream, After& after) {
  std::uint8_t* buf = stream.GetBuffer();
  // at moves through the stream as the decoder uses bytes, while the place inside a chunk is kept
  // in chunked_ between receives; a chunk or a size line may thus be split anywhere.
  const std::uint8_t* at = buf + stream.Position();
  const std::uint8_t* end = buf + stream.Length();
  for (;;) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    const ChunkedDecoder::Status status = chunked_.Decode(&at, end, &data, &size);
    // Updated before the data is delivered, because ReserveBodyLocked uses contentLength_ to bound
    // the growth of the kept body.
    contentLength_ = static_cast<int>(chunked_.Announced());
    remainLength_ = static_cast<int>(chunked_.Remaining());
    chunkedPosition_ = chunked_.LastChunk() ? -1 : 0;
    switch (status) {
      case ChunkedDecoder::Status::Data:
        DeliverLocked(buf, static_cast<int>(data - buf), static_cast<int>(size));
        if (state_ == HTTPRequestState::ERROR) {
          FinishLocked(after);
          return;
        }
        // Goes round the outer loop, as one receive can hold several chunks.
        continue;
      case ChunkedDecoder::Status::NeedMore:
        // Everything was used: the decoder keeps its place, the next receive starts at index 0.
        stream.SetLength(0);
        stream.SetPosition(0);
        socket_->StartReceiving();
        return;
      case ChunkedDecoder::Status::Done:
        dropConnection_ = at < end;  // bytes beyond the body: the connection is out of step
        state_ = HTTPRequestState::COMPLETED;
        FinishLocked(after);
        return;
      case ChunkedDecoder::Status::Error:
        // Both ways end with ERROR and a disposed connection: the throw is caught in
        // OnThreadSocketRecived and, the state being PROCESSING, is not retried.
        if (!chunked_.BadChunkEnd()) throw IOError(chunked_.error());  // a connection error
        Logger::LogWarning(Format("HTTP chunk not ended by CR LF for uri:{0}", uri_.ToString()));
        state_ = HTTPRequestState::ERROR;
        FinishLocked(after);
        return;
    }
  }
}

// Routes one run of body bytes. Plain bytes go to the progress callback or the kept body.
// Compressed bytes are kept in every case and then decoded, either piece by piece for the callback
// or into decoded_. Failure shows as state_ ERROR, which the callers must check after each call.
void HTTPRequest::DeliverLocked(std::uint8_t* buffer, int position, int len) {
  const bool intermediate = IntermediateRedirectLocked();
  const bool toCallback = !OnThreadFrameProgress.IsEmpty() && !intermediate;
  // Answers an index, not a pointer, because a later reservation may move the body; none means the
  // limit was passed.
  auto store = [&]() -> std::optional<size_t> {
    if (!ReserveBodyLocked(len)) return std::nullopt;
    const size_t start = downloadedData_->size();
    downloadedData_->Append(buffer + position, static_cast<size_t>(len));
    return start;
  };
  if (!compressedType_) {
    if (toCallback) {
      OnThreadFrameProgress(buffer, position, len);  // an exception is a connection error
    } else {
      store();
    }
    return;
  }
  const std::optional<size_t> start = store();
  if (!start) return;
  if (!compressedData_ && !unsupportedCoding_) {
    compressedData_ = HTTPInflater::ForCoding(*compressedType_);
    if (!compressedData_) {
      // Remembered so that the error is logged once. Without a progress callback the request goes
      // on, and GetDownloadedBytes hands out the bytes still encoded.
      unsupportedCoding_ = true;
      Logger::LogError("Content-Encoding: Not Support for Encoding " + *compressedType_);
    }
  }
  if (!toCallback) {
    // Decoded as it arrives, so a body that expands past the limit ends the request now.
    if (compressedData_) DecodeStoredLocked(*start, static_cast<size_t>(len));
    return;
  }
  try {
    if (!compressedData_) throw IOError("Content-Encoding: Not Support for Encoding " + *compressedType_);
    // Fed from the kept copy, not from the stream: the decoded output below overwrites the very
    // range in which the compressed bytes arrived.
    compressedData_->Feed(downloadedData_->data() + *start, static_cast<size_t>(len));
    for (;;) {
      // The output is cut into pieces no longer than the input was: 1000 bytes that expand to 3500
      // reach the callback as 1000, 1000, 1000 and 500, and the short last read ends the loop.
      size_t got = compressedData_->Read(buffer + position, static_cast<size_t>(len));
      if (got > 0) OnThreadFrameProgress(buffer, position, static_cast<int>(got));
      if (got < static_cast<size_t>(len)) break;
    }
  } catch (const std::exception& e) {
    // A throw from the callback lands here too, so for a compressed body it sets ERROR directly
    // and the caller finishes the request.
    Logger::LogError(e.what());
    state_ = HTTPRequestState::ERROR;
  }
}

// Sets the state and nothing more; the connection and the completion are left to the caller, which
// is in the middle of a delivery.
void HTTPRequest::BodyTooLargeLocked() {
  Logger::LogError(Format("HTTP body larger than {0} bytes for uri:{1}", MaxBodyLength, uri_.ToString()));
  state_ = HTTPRequestState::ERROR;
}

void HTTPRequest::DecodeStoredLocked(size_t start, size_t len) {
  // Tells GetDownloadedBytes that decoded_ holds the result, so the kept bytes are not decoded a
  // second time.
  decodedOnReceive_ = true;
  try {
    // The inflater keeps this pointer into the body; the loop uses the range up before the next
    // delivery can move the buffer.
    compressedData_->Feed(downloadedData_->data() + start, len);
    // Bounded steps, and never more than one byte past the limit: the peer's sizes count for
    // nothing here.
    constexpr size_t kStep = 64 * 1024;
    for (;;) {
      const size_t used = decoded_.size();
      // The extra byte tells a full body from one too large: with a limit of 100 and 90 used, room
      // is 11, so 100 bytes in total pass and a 101st trips the check below.
      const size_t room = static_cast<size_t>(std::max<std::int64_t>(MaxBodyLength - static_cast<std::int64_t>(used), 0)) + 1;
      const size_t step = std::min(kStep, room);
      decoded_.resize(used + step);
      const size_t got = compressedData_->Read(decoded_.data() + used, step);
      decoded_.resize(used + got);
      if (static_cast<std::int64_t>(decoded_.size()) > MaxBodyLength) {
        decoded_.clear();
        decoded_.shrink_to_fit();
        BodyTooLargeLocked();
        return;
      }
      if (got < step) break;  // the fed bytes are used up (or the stream ended)
    }
  } catch (const std::exception& e) {
    Logger::LogError(e.what());
    state_ = HTTPRequestState::ERROR;
  }
}

std::optional<Core::Uri> HTTPRequest::RedirectTargetLocked() const {
  std::string location = GetResponseHeader("Location");
  if (location.empty()) return std::nullopt;
  std::optional<Core::Uri> target = Core::Uri::TryParse(location);
  // A path on the same host is joined to the present scheme and authority: host "a", port 8080 and
  // "/b" give "a:8080" followed by "/b". A text that begins with "//" names a host of its own and
  // is not joined; nor is a relative path without a leading slash, which gives no target.
  if (!target && location.front() == '/' && location.rfind("//", 0) != 0) {
    std::string authority = uri_.Host();
    if (!uri_.IsDefaultPort()) authority += ":" + std::to_string(uri_.Port());
    target = Core::Uri::TryParse(uri_.Scheme() + "://" + authority + location);
  }
  if (!target) return std::nullopt;
  // Only the web's own schemes, and never down from TLS to plain text.
  if (target->Scheme() != "http" && target->Scheme() != "https") return std::nullopt;
  if (uri_.Scheme() == "https" && target->Scheme() == "http") return std::nullopt;
  return target;
}

// Ends one answer: it decides whether the connection can be reused, then either follows a redirect
// in the same object or hands the connection back and completes the request.
void HTTPRequest::FinishLocked(After& after) {
  std::string connection = GetResponseHeader("Connection");
  // A missing Connection header counts as "close", so the connection is reused only when the
  // answer names another value, such as keep-alive, and no stray bytes followed the body.
  if (connection.empty() || EqualsIgnoreCase(connection, "close") || dropConnection_) DisposeConnectionLocked();
  if (state_ == HTTPRequestState::COMPLETED && RedirectionLimit > 0 && IsRedirectStatus(statusCode_)) {
    std::optional<Core::Uri> target;
    // The request is repeated with its method and body unchanged, while a 303 asks for a GET; it
    // is therefore followed only if the request is a GET already.
    if (statusCode_ != 303 || method_ == HTTPRequestMethod::GET) target = RedirectTargetLocked();
    if (target) {
      state_ = HTTPRequestState::CONNECTING;
      RedirectionLimit -= 1;
      if (!callerReferer_) {
        // The address of this page goes only to the same origin.
        if (!requestHeaders_) requestHeaders_ = std::make_unique<HTTPHeaders>(4);
        // Compared and stored while uri_ still holds the old address; after the assignment below
        // the Referer would name the target itself.
        if (target->Origin() == uri_.Origin()) {
          requestHeaders_->Set("Referer", uri_.ToString());
        } else {
          requestHeaders_->Remove("Referer");
        }
      }
      // Added before PreConnectLater, so a redirect to the same key can be lent the connection
      // just returned. After a dispose socket_ is null, which merely wakes a waiter.
      PutConnectionLater(after, uri_, socket_);
      socket_ = nullptr;
      uri_ = *target;
      // Left in place, an old Content-Length or Location could be taken for part of the next
      // answer.
      if (responseHeaders_) responseHeaders_->Clear();
      if (downloadedData_) downloadedData_->Clear();
      compressedData_.reset();
      unsupportedCoding_ = false;
      decodedOnReceive_ = false;
      decoded_.clear();
      PreConnectLater(after);
      return;
    }
    Logger::LogWarning(Format("HTTP redirect {0} not followed for uri:{1}", statusCode_, uri_.ToString()));
    // A redirect without an acceptable target is an error for the caller, although its body
    // arrived in full.
    state_ = HTTPRequestState::ERROR;
    DisposeConnectionLocked();
  }
  if (state_ == HTTPRequestState::COMPLETED) {
    PutConnectionLater(after, uri_, socket_);
  } else {
    DisposeConnectionLocked();
    PutConnectionLater(after, uri_, nullptr);
  }
  socket_ = nullptr;
  CompleteLocked(after);
}

void HTTPRequest::DisposeConnectionLocked() {
  if (!socket_) return;
  // Taken out of socket_ before Dispose, so an error callback raised by it finds no matching
  // connection and is ignored instead of starting a retry.
  std::shared_ptr<CSocketHTTP> socket = std::move(socket_);
  socket_ = nullptr;
  socket->Dispose();
}

// --- completion ---

void HTTPRequest::CallMainThreadComplete() {
  Step([&](After& after) { CompleteLocked(after); });
}

void HTTPRequest::CompleteLocked(After& after) {
  processing_ = false;
  // One completion is enough: when an abort is followed by a late connection, the second call
  // finds OnComplete taken and the flag set. An empty OnComplete is still queued the first time,
  // because the queued action also disposes the request.
  if (OnComplete.IsEmpty() && (disposed_ || completionQueued_)) return;
  completionQueued_ = true;
  CallBack<HTTPRequest&> cb = std::exchange(OnComplete, CallBack<HTTPRequest&>());
  std::shared_ptr<HTTPRequest> self = self_ ? self_ : shared_from_this();
  after.Add([self, cb]() {
    ThreadHelper::QueueOnMainThread(CallBack<>::Lambda([self, cb]() {
      if (cb) {
        // Exceptions stop here so that the Dispose below is reached; without it self_ would keep
        // the request alive for good.
        try {
          cb(*self);
        } catch (const std::exception& e) {
          Logger::LogError(Format("HTTPRequest OnComplete:{0}", e.what()));
        } catch (...) {
          Logger::LogError("HTTPRequest OnComplete: unknown exception");
        }
      }
      // Releases headers and body, so the caller must take what it needs within OnComplete.
      self->Dispose();
    }));
  });
}

void HTTPRequest::Abort() {
  Logger::Assert(ThreadHelper::IsMainThread());
  Step([&](After& after) {
    if (state_ == HTTPRequestState::NOTSTARTED || state_ == HTTPRequestState::CONNECTING ||
        state_ == HTTPRequestState::PROCESSING) {
      // A request that was never sent has taken no slot, so there is no waiter to wake for it.
      bool started = state_ != HTTPRequestState::NOTSTARTED;
      // Set before the connection is disposed, so nested or late events see an ended request; a
      // connection lent afterwards goes straight back to the pool.
      state_ = HTTPRequestState::ABORTED;
      DisposeConnectionLocked();
      if (started) PutConnectionLater(after, uri_, nullptr);
    }
    CompleteLocked(after);
  });
}

void HTTPRequest::Dispose() {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (disposed_) return;
    disposed_ = true;
  }
  // Runs before the fields are cleared, so an OnComplete still pending is taken out and queued
  // rather than lost.
  Abort();
  // Declared ahead of the lock and so destroyed after it: if self_ was the last reference, the
  // mutex would otherwise go while still held.
  std::shared_ptr<HTTPRequest> keep;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  OnComplete = CallBack<HTTPRequest&>();
  OnThreadFrameProgress = CallBack<std::uint8_t*, int, int>();
  OnThreadBeforeRequest = CallBack<HTTPRequest&>();
  requestHeaders_.reset();
  responseHeaders_.reset();
  submitData_.clear();
  submitData_.shrink_to_fit();
  downloadedData_.reset();
  pieces_.reset();
  compressedData_.reset();
  decoded_.clear();
  decoded_.shrink_to_fit();
  keep = std::move(self_);  // released after the lock, when this call returns
  self_ = nullptr;
}

void HTTPRequest::Dispose_() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  compressedData_.reset();
}

// --- body ---

const std::uint8_t* HTTPRequest::GetDownloadedBytes(int& position, int& length) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  position = 0;
  length = 0;
  // ERROR is admitted too, so the part of a body that came before a failure can still be read.
  if (state_ != HTTPRequestState::COMPLETED && state_ != HTTPRequestState::ERROR) return nullptr;
  if (!downloadedData_ || downloadedData_->empty()) return nullptr;
  if (!compressedType_ || unsupportedCoding_) {
    length = static_cast<int>(downloadedData_->size());
    return downloadedData_->data();
  }
  if (decodedOnReceive_) {
    length = static_cast<int>(decoded_.size());
    static const std::uint8_t kNothing = 0;
    // A body that decodes to nothing gives a non-null pointer with length 0; null is kept for "no
    // body", which GetDownloadedText answers with its default.
    return decoded_.empty() ? &kNothing : decoded_.data();
  }
  // Reached when the decoded bytes went to the progress callback: the kept compressed body is
  // decoded afresh on each call, and that replaces decoded_, to which an earlier answer may point.
  std::unique_ptr<HTTPInflater> inflater = HTTPInflater::ForCoding(*compressedType_);
  if (!inflater) {
    length = static_cast<int>(downloadedData_->size());
    return downloadedData_->data();
  }
  decoded_.clear();
  inflater->Feed(downloadedData_->data(), downloadedData_->size());
  // The declared length is the peer's word, not the bytes that came (a body can end early): the
  // output grows in steps bounded by what was received, and by the preallocation cap, and stops
  // at the body limit.
  const size_t step = std::clamp<size_t>(downloadedData_->size(), 64 * 1024, kMaxPreallocation);
  try {
    for (;;) {  // to the end of the data, not to the first short read
      size_t used = decoded_.size();
      if (static_cast<std::int64_t>(used) >= MaxBodyLength) {
        Logger::LogError(Format("HTTP body larger than {0} bytes for uri:{1}", MaxBodyLength, uri_.ToString()));
        break;
      }
      decoded_.resize(used + step);
      size_t got = inflater->Read(decoded_.data() + used, step);
      decoded_.resize(used + got);
      if (got == 0) break;
    }
  } catch (const std::exception& e) {
    Logger::LogError(e.what());
  }
  length = static_cast<int>(decoded_.size());
  static const std::uint8_t kNothing = 0;
  return decoded_.empty() ? &kNothing : decoded_.data();
}

// Copies the bytes as they are, without converting a character set. The default stands in for a
// missing body, not for an empty decoded one.
std::string HTTPRequest::GetDownloadedText(const std::string& def) {
  int position = 0, length = 0;
  const std::uint8_t* bytes = GetDownloadedBytes(position, length);
  if (bytes == nullptr) return def;
  return std::string(reinterpret_cast<const char*>(bytes) + position, static_cast<size_t>(length));
}

}  // namespace Core
