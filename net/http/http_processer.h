// HTTPProcesser: the wire codec applied to a request and its connection's receive stream.
//
//   SendEncodedRequest  writes the head and the body (Content-Length below 4096 bytes, chunked
//                       from 4096) to the request's connection; nothing without a connection.
//   TryDecodeHeaders    the response head at the start of the stream: true with StatusCode and
//                       ResponseHeaders set and the position just past the blank line; false
//                       ("need more") with the position at the stream's length. A first line that
//                       is not "HTTP/..." with a status raises Core::IOError("HTTP header ERROR:"...).
//   TryDecodeChunkedSize a chunk-size line at the position (IOError when malformed or too large).
//   TryDecodeChunkedEnd  the CR LF after a chunk's data.
//
// Thread-safety: stateless; the request's lock is held by the caller.
#pragma once

#include <cstdint>

namespace Core {

class HTTPRequest;
class CSocketStream;

class HTTPProcesser {
 public:
  HTTPProcesser() = delete;

  static constexpr std::uint8_t EOL[2] = {13, 10};

  static void SendEncodedRequest(HTTPRequest& req);
  static bool TryDecodeHeaders(HTTPRequest& req, CSocketStream& stream);
  static bool TryDecodeChunkedSize(CSocketStream& stream, int& size);
  static bool TryDecodeChunkedEnd(CSocketStream& stream);
};

}  // namespace Core
