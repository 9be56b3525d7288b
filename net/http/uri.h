// An absolute URI as the HTTP client uses it: scheme, host, port, and the path with its query.
//
// Parsing is strict about what could change the meaning of a request line or a Host header:
// a host may hold only the characters of a registered name, an IPv4 literal or a bracketed IPv6
// literal; control characters, blanks and other bytes that may not stand in a request target
// are percent-encoded in the path and the query (an existing "%XX" escape is kept as it is).
// The fragment is dropped, user information is accepted and never sent.
//
// Failure: TryParse answers nullopt for a text that is not an absolute URI of that shape; the
// constructor raises Core::ArgumentError("Invalid URI:" + text) instead.
// Thread-safety: an immutable value; copies may be used from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Core {

class Uri {
 public:
  explicit Uri(std::string_view text);

  static std::optional<Uri> TryParse(std::string_view text);

  // Lower case ("http", "https", ...).
  const std::string& Scheme() const { return scheme_; }
  // The host as written in an authority: lower case, an IPv6 literal with its brackets.
  const std::string& Host() const { return host_; }
  // The host without the brackets of an IPv6 literal: what is resolved and checked.
  const std::string& DnsSafeHost() const { return dns_safe_host_; }
  // The explicit port, else the scheme's default (80 for http/ws, 443 for https/wss, else -1).
  int Port() const { return port_; }
  bool IsDefaultPort() const { return port_ == DefaultPort(scheme_); }
  // True when the host is an IPv4 or IPv6 literal.
  bool HostIsIpLiteral() const { return host_is_ip_; }
  // "/" when the URI has no path; always starts with '/', percent-encoded, with "?query".
  const std::string& PathAndQuery() const { return path_and_query_; }
  // scheme://host[:port]/path?query, the port only when it is not the default.
  std::string ToString() const;
  // scheme://host:port, the origin used to compare two URIs.
  std::string Origin() const;

  static int DefaultPort(std::string_view scheme);

  friend bool operator==(const Uri& a, const Uri& b) { return a.ToString() == b.ToString(); }

 private:
  Uri() = default;
  static bool Parse(std::string_view text, Uri* out);

  std::string scheme_;
  std::string host_;
  std::string dns_safe_host_;
  std::string path_and_query_ = "/";
  int port_ = -1;
  bool host_is_ip_ = false;
};

// True for a dotted-quad IPv4 literal or an IPv6 literal (with or without brackets).
bool IsIpLiteral(std::string_view host);

}  // namespace Core
