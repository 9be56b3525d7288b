// The HTTP/1.1 wire format of the client, over plain byte ranges: the request head writer, the
// chunked upload framer and the incremental decoders of a response head, a chunk-size line and
// the CR LF after a chunk. HTTPProcesser applies them to a request and its connection's stream.
//
// The decoders answer false for "need more bytes" and never read outside [0, len). Bad input
// raises Core::IOError with a short description; nothing is allocated from a count the peer sent.
// Thread-safety: stateless functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/http/http_headers.h"
#include "net/http/uri.h"

namespace Core::http_codec {

inline constexpr int kChunkedUploadFrom = 4096;  // bodies of this size or more go out chunked
inline constexpr int kChunkBufferSize = 4096;
inline constexpr int kChunkReserve = 64;         // room kept in each upload buffer for framing
inline constexpr int kMaxChunkSizeLine = 16;     // "7FFFFFFD" with room for leading zeros

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 AppleWebKit/535.19 (KHTML, like Gecko) Chrome/18.0.1025.133 Mobile Safari/535.19";

// The request line, the default headers that `headers` does not name exactly, the caller's
// headers in order, the body framing line for `body_size` and the blank line. Caller headers
// whose name is not a token or whose value holds CR, LF or NUL are left out (they are refused
// when set; this is the last line of defence).
std::string EncodeRequestHead(bool post, const Uri& uri, const HTTPHeaders& headers, bool utf8,
                              size_t body_size);

// Writes head + body as chunks through buffers of kChunkBufferSize bytes; `send` gets each
// buffer and whether it is the last one (flush).
void WriteChunked(const std::string& head, const uint8_t* body, size_t size,
                  const std::function<void(const uint8_t*, size_t, bool)>& send);

// True when the name may be sent as a header name (an RFC 9110 token).
bool IsHeaderToken(std::string_view name);

// Looks for CR LF CR LF in buf[0, len). Found: fills status and headers (cleared first), sets
// *head_end to the index just past it and answers true. The first line must begin with "HTTP/"
// (any case) and carry a numeric status, else IOError("HTTP header ERROR:" + line); two
// Content-Length headers (any case) with different values raise IOError as well.
bool DecodeHead(const uint8_t* buf, int len, int* status, HTTPHeaders* headers, int* head_end);

// A chunk-size line from *pos, read by a ChunkedDecoder: hexadecimal digits then CR LF. Found:
// *size, *pos past the CR LF, true. Not yet complete: *size = -1, false. Non-hex text, a size
// above INT32_MAX - 2 or a line longer than kMaxChunkSizeLine raises IOError.
bool DecodeChunkSize(const uint8_t* buf, int len, int* pos, int* size);

// The CR LF after a chunk's data: true and *pos past it; false when fewer than 2 bytes remain or
// they are not CR LF.
bool DecodeChunkEnd(const uint8_t* buf, int len, int* pos);

// A Content-Length value: decimal digits only, 0 to INT32_MAX; -1 for anything else.
int ParseContentLength(std::string_view text);

}  // namespace Core::http_codec
