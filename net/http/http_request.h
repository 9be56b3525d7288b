// HTTPRequest: one asynchronous HTTP/1.1 request, GET or POST with a body, over a pooled plain or
// TLS connection (HTTPConnections). It writes the request (HTTPProcesser), parses the response
// head and body in place in the connection's 8192-byte stream (length-delimited or chunked, gzip
// or deflate, decoded as it arrives within MaxBodyLength; the bulk of a length-delimited body in
// the identity coding is received straight into the kept body, or into pieces of up to
// kPieceBytes for OnThreadFrameProgress), follows up to RedirectionLimit (3) redirects, retries on a broken connection while
// no answer has begun (ConnectRetryLimit times), reports body bytes as they arrive, and completes
// once on the main thread.
//
// Threads: Create and Send may be called from any thread; Abort and Dispose belong to the main
// thread. The request's steps run on whichever thread delivers its connection or data (thread
// pool, socket completion thread); OnThreadBeforeRequest and OnThreadFrameProgress run there,
// under the request's lock (they must not call Abort or Dispose). OnComplete runs exactly once,
// on the main thread (queued through ThreadHelper), and the request disposes itself right after.
//
// Ownership: always held by std::shared_ptr (Create). Send keeps the request alive until its
// completion has run, so the creator may drop its pointer after Send. Whatever the caller needs
// from the response is taken inside OnComplete (or from the progress callback): Dispose empties
// the headers and releases the body.
//
// Callbacks, SubmitData, RedirectionLimit and ConnectRetryLimit are set before Send; the other
// properties are read inside OnComplete (or after it was queued).
//
// Safety: a URL is percent-encoded where it could split the request line (see Uri), and
// SetRequestHeader refuses names that are not tokens and values holding CR, LF or NUL
// (Core::ArgumentError). Redirects go only to http and https, never from https to http, and carry
// a Referer only to the same origin. A Content-Length or chunk size out of range, a malformed head
// or chunk, or decompression failure ends the request with ERROR; neither the stored body nor its
// decoded form is ever sized ahead beyond kMaxPreallocation, whatever length the peer declared,
// except in steps bounded by the bytes already received (kGrowthFactor).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/callback.h"
#include "net/http/body_buffer.h"
#include "net/http/chunked_decoder.h"
#include "net/http/http_headers.h"
#include "net/http/uri.h"
#include "net/socket/csocket.h"

namespace Core {

class CSocketHTTP;
class CSocketStream;
class HTTPInflater;

enum class HTTPRequestMethod : std::int32_t { GET = 0, POST = 1 };

enum class HTTPRequestState : std::int32_t {
  NOTSTARTED = 0,
  CONNECTING = 1,
  PROCESSING = 2,
  COMPLETED = 3,
  ERROR = 4,
  ABORTED = 5,
};

std::string ToString(HTTPRequestState state);

class HTTPRequest : public std::enable_shared_from_this<HTTPRequest> {
 public:
  static constexpr int kMaxPreallocation = 1 << 20;  // the most reserved ahead from Content-Length
  // A stored body that outgrows its space gets this many times the bytes received so far (at
  // most the declared length, when that lies within MaxBodyLength).
  static constexpr int kGrowthFactor = 8;
  static constexpr std::int64_t kDefaultMaxBodyLength = 32ll << 20;
  // The most bytes of a body handed to OnThreadFrameProgress at once.
  static constexpr int kPieceBytes = 256 * 1024;

  static const HTTPHeaders& EMPTY_DIC();
  static const std::vector<std::uint8_t>& EMPTY_BYTES();

  // GET. The text form must be an absolute URI (else Core::ArgumentError "Invalid URI:...").
  static std::shared_ptr<HTTPRequest> Create(const std::string& url);
  static std::shared_ptr<HTTPRequest> Create(const Core::Uri& uri);
  // POST with that body.
  static std::shared_ptr<HTTPRequest> Create(const std::string& url, std::vector<std::uint8_t> toUploadData,
                                             bool SubmitDataIsUTF8);
  static std::shared_ptr<HTTPRequest> Create(const Core::Uri& uri, std::vector<std::uint8_t> toUploadData,
                                             bool SubmitDataIsUTF8);
  ~HTTPRequest();

  // Sets or replaces a request header; "Transfer-Encoding" (any case) is ignored. Raises
  // ArgumentError for a name that is not a token or a value holding CR, LF or NUL.
  void SetRequestHeader(const std::string& key, const std::string& value);
  void SetRequestRangeHeader(int firstBytePos);                   // "bytes={0}-"
  void SetRequestRangeHeader(int firstBytePos, int lastBytePos);  // "bytes={0}-{1}"
  // The exact key, else the first key equal ignoring case, else "".
  std::string GetResponseHeader(const std::string& key) const;
  bool IsSuccess() const;
  bool IsRedirection() const;

  void Send();
  void Abort();
  void Dispose();
  // Closes and drops the streaming decompressor only.
  void Dispose_();

  // The body: for COMPLETED or ERROR, the stored bytes (decompressed when the body was
  // compressed), else null. The pointer stays valid until Dispose; position is 0.
  const std::uint8_t* GetDownloadedBytes(int& position, int& length);
  // UTF-8 text of GetDownloadedBytes, or def when that is null.
  std::string GetDownloadedText(const std::string& def);

  // --- properties ---
  HTTPRequestMethod Method() const { return method_; }
  HTTPRequestState State() const;
  Core::Uri Uri() const;
  const HTTPHeaders& RequestHeaders() const { return requestHeaders_ ? *requestHeaders_ : EMPTY_DIC(); }
  const HTTPHeaders& ResponseHeaders() const { return responseHeaders_ ? *responseHeaders_ : EMPTY_DIC(); }
  int StatusCode() const;
  const std::vector<std::uint8_t>& SubmitData() const { return submitData_; }
  bool SubmitDataIsUTF8() const { return submitDataIsUTF8_; }
  // The stored body bytes as received (compressed when the body is); null before any.
  const BodyBuffer* DownloadedData() const { return downloadedData_.get(); }
  int ContentLength() const { return contentLength_; }
  int RemainLength() const { return remainLength_; }
  bool ChunkedResponse() const { return chunkedResponse_; }
  int ChunkedPosition() const { return chunkedPosition_; }
  const std::optional<std::string>& CompressedType() const { return compressedType_; }
  bool Processing() const;
  bool Disposed() const;
  // Seconds since the last bytes of the answer arrived, or since Send when none did yet; 0
  // before Send. Any thread. The caller decides how long is too long (an idle deadline).
  double IdleSeconds() const;
  CSocketPtr Socket() const;

  int RedirectionLimit = 3;
  int ConnectRetryLimit;  // HTTPConnections::MAX_CONNECTION_PRE_DOMAIN()
  // The most body bytes kept, as received and as decoded: a stored or decoded body that would
  // pass it ends the request with ERROR ("HTTP body larger than N bytes for uri:..."). A body
  // handed to OnThreadFrameProgress is not kept and is the caller's to bound.
  std::int64_t MaxBodyLength = kDefaultMaxBodyLength;

  // One-shot, just before the request is written, on the connection's thread.
  CallBack<HTTPRequest&> OnThreadBeforeRequest;
  // Body bytes (buffer, offset, count) as they arrive, on the connection's thread.
  CallBack<std::uint8_t*, int, int> OnThreadFrameProgress;
  // One-shot completion on the main thread.
  CallBack<HTTPRequest&> OnComplete;

  // --- the steps, bound to the connection's callbacks ---
  void OnThreadPreConnection(const CSocketPtr& socket);
  void OnThreadSocketRecived(CSocketStream& stream);
  void OnThreadSocketRecivedInto(int n);
  void OnThreadSocketErrored(CSocket& socket, const std::string& text);
  void InvokeOnThreadBeforeRequest();
  void CallMainThreadComplete();

 private:
  friend class HTTPProcesser;
  // Calls into the pool are made after the request's lock is released, so two requests handing
  // connections to each other never wait on each other's locks.
  struct After;

  HTTPRequest(const Core::Uri& uri, HTTPRequestMethod method, std::vector<std::uint8_t> data, bool utf8);

  // Runs body(after) under mu_, then the actions it added without the lock. Re-entered on the
  // same thread (a connection reporting inside a step), it adds to the outer step's actions.
  template <typename F>
  void Step(F&& body);
  void ReceiveLocked(CSocketStream& stream, After& after);
  void ProcessLocked(CSocketStream& stream, After& after);
  void ProcessChunkedLocked(CSocketStream& stream, After& after);
  bool ReceiveBodyLocked();
  bool ReserveBodyLocked(std::int64_t more);
  void FinishLocked(After& after);
  void ConnectionErrorLocked(const std::string& text, After& after);
  void DeliverLocked(std::uint8_t* buffer, int position, int len);
  void DecodeStoredLocked(size_t start, size_t len);
  void BodyTooLargeLocked();
  void DisposeConnectionLocked();
  bool IntermediateRedirectLocked() const;
  std::optional<Core::Uri> RedirectTargetLocked() const;
  void CompleteLocked(After& after);
  void PreConnectLater(After& after);
  static void PutConnectionLater(After& after, const Core::Uri& uri, CSocketPtr socket);
  CallBack<CSocketPtr> PreConnectionCallBack();

  // constant after construction
  const HTTPRequestMethod method_;
  const bool submitDataIsUTF8_;

  mutable std::recursive_mutex mu_;
  std::vector<std::uint8_t> submitData_;             // guarded by mu_
  HTTPRequestState state_ = HTTPRequestState::NOTSTARTED;  // guarded by mu_
  Core::Uri uri_;                                    // guarded by mu_
  std::unique_ptr<HTTPHeaders> requestHeaders_;      // guarded by mu_ (set before Send)
  std::unique_ptr<HTTPHeaders> responseHeaders_;     // guarded by mu_
  int statusCode_ = -1;                              // guarded by mu_
  // guarded by mu_; shared with a receive writing into its end (CSocketHTTP::StartReceivingInto)
  std::shared_ptr<BodyBuffer> downloadedData_;
  std::shared_ptr<BodyBuffer> pieces_;               // guarded by mu_: body bytes on their way to OnThreadFrameProgress
  bool receivingInto_ = false;                       // guarded by mu_: the body's receive skips the stream
  std::unique_ptr<HTTPInflater> compressedData_;     // guarded by mu_
  std::vector<std::uint8_t> decoded_;                // guarded by mu_: GetDownloadedBytes' answer
  bool decodedOnReceive_ = false;                    // guarded by mu_: decoded_ grew with the body
  int contentLength_ = 0;                            // guarded by mu_
  int remainLength_ = 0;                             // guarded by mu_
  bool chunkedResponse_ = false;                     // guarded by mu_
  int chunkedPosition_ = 0;                          // guarded by mu_
  ChunkedDecoder chunked_;                           // guarded by mu_
  bool unsupportedCoding_ = false;                   // guarded by mu_
  bool callerReferer_ = false;                       // guarded by mu_: the caller set "Referer"
  bool completionQueued_ = false;                    // guarded by mu_
  std::atomic<std::int64_t> lastActivity_{0};         // steady-clock nanoseconds; 0 before Send
  bool dropConnection_ = false;                      // guarded by mu_: bytes beyond the body came
  After* pending_ = nullptr;                         // guarded by mu_: the running step's actions
  std::optional<std::string> compressedType_;        // guarded by mu_
  bool processing_ = false;                          // guarded by mu_
  bool disposed_ = false;                            // guarded by mu_
  std::shared_ptr<CSocketHTTP> socket_;              // guarded by mu_
  std::shared_ptr<HTTPRequest> self_;                // guarded by mu_: alive from Send to completion
};

}  // namespace Core
