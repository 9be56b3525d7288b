/*
 * Joins the coding rules of http_codec to a request's fields and a connection's stream. The chunk
 * decoders work on a local position and store it on success alone, so after a false answer the
 * same bytes can be decoded again once more have arrived.
 */
#include "net/http/http_processer.h"

#include <span>
#include <string>

#include "net/http/csocket_http.h"
#include "net/http/http_codec.h"
#include "net/http/http_request.h"
#include "net/socket/csocket_stream.h"

namespace Core {

void HTTPProcesser::SendEncodedRequest(HTTPRequest& req) {
  // The local pointer keeps the connection alive through all the sends, even if an error during
  // one of them makes the request give up its socket_.
  std::shared_ptr<CSocketHTTP> socket = req.socket_;
  if (!socket) return;
  const auto& body = req.submitData_;
  std::string head = http_codec::EncodeRequestHead(req.method_ == HTTPRequestMethod::POST, req.uri_,
                                                   req.RequestHeaders(), req.submitDataIsUTF8_, body.size());
  auto bytes = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  if (body.empty()) {
    // The last argument is the flush flag: a head without a body must go out at once.
    socket->Send(bytes(head), 0, static_cast<int>(head.size()), true);
  } else if (body.size() < static_cast<size_t>(http_codec::kChunkedUploadFrom)) {
    // Not flushed here, since the body follows directly and its send carries the flush for both.
    socket->Send(bytes(head), 0, static_cast<int>(head.size()), false);
    socket->Send(std::span<const std::uint8_t>(body), 0, static_cast<int>(body.size()), true);
  } else {
    http_codec::WriteChunked(head, body.data(), body.size(), [&](const std::uint8_t* p, size_t n, bool flush) {
      socket->Send(std::span<const std::uint8_t>(p, n), 0, static_cast<int>(n), flush);
    });
  }
}

bool HTTPProcesser::TryDecodeHeaders(HTTPRequest& req, CSocketStream& stream) {
  // The dictionary is made once and kept, so a repeated decode, after more bytes or after an
  // interim answer, fills the same object.
  if (!req.responseHeaders_) req.responseHeaders_ = std::make_unique<HTTPHeaders>(32);
  const int len = static_cast<int>(stream.Length());
  int status = -1;
  int end = 0;
  if (!http_codec::DecodeHead(stream.GetBuffer(), len, &status, req.responseHeaders_.get(), &end)) {
    stream.SetPosition(len);
    return false;
  }
  req.statusCode_ = status;
  stream.SetPosition(end);
  return true;
}

bool HTTPProcesser::TryDecodeChunkedSize(CSocketStream& stream, int& size) {
  int pos = static_cast<int>(stream.Position());
  if (!http_codec::DecodeChunkSize(stream.GetBuffer(), static_cast<int>(stream.Length()), &pos, &size)) return false;
  stream.SetPosition(pos);
  return true;
}

bool HTTPProcesser::TryDecodeChunkedEnd(CSocketStream& stream) {
  int pos = static_cast<int>(stream.Position());
  if (!http_codec::DecodeChunkEnd(stream.GetBuffer(), static_cast<int>(stream.Length()), &pos)) return false;
  stream.SetPosition(pos);
  return true;
}

}  // namespace Core
