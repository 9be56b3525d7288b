// 16-bit little-endian helpers on plain arrays.
// Failure: an index that leaves no room for two bytes raises IOError("Data out of bounds") and
// leaves index unchanged. Thread-safety: touches only its arguments.
#pragma once

#include <cstdint>

#include "foundation/bytes.h"

namespace Core {

class BitConvert {
 public:
  BitConvert() = delete;
  // arr[index] + 256 x arr[index + 1] (0..65535); index += 2.
  static int ReadShort(const Bytes& arr, int& index);
  // The low byte, then the high byte; index += 2.
  static void WriteShort(Bytes& arr, int& index, std::int16_t value);
};

}  // namespace Core
