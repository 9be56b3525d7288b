#include "foundation/varint.h"

namespace Core {

int EncodeVarint64(std::uint64_t value, std::uint8_t* out) {
  int n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

// A 32-bit value widened to 64 bits has the same bytes.
int EncodeVarint32(std::uint32_t value, std::uint8_t* out) { return EncodeVarint64(value, out); }

VarintStatus DecodeVarint64(const std::uint8_t* data, std::size_t len, std::int64_t* value,
                            std::size_t* consumed) {
  std::uint64_t result = 0;
  for (std::size_t i = 0; i < kMaxVarint64Bytes; ++i) {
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
  *consumed = kMaxVarint64Bytes;
  return VarintStatus::Malformed;
}

// The low 32 bits of the 64-bit reading: bytes past the fifth only carry bits that are dropped,
// and a malformed -1 stays -1.
VarintStatus DecodeVarint32(const std::uint8_t* data, std::size_t len, std::int32_t* value,
                            std::size_t* consumed) {
  std::int64_t wide = 0;
  const VarintStatus status = DecodeVarint64(data, len, &wide, consumed);
  if (status != VarintStatus::NeedMore) {
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
  }
  return status;
}

}  // namespace Core
