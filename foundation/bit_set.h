// A bit array over bytes: bit i is bit (i AND 7) of byte offset + (i >> 3), least significant
// bit first. A bit set may view another array (the byte buffer's) without copying.
//
// Failure: a negative size, a null array or a view outside its array raises ArgumentError; a bit
// index that is negative or outside the array raises ArgumentError (never a read outside it).
// Thread-safety: none; shares its array with whoever else holds it.
#pragma once

#include <string_view>

#include "foundation/bytes.h"

namespace Core {

class BitSet {
 public:
  // Views the whole array; BitCount = the larger of 8 x length and bitCount.
  BitSet(SharedBytes buffer, int bitCount);
  // Views length bytes from offset; BitCount = the larger of 8 x length and bitCount.
  BitSet(SharedBytes buffer, int offset, int length, int bitCount);
  // A new array of (bitSize >> 3) + 1 bytes; Capacity = BitCount = bitSize.
  explicit BitSet(int bitSize);
  // A new array of (length >> 3) + 1 bytes with bit i set where character i is '1'.
  explicit BitSet(std::string_view bitStr);

  void Set(int bitIndex, bool value);
  void SetTrue(int bitIndex) { Set(bitIndex, true); }
  bool IsTrue(int bitIndex) const;

  SharedBytes Buffer;
  int offset = 0;     // byte offset of bit 0 in Buffer
  int Capacity = 0;   // bits available
  int BitCount = 0;   // bits reported

 private:
  std::uint8_t& ByteOf(int bitIndex) const;
};

}  // namespace Core
