/*
 * Turns text into an escaped form body, POSTs it from a coroutine and hands the outcome to the
 * main thread. Post parses the URL, copies the settings and starts Run on a strand; Run resolves,
 * connects, calls Exchange and writes into a shared Result, which Finish moves into the request.
 * Finish then queues Deliver on the main thread, and Deliver runs the callback. The time-out and
 * Dispose end a transfer the same way: on the strand, a flag is set and then the cancellation
 * signal is emitted. The request's changing fields are guarded by mu_, the transfer's by the
 * strand.
 */
#include "platform/net/web_form.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/net/net_service.h"

namespace platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// --- escaping ---------------------------------------------------------------

namespace {

// Besides letters and digits, only ( ) * - . _ ~ and the blank answer false, so Escape must treat
// the blank before it asks here.
bool NeedsEscape(unsigned char c) {
  if (c < 32 || c > 126) return true;
  switch (c) {
    case '@': case '&': case ';': case ':': case '<': case '>': case '=': case '?': case '"':
    case '\'': case '/': case '\\': case '!': case '#': case '%': case '+': case '$': case ',':
    case '{': case '}': case '|': case '^': case '[': case ']': case '`':
      return true;
    default:
      return false;
  }
}

// Works byte by byte, as unsigned char so that bytes from 128 up give table indexes 0 to 15. For
// "é", bytes c3 a9, the output is "%c3%a9". A '+' in the text becomes "%2b", so it stays distinct
// from a blank written as '+'.
std::string Escape(std::string_view text, const char* blank) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 3 / 2 + 8);
  for (unsigned char c : text) {
    if (c == ' ') {
      out += blank;
    } else if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string EscapeURL(std::string_view text) { return Escape(text, "+"); }
std::string EscapeForm(std::string_view text) { return Escape(text, "%20"); }

// --- shared state -------------------------------------------------------------

namespace {

struct Shared {
  std::mutex mu;
  // guarded by mu
  std::string caFile;
  int timeoutMs = 30000;
};

Shared& S() {
  static Shared* s = new Shared();  // outlives transfers still running at exit
  return *s;
}

// Raised once in Post and lowered once, by whichever of Deliver and Dispose sets released_ first.
std::atomic<int> g_inFlight{0};

struct Url {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string target;
  std::string hostHeader;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only plain http(s) URLs without user information; nothing below 0x21 or 0x7f,
// so a URL cannot add header lines or split the request line.
std::optional<Url> ParseUrl(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  Url u;
  std::string_view rest;
  const std::string lower = Lower(url.substr(0, 8));
  if (lower.rfind("https://", 0) == 0) {
    u.tls = true;
    rest = url.substr(8);
  } else if (lower.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port;
  // An IPv6 literal needs brackets, as its own colons would be taken for the port's: unbracketed
  // "fe80::1" gives the port text ":1", which from_chars rejects below.
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (u.host.empty()) return std::nullopt;
  if (!port.empty()) {
    int p = 0;
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || ptr != port.data() + port.size() || p < 1 || p > 65535) return std::nullopt;
    u.port = std::to_string(p);
  } else {
    u.port = u.tls ? "443" : "80";
  }
  u.hostHeader = std::string(authority);
  u.target = path.empty() ? "/" : (path.front() == '/' ? std::string(path) : "/" + std::string(path));
  return u;
}

bool IsAddress(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

// --- the transfer ---------------------------------------------------------------

struct WebFormRequest::Transfer {
  // Two threads may run the io_context, so the strand keeps the coroutine, the timer and the
  // cancellation from overlapping. The strand must be declared before the timer, which is built
  // from it.
  explicit Transfer(asio::io_context& io) : strand(asio::make_strand(io)), timer(strand) {}

  asio::strand<asio::io_context::executor_type> strand;
  // used on the strand only
  asio::steady_timer timer;
  asio::cancellation_signal cancel;
  bool timedOut = false;
  bool aborted = false;
};

namespace {

// Works for the plain and the TLS stream alike. The outputs are set only after the whole answer
// was parsed, so a failure leaves code 0; stage is a reference so that Run's catch can name the
// step that threw.
template <typename Stream>
asio::awaitable<void> Exchange(Stream& stream, const http::request<http::string_body>& req, long& code,
                               std::string& reason, std::string& text, const char*& stage) {
  stage = "Failed to send request";
  co_await http::async_write(stream, req, asio::use_awaitable);
  stage = "Failed to receive data";
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(WebFormRequest::kMaxResponseBody);
  co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
  code = static_cast<long>(parser.get().result_int());
  reason = std::string(parser.get().reason());
  text = std::move(parser.get().body());
}

// The strings and shared pointers are taken by value because the coroutine lives on after Post has
// returned. The three raw pointers lead into the Result that the completion handler in Post owns.
// A network failure becomes error text in the catches, and the code and text are stored afterwards
// either way.
asio::awaitable<void> Run(std::shared_ptr<WebFormRequest> request, std::shared_ptr<WebFormRequest::Transfer> t,
                          Url u, std::string body, std::string caFile, std::string* errorOut, long* codeOut,
                          std::string* textOut) {
  auto ex = co_await asio::this_coro::executor;
  const char* stage = "Cannot resolve destination host";
  long code = 0;
  std::string reason, text;
  try {
    tcp::resolver resolver(ex);
    auto endpoints = co_await resolver.async_resolve(u.host, u.port, asio::use_awaitable);
    stage = "Cannot connect to destination host";

    http::request<http::string_body> req{http::verb::post, u.target, 11};
    req.set(http::field::host, u.hostHeader);
    req.set(http::field::content_type, "application/x-www-form-urlencoded");
    req.set(http::field::connection, "close");
    req.body() = std::move(body);
    // Derives Content-Length from the body, so it must follow the body's assignment.
    req.prepare_payload();

    if (u.tls) {
      stage = "Unable to load the trust store";
      ssl::context ctx(ssl::context::tls_client);
      ctx.set_verify_mode(ssl::verify_peer);
      if (caFile.empty()) {
        ctx.set_default_verify_paths();
      } else {
        ctx.load_verify_file(caFile);
      }
      beast::ssl_stream<beast::tcp_stream> stream(ex, ctx);
      SSL* native = stream.native_handle();
      X509_VERIFY_PARAM* param = SSL_get0_param(native);
      // The expected peer must be set before the handshake, which checks the certificate against
      // it. A literal address is matched with the certificate's IP entries and sends no server
      // name, as SNI carries DNS names only.
      if (IsAddress(u.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, u.host.c_str());
      } else {
        SSL_set_tlsext_host_name(native, u.host.c_str());
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, u.host.c_str(), 0);
      }
      stage = "Cannot connect to destination host";
      co_await beast::get_lowest_layer(stream).async_connect(endpoints, asio::use_awaitable);
      stage = "Unable to complete SSL connection";
      co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);
      co_await Exchange(stream, req, code, reason, text, stage);
      beast::error_code ignored;
      beast::get_lowest_layer(stream).socket().close(ignored);
    } else {
      beast::tcp_stream stream(ex);
      co_await stream.async_connect(endpoints, asio::use_awaitable);
      co_await Exchange(stream, req, code, reason, text, stage);
      beast::error_code ignored;
      stream.socket().close(ignored);
    }
    if (code >= 200 && code < 300) {
      *errorOut = "";
    } else {
      *errorOut = "HTTP/1.1 " + std::to_string(code) + (reason.empty() ? "" : " " + reason);
    }
  } catch (const boost::system::system_error& e) {
    // A cancelled operation throws operation_aborted whatever the cause, so the flags decide the
    // text; the time-out wins if both are set.
    if (t->timedOut) {
      *errorOut = "Request timeout";
    } else if (t->aborted) {
      *errorOut = "Request aborted";
    } else {
      *errorOut = std::string(stage) + ": " + e.code().message();
    }
  } catch (const std::exception& e) {
    *errorOut = std::string(stage) + ": " + e.what();
  }
  *codeOut = code;
  *textOut = std::move(text);
  t->timer.cancel();
  (void)request;
}

}  // namespace

// --- the request ------------------------------------------------------------------

WebFormRequest::WebFormRequest(std::string url, Completed completed)
    : url_(std::move(url)), completed_(std::move(completed)) {}

std::shared_ptr<WebFormRequest> WebFormRequest::Post(const std::string& url, const std::string& text,
                                                     Completed completed) {
  auto request = std::make_shared<WebFormRequest>(url, std::move(completed));
  // Counted before the URL is checked, because an invalid one also goes through Finish and
  // Deliver, which lowers the count.
  g_inFlight.fetch_add(1);
  std::optional<Url> u = ParseUrl(url);
  if (!u) {
    request->Finish("Invalid URL", 0, "");
    return request;
  }
  std::string caFile;
  int timeoutMs;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    caFile = S().caFile;
    timeoutMs = S().timeoutMs;
  }
  // The transfer is owned by its handlers inside the io_context only, so that a
  // Shutdown that drops the context also frees a transfer that never finished.
  auto io = NetService::IoContextPtr();
  auto t = std::make_shared<Transfer>(*io);
  {
    std::lock_guard<std::mutex> lock(request->mu_);
    request->transfer_ = t;
  }
  struct Result {
    // Stands if the coroutine ends before Run has stored an outcome, so that such a request does
    // not look like a success with its empty error.
    std::string error = "Request aborted";
    long code = 0;
    std::string text;
  };
  auto result = std::make_shared<Result>();
  // Timer and coroutine are both queued on the strand, the timer first, so the time-out covers
  // resolving, connecting and the whole exchange.
  asio::dispatch(t->strand, [t, timeoutMs] {
    t->timer.expires_after(std::chrono::milliseconds(timeoutMs));
    // A weak pointer, since the timer belongs to the Transfer: a strong one would let the pending
    // wait keep its own timer alive.
    t->timer.async_wait([weak = std::weak_ptr<Transfer>(t)](const boost::system::error_code& ec) {
      auto t = weak.lock();
      if (ec || !t) return;
      t->timedOut = true;
      t->cancel.emit(asio::cancellation_type::terminal);
    });
  });
  asio::co_spawn(t->strand,
                 Run(request, t, std::move(*u), EscapeForm(text), std::move(caFile), &result->error, &result->code,
                     &result->text),
                 asio::bind_cancellation_slot(t->cancel.slot(), [request, result, t](std::exception_ptr) {
                   // Runs after the coroutine's end. Capturing result keeps Run's raw pointers
                   // valid, and capturing t keeps the cancellation signal alive while its slot is
                   // bound.
                   request->Finish(std::move(result->error), result->code, std::move(result->text));
                 }));
  return request;
}

// Only the first call counts. The outcome is stored even after Dispose, so that a kept handle's
// getters answer it, but then nothing is queued for the main thread.
void WebFormRequest::Finish(std::string error, long code, std::string body) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (done_) return;
    done_ = true;
    error_ = std::move(error);
    code_ = code;
    body_ = std::move(body);
    transfer_.reset();
    if (released_) return;
  }
  Engine::RunOnMainThread([self = shared_from_this()] { self->Deliver(); });
}

// Takes the callback out under the lock and runs it without: the callback may call getters such as
// error(), which lock mu_, and one thread must not lock a std::mutex twice.
void WebFormRequest::Deliver() {
  Completed cb;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (released_) return;  // released after it finished: already uncounted
    released_ = true;       // delivered: nothing more to release
    cb = std::move(completed_);
    completed_ = nullptr;
  }
  g_inFlight.fetch_sub(1);
  if (!cb) return;
  try {
    cb(*this);
  } catch (const std::exception& e) {
    EngineLog::Exception(std::string("web request completion failed: ") + e.what());
  } catch (...) {
    EngineLog::Exception("web request completion failed");
  }
}

// After Finish, transfer_ is empty and there is nothing to cancel; a Deliver already queued then
// finds released_ set and returns.
void WebFormRequest::Dispose() {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (released_) return;
    released_ = true;
    completed_ = nullptr;
    t = transfer_.lock();
  }
  g_inFlight.fetch_sub(1);
  if (t) {
    asio::dispatch(t->strand, [t] {
      t->aborted = true;
      t->cancel.emit(asio::cancellation_type::terminal);
    });
  }
}

void WebFormRequest::SetCAFile(std::string path) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().caFile = std::move(path);
}

void WebFormRequest::SetTimeoutMs(int ms) {
  std::lock_guard<std::mutex> lock(S().mu);
  // Zero and negative values become 1 ms, so they mean an almost immediate time-out and not an
  // unlimited wait.
  S().timeoutMs = ms > 0 ? ms : 1;
}

int WebFormRequest::InFlight() { return g_inFlight.load(); }

bool WebFormRequest::isDone() const {
  std::lock_guard<std::mutex> lock(mu_);
  return done_;
}

std::string WebFormRequest::error() const {
  std::lock_guard<std::mutex> lock(mu_);
  return error_;
}

long WebFormRequest::responseCode() const {
  std::lock_guard<std::mutex> lock(mu_);
  return code_;
}

std::string WebFormRequest::downloadText() const {
  std::lock_guard<std::mutex> lock(mu_);
  return body_;
}

}  // namespace platform
