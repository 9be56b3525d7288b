/*
 * Keeps bits in a shared byte array, either one handed in or a zeroed one made here. The
 * constructors settle the array, the start offset and the two counts; Set and IsTrue then reach
 * their byte through ByteOf, which does the bounds check. That check goes by the end of the array,
 * so Capacity and BitCount do not limit an index.
 */
#include "foundation/bit_set.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/errors.h"
#include "foundation/utf16.h"

namespace Core {
namespace {

// Eight times a byte count can exceed int, so sizes are compared in 64 bits and capped at
// INT32_MAX.
int Larger(std::int64_t a, std::int64_t b) {
  const std::int64_t m = std::max(a, b);
  return static_cast<int>(std::min<std::int64_t>(m, INT32_MAX));
}

}  // namespace

BitSet::BitSet(SharedBytes buffer, int bitCount) : Buffer(std::move(buffer)) {
  if (!Buffer) throw ArgumentError("BitSet: null buffer");
  Capacity = Larger(0, static_cast<std::int64_t>(Buffer->size()) * 8);
  BitCount = Larger(static_cast<std::int64_t>(Buffer->size()) * 8, bitCount);
}

BitSet::BitSet(SharedBytes buffer, int off, int length, int bitCount) : Buffer(std::move(buffer)) {
  if (!Buffer) throw ArgumentError("BitSet: null buffer");
  if (off < 0 || length < 0 || static_cast<std::int64_t>(off) + length > static_cast<std::int64_t>(Buffer->size()))
    throw ArgumentError("BitSet: view outside the array (offset:" + std::to_string(off) +
                        " length:" + std::to_string(length) + ")");
  offset = off;
  Capacity = Larger(0, static_cast<std::int64_t>(length) * 8);
  BitCount = Larger(static_cast<std::int64_t>(length) * 8, bitCount);
}

BitSet::BitSet(int bitSize) {
  if (bitSize < 0) throw ArgumentError("BitSet: invalid size:" + std::to_string(bitSize));
  // The added byte means that even size 0 owns one: 0 gives 1 byte, 7 gives 1, 8 gives 2.
  Buffer = MakeBytes(Bytes(static_cast<std::size_t>(bitSize >> 3) + 1, 0));
  Capacity = BitCount = bitSize;
}

BitSet::BitSet(std::string_view bitStr) {
  // Characters are counted as UTF-16 units, as the stored character count is.
  const std::u16string units = Utf8ToUtf16(bitStr);
  if (units.size() > static_cast<std::size_t>(INT32_MAX)) throw ArgumentError("BitSet: text too long");
  const int n = static_cast<int>(units.size());
  Buffer = MakeBytes(Bytes(static_cast<std::size_t>(n >> 3) + 1, 0));
  Capacity = BitCount = n;
  for (int i = 0; i < n; ++i) {
    if (units[static_cast<std::size_t>(i)] == u'1') SetTrue(i);
  }
}

std::uint8_t& BitSet::ByteOf(int bitIndex) const {
  // With offset 4, bit 19 lies in byte 4 + 2 = 6, and the callers' mask (19 & 7) picks bit 3 of
  // it.
  const std::int64_t at = static_cast<std::int64_t>(offset) + (bitIndex >> 3);
  if (bitIndex < 0 || at >= static_cast<std::int64_t>(Buffer->size()))
    throw ArgumentError("BitSet: index out of range:" + std::to_string(bitIndex));
  return (*Buffer)[static_cast<std::size_t>(at)];
}

void BitSet::Set(int bitIndex, bool value) {
  std::uint8_t& b = ByteOf(bitIndex);
  const auto mask = static_cast<std::uint8_t>(1u << (bitIndex & 7));
  b = value ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

bool BitSet::IsTrue(int bitIndex) const { return (ByteOf(bitIndex) >> (bitIndex & 7)) & 1; }

}  // namespace Core
