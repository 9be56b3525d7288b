#include "foundation/varint.h"

namespace Core {

int EncodeVarint32(std::uint32_t value, std::uint8_t* out) {
  int n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

int EncodeVarint64(std::uint64_t value, std::uint8_t* out) {
  int n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

VarintStatus DecodeVarint32(const std::uint8_t* data, std::size_t len, std::int32_t* value,
                            std::size_t* consumed) {
  std::uint32_t result = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    if (i >= len) return VarintStatus::NeedMore;
    const std::uint8_t b = data[i];
    result |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      *value = static_cast<std::int32_t>(result);
      *consumed = i + 1;
      return VarintStatus::Ok;
    }
  }
  for (std::size_t i = 5; i < 10; ++i) {  // the high part of a 64-bit value: dropped
    if (i >= len) return VarintStatus::NeedMore;
    if ((data[i] & 0x80) == 0) {
      *value = static_cast<std::int32_t>(result);
      *consumed = i + 1;
      return VarintStatus::Ok;
    }
  }
  *value = -1;
  *consumed = 10;
  return VarintStatus::Malformed;
}

VarintStatus DecodeVarint64(const std::uint8_t* data, std::size_t len, std::int64_t* value,
                            std::size_t* consumed) {
  std::uint64_t result = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i >= len) return VarintStatus::NeedMore;
    const std::uint8_t b = data[i];
    result |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      *value = static_cast<std::int64_t>(result);
      *consumed = i + 1;
      return VarintStatus::Ok;
    }
  }
  *value = -1;
  *consumed = 10;
  return VarintStatus::Malformed;
}

}  // namespace Core
