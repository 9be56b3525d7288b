/*
 * Keeps bytes in a vector whose size is the capacity, beside a logical length that never exceeds
 * it and a position that may. The integer writers build their bytes in a local array and hand them
 * to Write, so growth, gap filling and the length update happen there. The integer readers pull
 * single bytes through ReadByte, which reports the end instead of throwing, so they have no error
 * path for short data. Changing the length or position, or writing, first checks that the stream
 * is still open.
 */
#include "net/socket/csocket_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "foundation/errors.h"
#include "foundation/logger.h"

namespace Core {

namespace {
constexpr const char* kMalformedVarint = "InvalidProtocolBufferException.malformedVarint()";
}  // namespace

CSocketStream::CSocketStream() = default;

// The capacity only reserves room: the length stays 0, so a new stream of any capacity reads as
// empty.
CSocketStream::CSocketStream(std::int32_t capacity) {
  if (capacity < 0 || capacity > kMaxLength) throw ArgumentError("CSocketStream: invalid capacity");
  buffer_.resize(static_cast<std::size_t>(capacity));
}

CSocketStream::~CSocketStream() = default;

void CSocketStream::EnsureOpen() const {
  if (IsDisposed()) throw InvalidOperation("Cannot access a closed Stream.");
}

void CSocketStream::SetPosition(std::int64_t position) {
  EnsureOpen();
  if (position < 0 || position > kMaxLength) throw ArgumentError("CSocketStream: invalid position");
  position_ = position;
}

// SetPosition checks the target before storing it, so a rejected seek leaves the position
// unchanged. With length 10, an offset of -4 from End gives 6, while -11 gives -1 and throws.
std::int64_t CSocketStream::Seek(std::int64_t offset, platform::SeekOrigin origin) {
  EnsureOpen();
  std::int64_t base = 0;
  switch (origin) {
    case platform::SeekOrigin::Begin: base = 0; break;
    case platform::SeekOrigin::Current: base = position_; break;
    case platform::SeekOrigin::End: base = length_; break;
  }
  SetPosition(base + offset);
  return position_;
}

void CSocketStream::Grow(std::int64_t needed) {
  if (needed <= static_cast<std::int64_t>(buffer_.size())) return;
  // Doubling keeps a stream that is written byte by byte linear; a length set at once (a message
  // body) is allocated at its size.
  std::int64_t next = std::max<std::int64_t>(needed, 256);
  // From an empty buffer a need of 10 gives 256 bytes; from 256 a need of 257 gives 512.
  next = std::max<std::int64_t>(next, static_cast<std::int64_t>(buffer_.size()) * 2);
  // Write has already refused ends above kMaxLength, so this cap limits the doubling without going
  // below `needed`.
  next = std::min<std::int64_t>(next, kMaxLength);
  buffer_.resize(static_cast<std::size_t>(next));
}

// A capacity below the current one is accepted and ignored, so the stored bytes and the length are
// not touched.
void CSocketStream::SetCapacity(std::int32_t capacity) {
  EnsureOpen();
  if (capacity < 0 || capacity > kMaxLength) throw ArgumentError("CSocketStream: invalid capacity");
  if (capacity > Capacity()) buffer_.resize(static_cast<std::size_t>(capacity));
}

void CSocketStream::SetLength(std::int64_t length) {
  EnsureOpen();
  if (length < 0 || length > kMaxLength) throw ArgumentError("CSocketStream: invalid length");
  if (length > static_cast<std::int64_t>(buffer_.size())) {
    buffer_.resize(static_cast<std::size_t>(length));  // exact: a body length is set once
  }
  if (length > length_) {
    // Shortening the stream does not clear anything, so the bytes past the old length may be left
    // from an earlier, longer content and must not show up as data.
    std::memset(buffer_.data() + length_, 0, static_cast<std::size_t>(length - length_));
  }
  length_ = length;
  if (position_ > length_) position_ = length_;
}

// Bytes past the old length can still hold an earlier message, so the caller has to overwrite all
// of them before they are read.
void CSocketStream::SetLengthForReceive(std::int64_t length) {
  EnsureOpen();
  if (length < 0 || length > kMaxLength) throw ArgumentError("CSocketStream: invalid length");
  if (length > static_cast<std::int64_t>(buffer_.size())) buffer_.resize(static_cast<std::size_t>(length));
  length_ = length;
  if (position_ > length_) position_ = length_;
}

void CSocketStream::Write(std::span<const std::uint8_t> buffer, std::int32_t offset,
                          std::int32_t count) {
  // The sign tests come first because a negative value cast to size_t would become huge and could
  // wrap the sum.
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) >
                                     buffer.size()) {
    throw std::out_of_range("CSocketStream.Write: range outside the buffer");
  }
  EnsureOpen();
  // An empty write changes nothing: even with the position past the end it does not extend the
  // length.
  if (count == 0) return;
  const std::int64_t end = position_ + count;
  if (end > kMaxLength) throw ArgumentError("CSocketStream: stream too long");
  if (end > static_cast<std::int64_t>(buffer_.size())) Grow(end);
  // Fills the gap left by a position past the end: with length 4 and position 10, writing 2 bytes
  // clears bytes 4 to 9 and makes the length 12.
  if (position_ > length_) {
    std::memset(buffer_.data() + length_, 0, static_cast<std::size_t>(position_ - length_));
  }
  std::memcpy(buffer_.data() + position_, buffer.data() + offset, static_cast<std::size_t>(count));
  position_ = end;
  if (end > length_) length_ = end;
}

void CSocketStream::WriteByte(std::uint8_t value) {
  Write(std::span<const std::uint8_t>(&value, 1), 0, 1);
}

std::int32_t CSocketStream::ReadCore(std::uint8_t* dst, std::int32_t count) {
  EnsureOpen();
  // The difference is negative when the position is past the end, which the next test turns into 0
  // bytes read.
  const std::int64_t n = std::min<std::int64_t>(count, length_ - position_);
  if (n <= 0) return 0;
  std::memcpy(dst, buffer_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return static_cast<std::int32_t>(n);
}

int CSocketStream::ReadByte() {
  if (position_ >= length_) return -1;  // also after Dispose: length is 0
  return buffer_[static_cast<std::size_t>(position_++)];
}

void CSocketStream::MalformedVarint() {
  Logger::Assert(false, kMalformedVarint);
  Logger::LogError(kMalformedVarint);
}

// Each byte adds seven bits, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. At the end of
// the data every byte reads as 0xFF, so a truncated varint runs to the tenth byte and gives -1,
// the same result as a stored -1.
std::int32_t CSocketStream::ReadRawVarint32() {
  std::uint32_t tmp = ReadRawByte();
  if (tmp < 0x80) return static_cast<std::int32_t>(tmp);
  std::uint32_t result = tmp & 0x7F;
  for (int shift = 7; shift < 28; shift += 7) {
    tmp = ReadRawByte();
    if (tmp < 0x80) return static_cast<std::int32_t>(result | (tmp << shift));
    result |= (tmp & 0x7F) << shift;
  }
  tmp = ReadRawByte();
  result |= tmp << 28;  // the fifth byte keeps its low four bits
  if (tmp < 0x80) return static_cast<std::int32_t>(result);
  // A 64-bit varint's upper groups: skipped, up to five more bytes.
  for (int i = 0; i < 5; ++i) {
    // A negative number sign-extended to 64 bits takes ten bytes; its low 32 bits are already in
    // `result`, so the rest only has to be consumed to leave the position at the next field.
    if (ReadRawByte() < 0x80) return static_cast<std::int32_t>(result);
  }
  MalformedVarint();
  return -1;
}

// Shifts 0 to 63 allow ten bytes, and of the tenth only the lowest bit still fits in the result.
std::int64_t CSocketStream::ReadRawVarint64() {
  std::uint64_t result = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const std::uint64_t b = ReadRawByte();
    result |= (b & 0x7F) << shift;
    if ((b & 0x80) == 0) return static_cast<std::int64_t>(result);
  }
  MalformedVarint();
  return -1;
}

void CSocketStream::WriteRawVarint32(std::int32_t value) {
  std::uint8_t bytes[5];
  int n = 0;
  // Unsigned, so the shift brings in zeros and the loop ends for negative values too: -1 becomes
  // FF FF FF FF 0F, the full five bytes.
  auto v = static_cast<std::uint32_t>(value);
  while (v >= 0x80) {
    bytes[n++] = static_cast<std::uint8_t>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  bytes[n++] = static_cast<std::uint8_t>(v);
  Write(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(n)), 0, n);
}

void CSocketStream::WriteInt(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  Write(bytes, 0, 4);
}

// Missing bytes read as 0xFF, so an exhausted stream gives -1; callers that must tell this from a
// real -1 check Available() first.
std::int32_t CSocketStream::ReadInt() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | ReadRawByte();
  return static_cast<std::int32_t>(v);
}

void CSocketStream::WriteIntLE(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  Write(bytes, 0, 4);
}

std::int32_t CSocketStream::ReadIntLE() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(ReadRawByte()) << (8 * i);
  return static_cast<std::int32_t>(v);
}

void CSocketStream::Dispose(bool /*disposing*/) {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  // Pointers from GetBuffer() dangle afterwards.
  std::vector<std::uint8_t>().swap(buffer_);
  length_ = 0;
  position_ = 0;
}

}  // namespace Core
