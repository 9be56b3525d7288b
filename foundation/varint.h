// Protocol-buffer base-128 varints, the one implementation that the byte buffer and the socket
// stream share. 7 bits per byte, least significant group first, the high bit set on every byte
// but the last; values are taken as unsigned 32 or 64 bits (so -1 takes 5 or 10 bytes).
//
// Decoding is incremental: it consumes nothing unless a whole varint is there ("need more"
// otherwise). A 32-bit varint is up to 5 bytes; when the fifth still continues, up to 5 more are
// read and dropped until one ends (a 64-bit -1 reads as 32-bit -1); when none ends the varint is
// malformed and reads as -1 after 10 bytes. A 64-bit varint is malformed when its tenth byte
// continues. Reporting a malformed varint is the caller's business.
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Core {

enum class VarintStatus { Ok, NeedMore, Malformed };

inline constexpr int kMaxVarint32Bytes = 5;
inline constexpr int kMaxVarint64Bytes = 10;

// Writes the varint of value to out (room for 5 / 10 bytes); answers the bytes written.
int EncodeVarint32(std::uint32_t value, std::uint8_t* out);
int EncodeVarint64(std::uint64_t value, std::uint8_t* out);

// Decodes from data[0, len): Ok with *value and *consumed set, NeedMore (nothing set) or
// Malformed (*value = -1 and *consumed = the bytes it spans).
VarintStatus DecodeVarint32(const std::uint8_t* data, std::size_t len, std::int32_t* value,
                            std::size_t* consumed);
VarintStatus DecodeVarint64(const std::uint8_t* data, std::size_t len, std::int64_t* value,
                            std::size_t* consumed);

}  // namespace Core
