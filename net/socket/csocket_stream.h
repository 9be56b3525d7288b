// CSocketStream: the growable memory stream that carries every received message of a connection.
//
// It behaves like a seekable memory stream: Length() is the logical size, Capacity() the size of
// the backing buffer (GetBuffer() points at it, Capacity() bytes long), Position() may be set past
// Length(). SetLength grows the buffer when needed and zero-fills the bytes it adds (a receive,
// which overwrites them, uses SetLengthForReceive); growing never shrinks the capacity, so a
// connection's buffer is allocated once and reused.
//
// The protocol readers never fail: a read past the end yields the byte 0xFF (ReadByte gives -1),
// which the varint readers take as a continuation byte. A malformed varint (too many continuation
// bytes) logs "InvalidProtocolBufferException.malformedVarint()" as an assertion and as an error and
// answers -1.
//
// Failure: Read/Write arguments that leave the caller's buffer raise std::out_of_range before any
// byte moves (platform::Stream's rule); a negative or over-large length, position or capacity
// raises Core::ArgumentError; any operation that moves bytes after Dispose raises
// Core::InvalidOperation ("Cannot access a closed Stream."). Readers on a disposed stream see an
// empty stream.
//
// Thread-safety: none; one thread at a time (a connection hands it from its completion thread to
// its receive callback, which must take what it needs before it returns).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"

namespace Core {

class CSocketStream : public platform::Stream {
 public:
  // The largest length or capacity a stream accepts.
  static constexpr std::int32_t kMaxLength = 0x7FFFFFC7;

  CSocketStream();
  explicit CSocketStream(std::int32_t capacity);
  ~CSocketStream() override;

  using platform::Stream::Dispose;

  bool CanRead() const override { return !IsDisposed(); }
  bool CanSeek() const override { return !IsDisposed(); }
  bool CanWrite() const override { return !IsDisposed(); }
  std::int64_t Length() const override { return length_; }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;
  void Flush() override {}
  std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override;
  void SetLength(std::int64_t length) override;
  // SetLength for bytes a receive writes (or has written) straight into GetBuffer(): the bytes
  // it adds are left as they are in the buffer, not cleared. Same limits and errors.
  void SetLengthForReceive(std::int64_t length);
  void Write(std::span<const std::uint8_t> buffer, std::int32_t offset,
             std::int32_t count) override;

  std::int32_t Capacity() const { return static_cast<std::int32_t>(buffer_.size()); }
  // Grows the buffer to at least `capacity` bytes; never shrinks it.
  void SetCapacity(std::int32_t capacity);
  // The backing buffer, Capacity() bytes; valid until the capacity grows or the stream is disposed.
  std::uint8_t* GetBuffer() { return buffer_.data(); }
  const std::uint8_t* GetBuffer() const { return buffer_.data(); }

  // The byte at the position and the position moved on, or -1 at the end.
  int ReadByte();
  void WriteByte(std::uint8_t value);
  // Length() - Position() (negative when the position is past the end).
  std::int32_t Available() const { return static_cast<std::int32_t>(length_ - position_); }

  std::uint8_t ReadRawByte() { return static_cast<std::uint8_t>(ReadByte()); }
  std::int32_t ReadRawVarint32();
  std::int64_t ReadRawVarint64();
  // The value as unsigned 32 bits, 7 bits a byte, least significant group first.
  void WriteRawVarint32(std::int32_t value);
  void WriteInt(std::int32_t value);    // most significant byte first
  std::int32_t ReadInt();
  void WriteIntLE(std::int32_t value);  // least significant byte first
  std::int32_t ReadIntLE();

 protected:
  std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override;
  void Dispose(bool disposing) override;

 private:
  void EnsureOpen() const;
  void Grow(std::int64_t needed);
  static void MalformedVarint();

  std::vector<std::uint8_t> buffer_;  // size() is the capacity
  std::int64_t length_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace Core
