/*
 * Encodes and decodes numbers, lengths, strings and varints at one cursor, Position, in a shared
 * byte array. Writers first secure room through Ensure or EnsureFixed, which call Grow when the
 * array is too short, and readers first pass Need; the cursor moves past the data afterwards.
 * Pointers to the cursor's place are taken only after that step, because Grow replaces the array.
 * Cached strings add two maps keyed to absolute offsets, text to offset for writing and offset to
 * text for reading, both made on first use and emptied by Clear.
 */
#include "foundation/byte_buffer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/utf16.h"
#include "foundation/varint.h"

namespace Core {
namespace {

// The largest length the four-byte form can carry: adding 0x20000000 gives 0x3FFFFFFF, whose first
// byte 0x3F still stays below the 0x40 that marks the two-byte form.
constexpr int kMaxLength = 0x1FFFFFFF;

// Guards the caller's array in Write and Read, not the buffer's own. The sum is made in 64 bits so
// that a large pos plus len cannot wrap and pass.
void CheckRange(const Bytes& bytes, int pos, int len) {
  if (pos < 0 || len < 0 || static_cast<std::int64_t>(pos) + len > static_cast<std::int64_t>(bytes.size()))
    throw ArgumentError("ByteBuffer: range outside the array (pos:" + std::to_string(pos) +
                        " len:" + std::to_string(len) + ")");
}

// One object, built on the first call, serves as the answer for inline empty strings and unknown
// tags, so ReadCachedString need not return null.
std::shared_ptr<const std::string> EmptyText() {
  static const auto kEmpty = std::make_shared<const std::string>();
  return kEmpty;
}

}  // namespace

ByteBuffer::ByteBuffer() : buffer_(MakeBytes(Bytes(CAPACITY, 0))) {}

ByteBuffer::ByteBuffer(int capacity) {
  if (capacity < 0) throw IOError("<init>: invalid Capacity:" + std::to_string(capacity));
  buffer_ = MakeBytes(Bytes(static_cast<std::size_t>(capacity), 0));
}

ByteBuffer::ByteBuffer(SharedBytes bytes) : buffer_(std::move(bytes)) {
  if (!buffer_) throw IOError("<init>: null data");
}

void ByteBuffer::SetBuffer(SharedBytes bytes) {
  if (!bytes) throw ArgumentError("ByteBuffer: null buffer");
  buffer_ = std::move(bytes);
}

// A size at or below the present length, negative ones included, changes nothing; the array is not
// shrunk here.
void ByteBuffer::SetCapacity(int size) {
  if (static_cast<std::int64_t>(buffer_->size()) < size) Grow(size);
}

void ByteBuffer::Seek(int offset) {
  // An offset equal to the array length is accepted: it is the end position, where the next write
  // grows the array.
  if (offset < 0 || static_cast<std::size_t>(offset) > buffer_->size())
    throw IOError("Seek:invalid offset:" + std::to_string(offset));
  Position = offset;
}

// The caches have to go together with the position. Their offsets name strings that new writes
// will cover, and a kept entry would produce back-references into overwritten bytes.
void ByteBuffer::Clear() {
  Position = 0;
  if (stringToOffset_) stringToOffset_->clear();
  if (offsetToString_) offsetToString_->clear();
}

Bytes ByteBuffer::ToArray() const {
  // Position is public and may hold anything, so it is clamped: a negative value copies nothing
  // and one past the end copies the whole array.
  const std::size_t end = std::min(static_cast<std::size_t>(std::max(Position, 0)), buffer_->size());
  return Bytes(buffer_->begin(), buffer_->begin() + static_cast<std::ptrdiff_t>(end));
}

// Each test asks whether all bits above 7, 14, 21 or 28 are clear. 300 needs nine bits, fails the
// first test, passes the second and takes 2 bytes; a negative value has its top bit set and takes
// 5.
int ByteBuffer::ComputeRawVarint32Size(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  if ((v & (0xFFFFFFFFu << 7)) == 0) return 1;
  if ((v & (0xFFFFFFFFu << 14)) == 0) return 2;
  if ((v & (0xFFFFFFFFu << 21)) == 0) return 3;
  if ((v & (0xFFFFFFFFu << 28)) == 0) return 4;
  return 5;
}

int ByteBuffer::ComputeRawVarint64Size(std::int64_t value) {
  const auto v = static_cast<std::uint64_t>(value);
  // Stops at n = 9, a shift of 63, since shifting a 64-bit value by 70 would be undefined. Only
  // values with the top bit set, the negative ones, fall through to 10.
  for (int n = 1; n < 10; ++n) {
    if ((v & (~std::uint64_t{0} << (7 * n))) == 0) return n;
  }
  return 10;
}

// --- bounds and growth ---

void ByteBuffer::OutOfBounds() { throw IOError("Data out of bounds"); }

void ByteBuffer::Grow(std::int64_t size) {
  if (size > INT_MAX) throw IOError("ByteBuffer: size limit exceeded");
  // Doubling plus one lets an empty array grow too (0, 1, 3, 7). A byte written at the end of a
  // full 32-byte array asks for 64 and gets 65.
  std::int64_t length = static_cast<std::int64_t>(buffer_->size());
  while (length < size) length = 2 * length + 1;
  // Positions are ints, so the length stops at INT_MAX; size was checked against that limit above,
  // so the capped length still covers it.
  length = std::min<std::int64_t>(length, INT_MAX);
  auto grown = MakeBytes(Bytes(static_cast<std::size_t>(length), 0));
  // Only the valid bytes before Position move; a Position past the old end copies the old array.
  const std::size_t keep = std::min(static_cast<std::size_t>(std::max(Position, 0)), buffer_->size());
  if (keep > 0) std::memcpy(grown->data(), buffer_->data(), keep);
  // Other holders of the old array, such as a BitSet from ReadBinaryString, keep it and do not see
  // what is written here afterwards.
  buffer_ = std::move(grown);
}

// The width must equal sizeof(U): on little-endian machines the copy goes by the type, while the
// room check and the cursor go by width.
template <typename U>
void ByteBuffer::PutLE(U value, int width) {
  // When the value does not fit, EnsureFixed grows to at least Position + 32 rather than by the
  // few bytes needed, so following small writes find room.
  EnsureFixed(width);
  std::uint8_t* p = buffer_->data() + Position;
  if constexpr (std::endian::native == std::endian::little) {
    // Position need not be aligned for U, so the bytes are copied instead of stored through a cast
    // pointer.
    std::memcpy(p, &value, sizeof(U));
  } else {
    for (int i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
  Position += width;
}

template <typename U>
U ByteBuffer::GetLE(int width) {
  // Runs before the pointer is formed and the cursor moves, so a failed read leaves Position where
  // it was.
  Need(width);
  const std::uint8_t* p = buffer_->data() + Position;
  U v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof(U));
  } else {
    std::uint64_t w = 0;
    for (int i = 0; i < width; ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    v = static_cast<U>(w);
  }
  Position += width;
  return v;
}

// --- fixed width ---

void ByteBuffer::WriteByte(int value) { PutLE(static_cast<std::uint8_t>(value), 1); }
void ByteBuffer::WriteUByte(std::uint8_t value) { PutLE(value, 1); }
void ByteBuffer::WriteSByte(std::int8_t value) { PutLE(static_cast<std::uint8_t>(value), 1); }
std::uint8_t ByteBuffer::ReadByte() { return GetLE<std::uint8_t>(1); }
// The signed reads fetch the unsigned pattern and then convert it: byte FF reads as -1 here and as
// 255 in ReadByte.
std::int8_t ByteBuffer::ReadSByte() { return static_cast<std::int8_t>(GetLE<std::uint8_t>(1)); }
void ByteBuffer::WriteBoolean(bool value) { PutLE(static_cast<std::uint8_t>(value ? 1 : 0), 1); }
// Any nonzero byte counts as true, although WriteBoolean stores only 0 or 1.
bool ByteBuffer::ReadBoolean() { return GetLE<std::uint8_t>(1) != 0; }
void ByteBuffer::WriteUShort(std::uint16_t value) { PutLE(value, 2); }
void ByteBuffer::WriteShort(std::int16_t value) { PutLE(static_cast<std::uint16_t>(value), 2); }
void ByteBuffer::WriteChar(char16_t value) { PutLE(static_cast<std::uint16_t>(value), 2); }
// The result is widened, not sign-extended: FF FF gives 65535 here and -1 from ReadShort.
std::uint32_t ByteBuffer::ReadUShort() { return GetLE<std::uint16_t>(2); }
std::int16_t ByteBuffer::ReadShort() { return static_cast<std::int16_t>(GetLE<std::uint16_t>(2)); }
char16_t ByteBuffer::ReadChar() { return static_cast<char16_t>(GetLE<std::uint16_t>(2)); }
void ByteBuffer::WriteUInt(std::uint32_t value) { PutLE(value, 4); }
void ByteBuffer::WriteInt(std::int32_t value) { PutLE(static_cast<std::uint32_t>(value), 4); }
std::uint32_t ByteBuffer::ReadUInt() { return GetLE<std::uint32_t>(4); }
std::int32_t ByteBuffer::ReadInt() { return static_cast<std::int32_t>(GetLE<std::uint32_t>(4)); }
void ByteBuffer::WriteULong(std::uint64_t value) { PutLE(value, 8); }
void ByteBuffer::WriteLong(std::int64_t value) { PutLE(static_cast<std::uint64_t>(value), 8); }
std::uint64_t ByteBuffer::ReadULong() { return GetLE<std::uint64_t>(8); }
std::int64_t ByteBuffer::ReadLong() { return static_cast<std::int64_t>(GetLE<std::uint64_t>(8)); }

void ByteBuffer::WriteFloat(float value) {
  std::uint32_t bits;
  // Copies the bit pattern, with no numeric conversion, so negative zero keeps its sign. 1.0f is
  // 0x3F800000 and is stored as 00 00 80 3F.
  std::memcpy(&bits, &value, sizeof(bits));
  PutLE(bits, 4);
}
float ByteBuffer::ReadFloat() {
  const std::uint32_t bits = GetLE<std::uint32_t>(4);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}
void ByteBuffer::WriteDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutLE(bits, 8);
}
double ByteBuffer::ReadDouble() {
  const std::uint64_t bits = GetLE<std::uint64_t>(8);
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// --- lengths ---

void ByteBuffer::WriteLength(int value) {
  if (value < 0 || value > kMaxLength) throw ArgumentError("WriteLength:invalid len:" + std::to_string(value));
  const auto v = static_cast<std::uint32_t>(value);
  // The first bytes of the three forms do not overlap: 0x80 to 0xFF, 0x40 to 0x7F and 0x20 to
  // 0x3F, which is how ReadLength tells them apart. 5 becomes 85; 300 (0x12C) becomes 41 2C; 20000
  // (0x4E20) becomes 20 00 4E 20.
  if (v < 0x80) {
    EnsureFixed(1);
    (*buffer_)[static_cast<std::size_t>(Position++)] = static_cast<std::uint8_t>(0x80 | v);
  } else if (v < 0x4000) {
    EnsureFixed(2);
    const std::uint32_t w = v + 0x4000;
    std::uint8_t* p = buffer_->data() + Position;
    p[0] = static_cast<std::uint8_t>(w >> 8);
    p[1] = static_cast<std::uint8_t>(w);
    Position += 2;
  } else {
    EnsureFixed(4);
    const std::uint32_t w = v + 0x20000000;
    std::uint8_t* p = buffer_->data() + Position;
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
    Position += 4;
  }
}

int ByteBuffer::ReadLength() {
  Need(1);
  const std::uint8_t b0 = (*buffer_)[static_cast<std::size_t>(Position)];
  // The tests must run from the highest mark down, since a byte of 0x80 or more would also satisfy
  // the two below.
  if (b0 >= 0x80) {
    ++Position;
    return b0 & 0x7F;
  }
  if (b0 >= 0x40) {
    ++Position;
    Need(1);
    const std::uint8_t b1 = (*buffer_)[static_cast<std::size_t>(Position++)];
    // Removes the mark added by WriteLength: 41 2C is 0x412C, less 0x4000 leaves 300.
    return static_cast<int>(((static_cast<std::uint32_t>(b0) << 8) | b1) - 0x4000);
  }
  if (b0 >= 0x20) {
    ++Position;
    Need(3);
    const std::uint8_t* p = buffer_->data() + Position;
    Position += 3;
    const std::uint32_t w = (static_cast<std::uint32_t>(b0) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
                            (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    return static_cast<int>(w - 0x20000000);
  }
  // The cursor passes the rejected byte before the error is raised.
  ++Position;
  throw IOError("invalid number:" + std::to_string(b0));
}

// --- strings ---

void ByteBuffer::WriteUnits(const std::u16string& units) {
  const std::int64_t bytes = 2 * static_cast<std::int64_t>(units.size());
  // Asks for exactly the text's size. The sum is in 64 bits, so a text that would pass INT_MAX
  // reaches Grow as a large number and is refused there.
  Ensure(bytes, static_cast<std::int64_t>(Position) + bytes);
  std::uint8_t* p = buffer_->data() + Position;
  for (std::size_t i = 0; i < units.size(); ++i) {
    p[2 * i] = static_cast<std::uint8_t>(units[i]);
    p[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  Position += static_cast<int>(bytes);
}

std::string ByteBuffer::ReadUnits(int count) {
  const std::int64_t bytes = 2 * static_cast<std::int64_t>(count);
  // Comes before the string is made, so an oversized stored count raises an error instead of
  // allocating memory.
  Need(bytes);
  std::u16string units(static_cast<std::size_t>(count), u'\0');
  const std::uint8_t* p = buffer_->data() + Position;
  for (int i = 0; i < count; ++i) units[static_cast<std::size_t>(i)] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  Position += static_cast<int>(bytes);
  return Utf16ToUtf8(units);
}

// Absent and empty texts both become the single byte 80, so a reader gets "" for either.
void ByteBuffer::WriteString(const std::optional<std::string>& value) {
  if (!value) {
    WriteLength(0);
    return;
  }
  WriteString(std::string_view(*value));
}

void ByteBuffer::WriteString(std::string_view value) {
  const std::u16string units = Utf8ToUtf16(value);
  // Tested before the cast to int, which could turn a huge size into a small valid length. The
  // length counts UTF-16 units: "é" is two bytes of UTF-8 but one unit, stored as 81 E9 00.
  if (units.size() > static_cast<std::size_t>(kMaxLength))
    throw ArgumentError("WriteLength:invalid len:" + std::to_string(units.size()));
  WriteLength(static_cast<int>(units.size()));
  WriteUnits(units);
}

std::string ByteBuffer::ReadString() {
  const int n = ReadLength();
  return ReadUnits(n);
}

void ByteBuffer::WriteUTF8String(const std::optional<std::string>& value) {
  WriteUTF8String(value ? std::string_view(*value) : std::string_view());
}

// The prefix counts bytes here and the text is stored unconverted: "é" becomes 82 C3 A9.
void ByteBuffer::WriteUTF8String(std::string_view value) {
  if (value.size() > static_cast<std::size_t>(kMaxLength))
    throw ArgumentError("WriteLength:invalid len:" + std::to_string(value.size()));
  WriteLength(static_cast<int>(value.size()));
  Write(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
}

std::string ByteBuffer::ReadUTF8String() {
  const int n = ReadLength();
  Need(n);
  std::string out(reinterpret_cast<const char*>(buffer_->data() + Position), static_cast<std::size_t>(n));
  Position += n;
  return out;
}

void ByteBuffer::WriteCachedString(const std::optional<std::string>& value) {
  WriteCachedString(value ? std::string_view(*value) : std::string_view());
}

void ByteBuffer::WriteCachedString(std::string_view value) {
  // Empty text is not cached: tag and length take two bytes (00 80), fewer than the five of a
  // back-reference.
  if (value.empty()) {
    WriteByte(0);
    WriteLength(0);
    return;
  }
  if (!stringToOffset_) {
    stringToOffset_ = std::make_unique<WriterCache>();
    stringToOffset_->reserve(static_cast<std::size_t>(std::max(CachedStringCapacity, 0)));
  }
  auto it = stringToOffset_->find(value);
  if (it != stringToOffset_->end()) {
    WriteByte(1);
    WriteUInt(static_cast<std::uint32_t>(it->second));
    return;
  }
  WriteByte(0);
  // Taken after the tag, so it names the length prefix, where ReadCachedString starts decoding. At
  // position 0, "ab" is written as 00 82 61 00 62 00 with offset 1; a second "ab" is then 01 01 00
  // 00 00.
  const int offset = Position;
  WriteString(value);
  // Recorded only once the text is written, so a failed write leaves no entry pointing at missing
  // text.
  stringToOffset_->emplace(std::string(value), offset);
}

std::shared_ptr<const std::string> ByteBuffer::ReadCachedString() {
  const std::uint8_t tag = ReadByte();
  if (tag == 1) {
    const std::uint32_t offset = ReadUInt();
    // The INT_MAX test keeps the cast below from giving a negative key; the size test refuses a
    // target outside the array.
    if (offset > static_cast<std::uint32_t>(INT_MAX) || offset >= buffer_->size()) OutOfBounds();
    const int key = static_cast<int>(offset);
    // A miss is normal when reading started past the inline copy, for instance after Seek; the
    // text is then decoded from its offset and cached.
    if (offsetToString_) {
      auto it = offsetToString_->find(key);
      if (it != offsetToString_->end()) return it->second;
    }
    const int back = Position;
    std::shared_ptr<const std::string> text;
    Position = key;
    try {
      text = std::make_shared<const std::string>(ReadString());
    } catch (...) {
      Position = back;  // a bad reference leaves the cursor after it, not at the target
      throw;
    }
    Position = back;
    if (!offsetToString_) {
      offsetToString_ = std::make_unique<std::unordered_map<int, std::shared_ptr<const std::string>>>();
      offsetToString_->reserve(static_cast<std::size_t>(std::max(CachedStringCapacity, 0)));
    }
    offsetToString_->emplace(key, text);
    return text;
  }
  if (tag == 0) {
    // The same offset the writer recorded, so inline copies and back-references share one key and
    // give the same object.
    const int at = Position;
    if (offsetToString_) {
      auto it = offsetToString_->find(at);
      if (it != offsetToString_->end()) {
        // This text was decoded earlier, so its units are only checked for presence and skipped.
        const int n = ReadLength();
        Need(2 * static_cast<std::int64_t>(n));
        Position += 2 * n;
        return it->second;
      }
    }
    std::string s = ReadString();
    if (s.empty()) return EmptyText();
    auto text = std::make_shared<const std::string>(std::move(s));
    if (!offsetToString_) {
      offsetToString_ = std::make_unique<std::unordered_map<int, std::shared_ptr<const std::string>>>();
      offsetToString_->reserve(static_cast<std::size_t>(std::max(CachedStringCapacity, 0)));
    }
    offsetToString_->emplace(at, text);
    return text;
  }
  // Only the tag byte has been consumed at this point; the cursor stays right after it.
  Logger::LogError("ReadCachedString::Unknown Type:" + std::to_string(tag));
  return EmptyText();
}

void ByteBuffer::WriteBinaryString(std::string_view bits) {
  const std::u16string units = Utf8ToUtf16(bits);
  if (units.size() > static_cast<std::size_t>(INT_MAX) - 8) throw ArgumentError("WriteBinaryString: text too long");
  const int count = static_cast<int>(units.size());
  // One byte more than count / 8, as in BitSet's own constructors. "101" is stored as 03 00 00 00
  // 81 05: the count, the length 1, then bits 0 and 2.
  const int n = (count >> 3) + 1;
  WriteUInt(static_cast<std::uint32_t>(count));
  WriteLength(n);
  Ensure(n, static_cast<std::int64_t>(Position) + n);
  std::uint8_t* p = buffer_->data() + Position;
  // The array may hold older bytes past the cursor, after Clear or Seek for example, and the loop
  // only sets bits, so the stretch must start at zero.
  std::memset(p, 0, static_cast<std::size_t>(n));
  for (int i = 0; i < count; ++i) {
    if (units[static_cast<std::size_t>(i)] == u'1') p[i >> 3] = static_cast<std::uint8_t>(p[i >> 3] | (1u << (i & 7)));
  }
  Position += n;
}

BitSet ByteBuffer::ReadBinaryString() {
  const std::uint32_t count = ReadUInt();
  const int n = ReadLength();
  Need(n);
  const int bitCount = count > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
  // The result shares this array, so Set on it changes the buffer's bytes. BitCount is the larger
  // of 8 x n and the stored count: "101" comes back with 8.
  BitSet bits(buffer_, Position, n, bitCount);
  Position += n;
  return bits;
}

// --- varints ---

void ByteBuffer::WriteRawVarint32(std::int32_t value) {
  // The width is known only after encoding, so the bytes are built aside and then exactly that
  // many are given room. 300 becomes AC 02.
  std::uint8_t tmp[kMaxVarint32Bytes];
  const int n = EncodeVarint32(static_cast<std::uint32_t>(value), tmp);
  EnsureFixed(n);
  std::memcpy(buffer_->data() + Position, tmp, static_cast<std::size_t>(n));
  Position += n;
}

void ByteBuffer::WriteRawVarInt64(std::int64_t value) {
  std::uint8_t tmp[kMaxVarint64Bytes];
  const int n = EncodeVarint64(static_cast<std::uint64_t>(value), tmp);
  EnsureFixed(n);
  std::memcpy(buffer_->data() + Position, tmp, static_cast<std::size_t>(n));
  Position += n;
}

std::int32_t ByteBuffer::ReadRawVarint32() {
  // A zero width still rejects a Position outside the array; without it the remaining size
  // computed below could wrap around to a huge number.
  Need(0);
  std::int32_t value = 0;
  std::size_t used = 0;
  const VarintStatus st = DecodeVarint32(buffer_->data() + Position, buffer_->size() - static_cast<std::size_t>(Position), &value, &used);
  // Raised before the cursor moves, so a varint cut off by the end of the array can be read again
  // from its start.
  if (st == VarintStatus::NeedMore) OutOfBounds();
  Position += static_cast<int>(used);
  if (st == VarintStatus::Malformed) {
    Logger::Assert(false, "InvalidProtocolBufferException.malformedVarint32()");
    Logger::LogError("InvalidProtocolBufferException.malformedVarint32()");
    return -1;
  }
  return value;
}

std::int64_t ByteBuffer::ReadRawVarint64() {
  Need(0);
  std::int64_t value = 0;
  std::size_t used = 0;
  const VarintStatus st = DecodeVarint64(buffer_->data() + Position, buffer_->size() - static_cast<std::size_t>(Position), &value, &used);
  if (st == VarintStatus::NeedMore) OutOfBounds();
  // Advances for a malformed varint as well, so the cursor moves on by the bytes the decoder
  // reports as used.
  Position += static_cast<int>(used);
  if (st == VarintStatus::Malformed) {
    Logger::Assert(false, "InvalidProtocolBufferException.malformedVarint64()");
    Logger::LogError("InvalidProtocolBufferException.malformedVarint64()");
    return -1;
  }
  return value;
}

// --- raw bytes ---

void ByteBuffer::WriteZero(int count) {
  if (count < 0) throw ArgumentError("WriteZero: invalid count:" + std::to_string(count));
  Ensure(count, static_cast<std::int64_t>(Position) + count);
  // New arrays are already zero, but a reused stretch may not be, so the bytes are always cleared.
  std::memset(buffer_->data() + Position, 0, static_cast<std::size_t>(count));
  Position += count;
}

void ByteBuffer::Write(const Bytes& bytes) { Write(bytes.data(), bytes.size()); }

void ByteBuffer::Write(const Bytes& bytes, int pos, int len) {
  CheckRange(bytes, pos, len);
  Write(bytes.data() + pos, static_cast<std::size_t>(len));
}

void ByteBuffer::Write(const std::uint8_t* data, std::size_t len) {
  // Checked while still unsigned, because the casts to signed types below rely on a length within
  // int.
  if (len > static_cast<std::size_t>(INT_MAX)) throw IOError("ByteBuffer: size limit exceeded");
  const auto w = static_cast<std::int64_t>(len);
  const SharedBytes keep = buffer_;  // `data` may point into the array that growth replaces
  Ensure(w, static_cast<std::int64_t>(Position) + w);
  // The source may lie in this same array and overlap the target, which memmove allows and memcpy
  // does not.
  if (len > 0) std::memmove(buffer_->data() + Position, data, len);
  Position += static_cast<int>(len);
}

void ByteBuffer::Read(Bytes& data, int pos, int len) {
  CheckRange(data, pos, len);
  // Both ranges are checked before copying, so a failure leaves the caller's array and the cursor
  // as they were.
  Need(len);
  if (len > 0) std::memcpy(data.data() + pos, buffer_->data() + Position, static_cast<std::size_t>(len));
  Position += len;
}

}  // namespace Core
