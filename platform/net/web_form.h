// The engine's URL escaping and its form-POST web request.
//
// Escaping: the text is taken as UTF-8 bytes; every byte below 32 or above 126
// and each of  @ & ; : < > = ? " ' / \ ! # % + $ , { } | ^ [ ] `  becomes '%'
// and two lower-case hex digits; a blank becomes '+' (EscapeURL) or "%20"
// (EscapeForm); every other byte stays.
//
// WebFormRequest::Post(url, text) sends one HTTP/1.1 POST whose body is
// EscapeForm(text), with "Content-Type: application/x-www-form-urlencoded" and a
// Content-Length, over plain TCP or TLS. TLS verifies the certificate chain
// against the trust store (the system's, or the CA file set with SetCAFile) and
// the host name (or IP address) of the URL. A 2xx answer is success; a redirect
// is not followed and, like a status of 400 or more, a failure to resolve, to
// connect, to complete TLS, a malformed answer or the time-out, gives a
// non-empty error text. The answer body is kept up to kMaxResponseBody bytes;
// a longer one fails the request.
//
// Completion: always later, on the main thread at the start of a frame (through
// Engine::RunOnMainThread), never inside Post. The completion callback runs once,
// unless the request was released first.
//
// Threads: the transfer runs on NetService's socket completion threads.
// Thread-safety: Post, Dispose and the setters are for the main thread;
// the getters of a request may be read from any thread.
// Ownership: Post returns a shared handle; the transfer keeps its own state
// alive until it ends, so dropping the handle neither crashes nor blocks.
// Dispose (the release) drops the completion and cancels the transfer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

std::string EscapeURL(std::string_view text);
std::string EscapeForm(std::string_view text);

class WebFormRequest : public std::enable_shared_from_this<WebFormRequest> {
 public:
  using Completed = std::function<void(WebFormRequest& request)>;

  static constexpr std::size_t kMaxResponseBody = 1 << 20;

  // Starts the POST. `completed` runs on the main thread in a later frame.
  static std::shared_ptr<WebFormRequest> Post(const std::string& url, const std::string& text,
                                              Completed completed = nullptr);

  // The trust store for TLS: a PEM file of CA certificates; "" (the default) is the system's.
  static void SetCAFile(std::string path);
  // Time-out of a whole request, in milliseconds (default 30000).
  static void SetTimeoutMs(int ms);
  // Requests started and not yet delivered or released (tests).
  static int InFlight();

  // Releases the request: no completion runs after this; the transfer is cancelled. Idempotent.
  void Dispose();

  const std::string& url() const { return url_; }
  bool isDone() const;
  // "" on success; set once done.
  std::string error() const;
  long responseCode() const;
  std::string downloadText() const;

  // Use Post.
  WebFormRequest(std::string url, Completed completed);

  struct Transfer;  // the network side

 private:
  friend struct Transfer;
  void Finish(std::string error, long code, std::string body);
  void Deliver();

  const std::string url_;  // constant after construction

  mutable std::mutex mu_;
  // guarded by mu_
  Completed completed_;
  bool done_ = false;
  bool released_ = false;
  std::string error_;
  long code_ = 0;
  std::string body_;
  std::weak_ptr<Transfer> transfer_;  // owned by the transfer's own handlers
};

}  // namespace platform
