/*
 * Reads and writes 16-bit values, low byte first, in a caller's array, and checks that both bytes
 * fit before it touches the array or moves the index.
 */
#include "foundation/bit_convert.h"

#include "foundation/errors.h"

namespace Core {
namespace {

void Check(const Bytes& arr, int index) {
  if (index < 0 || static_cast<std::int64_t>(index) + 2 > static_cast<std::int64_t>(arr.size()))
    throw IOError("Data out of bounds");
}

}  // namespace

int BitConvert::ReadShort(const Bytes& arr, int& index) {
  Check(arr, index);
  const int v = arr[static_cast<std::size_t>(index)] + 256 * arr[static_cast<std::size_t>(index) + 1];
  index += 2;
  return v;
}

void BitConvert::WriteShort(Bytes& arr, int& index, std::int16_t value) {
  Check(arr, index);
  // Taken as unsigned, -2 is 0xFFFE and is stored as FE FF; ReadShort then answers 65534 for it.
  const auto u = static_cast<std::uint16_t>(value);
  arr[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(u);
  arr[static_cast<std::size_t>(index) + 1] = static_cast<std::uint8_t>(u >> 8);
  index += 2;
}

}  // namespace Core
