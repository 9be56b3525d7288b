// ChunkedDecoder: the incremental decoder of a chunked response body ("Transfer-Encoding:
// chunked"), fed whatever bytes have arrived, however they are cut. It keeps its place between
// calls (a size line, a chunk's data or the CR LF after it may end in a later receive), so the
// caller never keeps unread bytes for it.
//
// Wire form: a size line of 1 to kMaxChunkSizeLine hexadecimal digits and CR LF, the data, CR
// LF; the size-0 chunk ends the body right after its own CR LF (no extensions, no trailers: those
// are errors). Sizes above INT32_MAX - 2 and bodies above INT32_MAX bytes are errors. Nothing is
// allocated from a size the peer sent.
//
// Thread-safety: none; one decoder per response, used under its request's lock.
// Failure: Decode answers Error and error() names it; the decoder then stays in error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Core {

class ChunkedDecoder {
 public:
  enum class Status {
    NeedMore,  // every byte given was used; the body goes on
    Data,      // *data, *size: the next run of body bytes (inside the input); call again
    Done,      // the body ended; *at is just past it (what follows is not the body's)
    Error,     // malformed; see error() and badChunkEnd()
  };

  // Decodes from *at up to end and moves *at past what it used.
  Status Decode(const std::uint8_t** at, const std::uint8_t* end, const std::uint8_t** data, std::size_t* size);

  // Reads only a size line from *at: true once it is complete (*at past its CR LF), false when
  // more bytes are needed (all used) or on an error. For a decoder expecting a size line.
  bool DecodeSizeLine(const std::uint8_t** at, const std::uint8_t* end);

  // The data bytes announced by the size lines read so far.
  std::int64_t Announced() const { return announced_; }
  // The size of the last size line read; -1 before the first.
  std::int64_t ChunkSize() const { return chunkSize_; }
  // Whether the size-0 chunk has been read.
  bool LastChunk() const { return last_; }
  // Bytes still expected of the current chunk with its CR LF; -1 while a size line is expected,
  // 0 once the body ended.
  std::int64_t Remaining() const;
  bool Failed() const { return state_ == State::Error; }
  // The chunk's data was not followed by CR LF (the other errors are size-line errors).
  bool BadChunkEnd() const { return badChunkEnd_; }
  const std::string& error() const { return error_; }

 private:
  enum class State { Size, SizeLF, Data, DataCR, DataLF, Done, Error };
  bool SizeByte(std::uint8_t b);  // false on an error
  bool Fail(const char* why, bool chunkEnd = false);

  State state_ = State::Size;
  int digits_ = 0;            // of the size line being read
  std::int64_t value_ = 0;    // of the size line being read
  std::int64_t left_ = 0;     // data bytes left of the current chunk
  std::int64_t chunkSize_ = -1;
  std::int64_t announced_ = 0;
  bool last_ = false;
  bool badChunkEnd_ = false;
  std::string error_;
};

}  // namespace Core
