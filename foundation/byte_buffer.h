// ByteBuffer: one growable byte array with one cursor (Position) for both writing and reading.
// Its layout is a file format (binary configuration tables, language texts), so every encoding
// here is byte-exact:
//   - numbers little-endian, floats IEEE 754 little-endian;
//   - lengths in a prefix code of 1, 2 or 4 big-endian bytes, the first byte telling the width
//     (0x80|v for 0..127, v+0x4000 for ..16383, v+0x20000000 for ..536870911);
//   - strings as a length prefix of UTF-16 units and the units (UTF-8 strings: bytes);
//   - cached strings as a tag (0 inline, 1 back-reference to the absolute offset of an earlier
//     inline copy's length prefix, as uint32);
//   - protocol-buffer base-128 varints.
//
// Failure: every read checks its whole width against the array before it takes anything and
// raises IOError("Data out of bounds") with Position unchanged (a length prefix cut after its
// first byte leaves Position one byte on). A Position outside the array, a stored length or a
// back-reference past the end never reads or writes outside it and never allocates from the
// stored number. A first prefix byte below 0x20 raises IOError("invalid number:<byte>");
// WriteLength outside 0..536870911 raises ArgumentError("WriteLength:invalid len:<v>") and writes
// nothing. A malformed varint reads as -1 with two error lines. Writes never fail for room.
//
// Ownership: the array is shared (a buffer made over bytes reads and writes the caller's array
// itself); growth replaces it with a new array, as a reallocation would.
// Thread-safety: one thread at a time; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/bit_set.h"
#include "foundation/bytes.h"

namespace Core {

class ByteBuffer {
 public:
  static constexpr int CAPACITY = 32;

  // A CAPACITY-byte array.
  ByteBuffer();
  // A capacity-byte array; a negative capacity raises IOError("<init>: invalid Capacity:<n>").
  explicit ByteBuffer(int capacity);
  // Reads and writes `bytes` itself; null raises IOError("<init>: null data").
  explicit ByteBuffer(SharedBytes bytes);

  const SharedBytes& Buffer() const { return buffer_; }
  // Replaces the array (Position is kept); null raises ArgumentError.
  void SetBuffer(SharedBytes bytes);

  int GetCapacity() const { return static_cast<int>(buffer_->size()); }
  // Grows the array to at least `size`, keeping the bytes before Position.
  void SetCapacity(int size);
  // Sets Position; below 0 or above the array length raises IOError("Seek:invalid offset:<n>").
  void Seek(int offset);
  // Position 0 and both string caches emptied; the array is kept.
  void Clear();
  // A copy of [0, Position).
  Bytes ToArray() const;

  static int ComputeRawVarint32Size(std::int32_t value);
  static int ComputeRawVarint64Size(std::int64_t value);

  // --- fixed width ---
  void WriteByte(int value);
  void WriteUByte(std::uint8_t value);
  void WriteSByte(std::int8_t value);
  std::uint8_t ReadByte();
  std::int8_t ReadSByte();
  void WriteBoolean(bool value);
  bool ReadBoolean();
  void WriteUShort(std::uint16_t value);
  void WriteShort(std::int16_t value);
  void WriteChar(char16_t value);
  std::uint32_t ReadUShort();
  std::int16_t ReadShort();
  char16_t ReadChar();
  void WriteUInt(std::uint32_t value);
  void WriteInt(std::int32_t value);
  std::uint32_t ReadUInt();
  std::int32_t ReadInt();
  void WriteULong(std::uint64_t value);
  void WriteLong(std::int64_t value);
  std::uint64_t ReadULong();
  std::int64_t ReadLong();
  void WriteFloat(float value);
  float ReadFloat();
  void WriteDouble(double value);
  double ReadDouble();

  // --- lengths and strings ---
  void WriteLength(int value);
  int ReadLength();
  // An absent string is written as length 0.
  void WriteString(const std::optional<std::string>& value);
  void WriteString(std::string_view value);
  void WriteString(const char* value) { WriteString(std::string_view(value ? value : "")); }
  void WriteString(const std::string& value) { WriteString(std::string_view(value)); }
  // Never absent: length 0 reads as "".
  std::string ReadString();
  void WriteUTF8String(const std::optional<std::string>& value);
  void WriteUTF8String(std::string_view value);
  void WriteUTF8String(const char* value) { WriteUTF8String(std::string_view(value ? value : "")); }
  void WriteUTF8String(const std::string& value) { WriteUTF8String(std::string_view(value)); }
  std::string ReadUTF8String();
  void WriteCachedString(const std::optional<std::string>& value);
  void WriteCachedString(std::string_view value);
  void WriteCachedString(const char* value) { WriteCachedString(std::string_view(value ? value : "")); }
  void WriteCachedString(const std::string& value) { WriteCachedString(std::string_view(value)); }
  // One shared string per distinct offset: re-reading a string gives the very same object.
  // Never null. An unknown tag logs "ReadCachedString::Unknown Type:<tag>" and gives "".
  std::shared_ptr<const std::string> ReadCachedString();
  // A text of '0' and '1' as a bit set ('1' is 1, anything else 0).
  void WriteBinaryString(std::string_view bits);
  // A bit set viewing this buffer's array at the stored bytes.
  BitSet ReadBinaryString();

  // --- varints ---
  void WriteRawVarint32(std::int32_t value);
  std::int32_t ReadRawVarint32();
  void WriteRawVarInt64(std::int64_t value);
  std::int64_t ReadRawVarint64();

  // --- raw bytes ---
  void WriteZero(int count);
  void Write(const Bytes& bytes);
  // bytes[pos, pos+len); a range outside `bytes` raises ArgumentError.
  void Write(const Bytes& bytes, int pos, int len);
  void Write(const std::uint8_t* data, std::size_t len);
  // Copies len bytes from Position into data[pos, pos+len) and advances; too few bytes left
  // raises IOError("Data out of bounds") and moves nothing; a range outside `data` raises
  // ArgumentError.
  void Read(Bytes& data, int pos, int len);

  // The cursor for both writing and reading; may be set to anything, every access checks it.
  int Position = 0;
  // Initial room of the two string caches.
  int CachedStringCapacity = 64;

 private:
  // Raises "Data out of bounds" unless [Position, Position + width) lies in the array.
  void Need(std::int64_t width) const {
    if (Position < 0 || width < 0 ||
        static_cast<std::int64_t>(Position) + width > static_cast<std::int64_t>(buffer_->size()))
      OutOfBounds();
  }
  // Grows so that `required` bytes fit (writes at a negative Position raise "Data out of bounds").
  void Ensure(std::int64_t writeWidth, std::int64_t required) {
    if (Position < 0) OutOfBounds();
    if (static_cast<std::int64_t>(Position) + writeWidth > static_cast<std::int64_t>(buffer_->size()))
      Grow(required);
  }
  void EnsureFixed(int width) { Ensure(width, static_cast<std::int64_t>(Position) + 32); }
  [[noreturn]] static void OutOfBounds();
  void Grow(std::int64_t size);
  template <typename U>
  void PutLE(U value, int width);
  template <typename U>
  U GetLE(int width);
  void WriteUnits(const std::u16string& units);
  std::string ReadUnits(int count);

  SharedBytes buffer_;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using WriterCache = std::unordered_map<std::string, int, TextHash, std::equal_to<>>;
  std::unique_ptr<WriterCache> stringToOffset_;  // made on first write
  std::unique_ptr<std::unordered_map<int, std::shared_ptr<const std::string>>> offsetToString_;
};

}  // namespace Core
