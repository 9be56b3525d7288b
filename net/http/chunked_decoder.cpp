// The chunked body decoder's states: size line, its LF, data, the CR LF after the data, done.
#include "net/http/chunked_decoder.h"

#include <algorithm>
#include <limits>

#include "net/http/http_codec.h"

namespace Core {

namespace {

int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leaves room for the chunk's CR LF, so Remaining() of a full-size chunk (left_ + 2) is at most
// INT32_MAX.
constexpr std::int64_t kMaxChunk = std::numeric_limits<std::int32_t>::max() - 2;
constexpr std::int64_t kMaxBody = std::numeric_limits<std::int32_t>::max();

}  // namespace

// Returns false so that SizeByte can hand the result straight back; no path leaves State::Error
// afterwards.
bool ChunkedDecoder::Fail(const char* why, bool chunkEnd) {
  state_ = State::Error;
  badChunkEnd_ = chunkEnd;
  error_ = why;
  return false;
}

// Builds the size digit by digit and commits it only at the LF: "1A" gives 1, then 1 * 16 + 10 =
// 26, which becomes left_.
bool ChunkedDecoder::SizeByte(std::uint8_t b) {
  if (state_ == State::SizeLF) {
    if (b != '\n') return Fail("Chunk size: not hexadecimal");  // a CR inside the line
    // Without this check a bare CR LF would read as size 0 and end the body early.
    if (digits_ == 0) return Fail("Chunk size: empty line");
    if (announced_ + value_ > kMaxBody) return Fail("Chunked body too large");
    chunkSize_ = value_;
    announced_ += value_;
    left_ = value_;
    last_ = value_ == 0;
    // An empty chunk skips Data, where left_ 0 would hand out a run of no bytes.
    state_ = last_ ? State::DataCR : State::Data;
    digits_ = 0;
    value_ = 0;
    return true;
  }
  if (b == '\r') {
    state_ = State::SizeLF;
    return true;
  }
  const int h = HexDigit(b);
  if (h < 0) return Fail("Chunk size: not hexadecimal");
  // Leading zeros count too; they keep value_ at 0, so the size check below would never stop them.
  if (digits_ == http_codec::kMaxChunkSizeLine) return Fail("Chunk size: line too long");
  value_ = value_ * 16 + h;
  ++digits_;
  // Checked after each digit, so value_ cannot overflow 64 bits.
  if (value_ > kMaxChunk) return Fail("Chunk size: too large");
  return true;
}

bool ChunkedDecoder::DecodeSizeLine(const std::uint8_t** at, const std::uint8_t* end) {
  while (*at < end && (state_ == State::Size || state_ == State::SizeLF)) {
    // A rejected byte is not consumed: *at still points to it.
    if (!SizeByte(**at)) return false;
    ++*at;
  }
  return state_ != State::Size && state_ != State::SizeLF && state_ != State::Error;
}

ChunkedDecoder::Status ChunkedDecoder::Decode(const std::uint8_t** at, const std::uint8_t* end,
                                              const std::uint8_t** data, std::size_t* size) {
  for (;;) {
    switch (state_) {
      case State::Done:
        return Status::Done;
      case State::Error:
        return Status::Error;
      case State::Size:
      case State::SizeLF:
        if (!DecodeSizeLine(at, end)) return Failed() ? Status::Error : Status::NeedMore;
        break;
      case State::Data: {
        if (*at == end) return Status::NeedMore;
        // With left_ 10 and 4 bytes given, this hands out 4 and keeps 6 for the next call.
        const std::int64_t n = std::min<std::int64_t>(left_, end - *at);
        *data = *at;
        *size = static_cast<std::size_t>(n);
        *at += n;
        left_ -= n;
        if (left_ == 0) state_ = State::DataCR;
        return Status::Data;
      }
      case State::DataCR:
        if (*at == end) return Status::NeedMore;
        if (**at != '\r') return Fail("chunk not ended by CR LF", true), Status::Error;
        ++*at;
        state_ = State::DataLF;
        break;
      case State::DataLF:
        if (*at == end) return Status::NeedMore;
        if (**at != '\n') return Fail("chunk not ended by CR LF", true), Status::Error;
        ++*at;
        // last_ still describes the chunk just closed, since only a size line's LF changes it.
        state_ = last_ ? State::Done : State::Size;
        break;
    }
  }
}

// With 6 data bytes left the answer is 8; a failed decoder answers -1, as one expecting a size
// line does.
std::int64_t ChunkedDecoder::Remaining() const {
  switch (state_) {
    case State::Data: return left_ + 2;
    case State::DataCR: return 2;
    case State::DataLF: return 1;
    case State::Done: return 0;
    default: return -1;
  }
}

}  // namespace Core
