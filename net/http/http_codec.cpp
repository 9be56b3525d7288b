/*
 * Turns a request into HTTP/1.1 bytes and takes a response apart, keeping no state between calls.
 * On the way out, EncodeRequestHead picks the body framing from the body size, and WriteChunked
 * produces the matching chunks. On the way in, DecodeHead comes first; its headers tell whether
 * ParseContentLength measures the body or DecodeChunkSize and DecodeChunkEnd take turns over it.
 * The chunk decoders move the caller's position only on success, so a call that answered false can
 * be repeated from the same place with more bytes.
 */
#include "net/http/http_codec.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "foundation/errors.h"
#include "net/http/chunked_decoder.h"

namespace Core::http_codec {

namespace {

constexpr int kMaxErrorLine = 200;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

void AppendHeader(std::string* out, std::string_view name, std::string_view value) {
  out->append(name);
  out->append(": ");
  out->append(value);
  out->append("\r\n");
}

// Makes a peer's line fit for an error message: cut to 200 characters, with control bytes shown as
// '?' so it cannot split a log line.
std::string Printable(std::string_view line) {
  std::string s(line.substr(0, kMaxErrorLine));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F) c = '?';
  return s;
}

// For "HTTP/1.1 200 OK" the first space is at index 8, the rest is "200 OK" and the code is "200".
// A line without reason text works too, since substr then runs to the end. The status is written
// only after every check has passed.
void ParseStatusLine(std::string_view line, int* status) {
  auto fail = [&] { throw IOError("HTTP header ERROR:" + Printable(line)); };
  if (line.size() < 5 || !EqualsIgnoreCase(line.substr(0, 5), "HTTP/")) fail();
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) fail();
  std::string_view rest = line.substr(sp + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::string_view code = rest.substr(0, rest.find(' '));
  if (code.size() != 3) fail();
  int value = 0;
  auto r = std::from_chars(code.data(), code.data() + code.size(), value);
  // The end pointer catches a code such as "20x", where from_chars stops after 20 without an
  // error; the lower bound refuses "099".
  if (r.ec != std::errc() || r.ptr != code.data() + code.size() || value < 100) fail();
  *status = value;
}

}  // namespace

bool IsHeaderToken(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    // strchr also finds the terminating NUL of its list, so a zero byte has to be ruled out
    // separately.
    if (std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0) continue;
    return false;
  }
  return true;
}

std::string EncodeRequestHead(bool post, const Uri& uri, const HTTPHeaders& headers, bool utf8,
                              size_t body_size) {
  std::string head;
  head.reserve(512);
  head.append(post ? "POST " : "GET ");
  head.append(uri.PathAndQuery());
  head.append(" HTTP/1.1\r\n");
  auto add_default = [&](std::string_view name, std::string_view value) {
    if (!headers.Contains(name)) AppendHeader(&head, name, value);
  };
  int port = uri.Port();
  add_default("Host", port == 80 || port == 443 ? uri.Host() : uri.Host() + ":" + std::to_string(port));
  add_default("User-Agent", kUserAgent);
  add_default("Connection", "Keep-Alive, TE");
  add_default("Accept", "*/*");
  add_default("Accept-Encoding", "gzip, deflate, identity");
  add_default("Keep-Alive", "timeout=5");
  add_default("TE", "identity");
  add_default("Content-Type", utf8 ? "application/x-www-form-urlencoded;charset=utf-8"
                                   : "application/octet-stream");
  for (const auto& [name, value] : headers) {
    if (!IsHeaderToken(name) || HasLineBreak(value)) continue;
    AppendHeader(&head, name, value);
  }
  // The body must be sent the way this announces it: 4095 bytes get "Content-Length: 4095", while
  // 4096 get the chunked line and must go through WriteChunked.
  if (body_size == 0) {
    head.append("\r\n");
  } else if (body_size < static_cast<size_t>(kChunkedUploadFrom)) {
    head.append("Content-Length: ");
    head.append(std::to_string(body_size));
    head.append("\r\n\r\n");
  } else {
    head.append("Transfer-Encoding: Chunked\r\n\r\n");
  }
  return head;
}

void WriteChunked(const std::string& head, const uint8_t* body, size_t size,
                  const std::function<void(const uint8_t*, size_t, bool)>& send) {
  std::string buf;
  buf.reserve(std::max<size_t>(kChunkBufferSize, head.size()));
  buf.assign(head);
  size_t offset = 0;
  bool first = true;
  for (;;) {
    // Signed arithmetic, because a long head can exceed the buffer and make this negative. With a
    // 300-byte head and a 5000-byte body, the first buffer has 4096 - 300 - 64 = 3732 bytes of
    // room (size line "E94"), the second carries the remaining 1268 ("4F4"), and a third holds
    // just the closing zero chunk.
    long room = static_cast<long>(kChunkBufferSize) - static_cast<long>(buf.size()) - kChunkReserve;
    if (first && room <= 0) {
      // The head leaves no room for a body byte: it goes out alone.
      send(reinterpret_cast<const uint8_t*>(buf.data()), buf.size(), false);
      buf.clear();
      first = false;
      continue;
    }
    first = false;
    size_t chunk = std::min(size - offset, static_cast<size_t>(room));
    char hex[16];
    auto r = std::to_chars(hex, hex + sizeof(hex), chunk, 16);
    for (char* p = hex; p < r.ptr; ++p)
      if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
    buf.append(hex, r.ptr);
    buf.append("\r\n");
    buf.append(reinterpret_cast<const char*>(body + offset), chunk);
    buf.append("\r\n");
    // The zero-size chunk is what ends the body, so the loop runs once more after the last data
    // byte.
    if (chunk == 0) {
      send(reinterpret_cast<const uint8_t*>(buf.data()), buf.size(), true);
      return;
    }
    send(reinterpret_cast<const uint8_t*>(buf.data()), buf.size(), false);
    buf.clear();
    offset += chunk;
  }
}

bool DecodeHead(const uint8_t* buf, int len, int* status, HTTPHeaders* headers, int* head_end) {
  static constexpr uint8_t kEnd[] = {'\r', '\n', '\r', '\n'};
  if (len < 4) return false;
  const uint8_t* found = std::search(buf, buf + len, std::begin(kEnd), std::end(kEnd));
  if (found == buf + len) return false;
  int end = static_cast<int>(found - buf);  // index of the CR LF CR LF

  // Keeps the first CR LF of the end marker, so the last header line is terminated like the others
  // and the loop finds it.
  std::string_view text(reinterpret_cast<const char*>(buf), static_cast<size_t>(end) + 2);
  headers->Clear();
  bool first = true;
  size_t start = 0;
  std::optional<std::string_view> length;  // the first Content-Length, any case
  while (start < text.size()) {
    size_t eol = text.find("\r\n", start);
    if (eol == std::string_view::npos) break;
    std::string_view line = text.substr(start, eol - start);
    start = eol + 2;
    if (first) {
      ParseStatusLine(line, status);
      first = false;
      continue;
    }
    // The name ends at the first ": ", so a value that itself holds ": " keeps its header.
    size_t sep = line.find(": ");
    if (sep == std::string_view::npos) continue;
    std::string_view name = Trim(line.substr(0, sep));
    std::string_view value = Trim(line.substr(sep + 2));
    if (name.empty() || value.empty()) continue;
    // Two lengths that differ frame the body two ways; a peer or proxy may read the other one.
    if (EqualsIgnoreCase(name, "Content-Length")) {
      // The texts are compared, not the numbers: "5" twice passes, while "5" and "05" are refused.
      if (length && *length != value) throw IOError("HTTP header ERROR:conflicting Content-Length");
      length = value;
    }
    headers->Set(std::string(name), std::string(value));
  }
  *head_end = end + 4;
  return true;
}

bool DecodeChunkSize(const uint8_t* buf, int len, int* pos, int* size) {
  *size = -1;
  const int p = *pos;
  if (p < 0 || p > len) throw IOError("Chunk size: bad position");
  // With a fresh decoder for each call, a partial line is read again from *pos, which stays put
  // until the whole line is there.
  ChunkedDecoder decoder;
  const uint8_t* at = buf + p;
  if (decoder.DecodeSizeLine(&at, buf + len)) {
    *size = static_cast<int>(decoder.ChunkSize());
    *pos = static_cast<int>(at - buf);
    return true;
  }
  if (decoder.Failed()) throw IOError(decoder.error());
  return false;
}

bool DecodeChunkEnd(const uint8_t* buf, int len, int* pos) {
  int p = *pos;
  if (p < 0 || len - p < 2) return false;
  if (buf[p] != '\r' || buf[p + 1] != '\n') return false;
  *pos = p + 2;
  return true;
}

int ParseContentLength(std::string_view text) {
  text = Trim(text);
  // Ten characters are enough for 2147483647 and keep the sum well inside int64_t, so the range
  // check can wait until after the loop. Longer text is refused even when the excess is leading
  // zeros.
  if (text.empty() || text.size() > 10) return -1;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int>(value);
}

}  // namespace Core::http_codec
