/*
 * Turns the text of an absolute URI into its parts and refuses the whole text when one part is
 * bad. The constructor and TryParse both go through Parse and differ only in how they report a
 * refusal. Parse works on views of the input, cutting off scheme, authority and tail in turn, and
 * fills the result only after the last check has passed. ToString and Origin then join the stored
 * parts without checking them again.
 */
#include "net/http/uri.h"

#include <charconv>

#include <boost/asio/ip/address.hpp>

#include "foundation/errors.h"

namespace Core {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters of a host name. Narrower than a registered name may be: a host is later split at
// ',' as an address list and written into a Host header, so only DNS characters pass.
bool IsRegNameChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Bytes that may stand as they are in a request target. Everything else (controls, blanks,
// non-ASCII, quotes, angle brackets, ...) is percent-encoded.
bool IsTargetChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
    case '#':
      return false;
    default:
      return true;
  }
}

// Appends part to out, encoding each byte that may not stand as it is. A '%' is kept only when two
// hex digits follow, so an existing escape is not escaped twice: "%20" stays "%20", while "5% a"
// becomes "5%25%20a".
void AppendEncoded(std::string_view part, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < part.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    if (c == '%' && i + 2 < part.size() && IsHex(part[i + 1]) && IsHex(part[i + 2])) {
      out->push_back('%');
      continue;
    }
    if (c != '%' && IsTargetChar(c)) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
  }
}

}  // namespace

// One pair of brackets is stripped before parsing, so "[::1]" and "::1" both answer true. The
// error_code overload of make_address does not throw on a bad literal, so an ordinary host name
// simply answers false.
bool IsIpLiteral(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(host), ec);
  return !ec;
}

int Uri::DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

Uri::Uri(std::string_view text) {
  if (!Parse(text, this)) throw ArgumentError("Invalid URI:" + std::string(text));
}

std::optional<Uri> Uri::TryParse(std::string_view text) {
  Uri u;
  if (!Parse(text, &u)) return std::nullopt;
  return u;
}

bool Uri::Parse(std::string_view text, Uri* out) {
  // Surrounding blanks are forgiven; anything inside is judged below.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);

  size_t colon = text.find(':');
  // The npos and zero tests come first, so text[0] is read only when a character stands before the
  // colon.
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) return false;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = text[i];
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    scheme.push_back(Lower(c));
  }
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);

  size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);

  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);  // user information: never sent

  std::string_view host_part;
  std::string_view port_part;
  bool has_port = false;
  bool ip = false;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host_part = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port_part = after.substr(1);
      has_port = true;
    }
    // The loop below keeps out a scope id such as "%eth0", which the address parser alone could
    // accept. An empty "[]" passes the loop but fails in IsIpLiteral.
    std::string_view inner = host_part.substr(1, host_part.size() - 2);
    for (char c : inner)
      if (!IsHex(c) && c != ':' && c != '.') return false;
    if (!IsIpLiteral(inner)) return false;
    ip = true;
  } else {
    // The last colon splits off the port; earlier ones stay in host_part, where IsRegNameChar
    // refuses them. A bare "::1" is therefore rejected: IPv6 needs its brackets.
    size_t pc = authority.rfind(':');
    host_part = authority.substr(0, pc);
    if (pc != std::string_view::npos) {
      port_part = authority.substr(pc + 1);
      has_port = true;
    }
    for (char c : host_part)
      if (!IsRegNameChar(c)) return false;
    ip = IsIpLiteral(host_part);
  }
  if (host_part.empty()) return false;

  int port = DefaultPort(scheme);
  // A colon with nothing behind it keeps the scheme's default port. At most five digits means at
  // most 99999, which fits an int before the 65535 test.
  if (has_port && !port_part.empty()) {
    if (port_part.size() > 5) return false;
    int value = 0;
    for (char c : port_part)
      if (!IsDigit(c)) return false;
    auto r = std::from_chars(port_part.data(), port_part.data() + port_part.size(), value);
    if (r.ec != std::errc() || value > 65535) return false;
    port = value;
  }

  std::string host;
  host.reserve(host_part.size());
  for (char c : host_part) host.push_back(Lower(c));

  // The fragment is cut before encoding, because AppendEncoded would turn its '#' into "%23" and
  // keep it. A tail of "?q=1" then becomes "/?q=1", and an empty one "/".
  size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  std::string path;
  if (tail.empty() || tail.front() != '/') path.push_back('/');
  AppendEncoded(tail, &path);

  out->scheme_ = std::move(scheme);
  // Has to read host before the next statement moves it away.
  out->dns_safe_host_ = ip && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  out->host_ = std::move(host);
  out->port_ = port;
  out->host_is_ip_ = ip;
  out->path_and_query_ = std::move(path);
  return true;
}

std::string Uri::ToString() const {
  std::string s = scheme_ + "://" + host_;
  if (!IsDefaultPort()) s += ":" + std::to_string(port_);
  return s + path_and_query_;
}

std::string Uri::Origin() const { return scheme_ + "://" + host_ + ":" + std::to_string(port_); }

}  // namespace Core
