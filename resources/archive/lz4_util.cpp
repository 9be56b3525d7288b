/*
 * Packs bytes into a length-prefixed container, as an LZ4 block or as a plain copy, and unpacks
 * them again. Compress and CompressHC differ only in the encoder they hand to Pack, which picks
 * the form and writes both lengths. No flag records that choice: Decompress infers it by comparing
 * the two lengths, so the rule in Pack and the test in Decompress must change together.
 */
#include "resources/archive/lz4_util.h"

#include <lz4.h>
#include <lz4hc.h>

#include <cstring>
#include <limits>
#include <string>

#include "foundation/errors.h"

namespace Core {

namespace {

constexpr std::size_t kHeaderSize = 8;

void PutInt32(std::uint8_t* p, std::int32_t v) {
  // Unsigned shifts keep the byte split well defined for any value; 300 (0x12C) becomes 2C 01 00
  // 00.
  const auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
}

std::int32_t GetInt32(const std::uint8_t* p) {
  // Each byte is widened first, because a byte of 0x80 or more shifted left by 24 as an int would
  // reach the sign bit.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

template <typename Encode>
std::vector<std::uint8_t> Pack(std::span<const std::uint8_t> in, Encode encode) {
  if (in.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw ArgumentError("LZ4Util: input too large: " + std::to_string(in.size()));
  const auto n = static_cast<std::int32_t>(in.size());
  std::vector<std::uint8_t> out(kHeaderSize + in.size());
  int stored = 0;
  if (n > 0) {
    // The block may use no more room than the input itself; otherwise the input is kept raw.
    stored = encode(reinterpret_cast<const char*>(in.data()),
                    reinterpret_cast<char*>(out.data() + kHeaderSize), n, n);
  }
  // An encoder result of 0 means the block did not fit. A block of exactly n bytes is dropped too,
  // since the reader would take equal lengths for raw bytes. With n = 100, a result of 60 is kept
  // and gives a 68-byte container; a result of 100 is replaced by the raw copy, 108 bytes in all.
  if (stored <= 0 || stored >= n) {
    stored = n;
    if (n > 0) std::memcpy(out.data() + kHeaderSize, in.data(), in.size());
  }
  PutInt32(out.data(), n);
  PutInt32(out.data() + 4, stored);
  out.resize(kHeaderSize + static_cast<std::size_t>(stored));
  return out;
}

}  // namespace

// Working in 64 bits keeps the product from overflowing for any int32 length; 10 stored bytes give
// a limit of 2566.
std::int64_t LZ4Util::MaxDecodedLength(std::int64_t storedLength) {
  // Each input byte of a block yields at most 255 output bytes (a run-length byte of a match or
  // literal length); the token and the last literals add a little.
  return storedLength * 255 + 16;
}

std::vector<std::uint8_t> LZ4Util::Compress(std::span<const std::uint8_t> bytes) {
  return Pack(bytes, [](const char* src, char* dst, int n, int cap) {
    return LZ4_compress_default(src, dst, n, cap);
  });
}

std::vector<std::uint8_t> LZ4Util::CompressHC(std::span<const std::uint8_t> bytes) {
  return Pack(bytes, [](const char* src, char* dst, int n, int cap) {
    return LZ4_compress_HC(src, dst, n, cap, LZ4HC_CLEVEL_DEFAULT);
  });
}

std::vector<std::uint8_t> LZ4Util::Decompress(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize)
    throw ArgumentError("LZ4Util: container shorter than its header (" +
                        std::to_string(bytes.size()) + " bytes)");
  const std::int32_t uncompressed = GetInt32(bytes.data());
  const std::int32_t stored = GetInt32(bytes.data() + 4);
  if (uncompressed < 0 || stored < 0)
    throw ArgumentError("LZ4Util: negative length in header (" + std::to_string(uncompressed) +
                        ", " + std::to_string(stored) + ")");
  // The subtraction cannot wrap, because the size is already known to be at least 8. Bytes after
  // the stored ones are ignored.
  if (static_cast<std::size_t>(stored) > bytes.size() - kHeaderSize)
    throw ArgumentError("LZ4Util: stored length " + std::to_string(stored) + " exceeds the " +
                        std::to_string(bytes.size() - kHeaderSize) + " bytes given");
  const std::uint8_t* payload = bytes.data() + kHeaderSize;
  if (stored >= uncompressed) return std::vector<std::uint8_t>(payload, payload + stored);
  if (uncompressed > MaxDecodedLength(stored))
    throw ArgumentError("LZ4Util: uncompressed length " + std::to_string(uncompressed) +
                        " impossible for a block of " + std::to_string(stored) + " bytes");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(uncompressed));
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(payload),
                                    reinterpret_cast<char*>(out.data()), stored, uncompressed);
  // The decoder returns a negative number for malformed input, so this one test covers both that
  // and a short result.
  if (n != uncompressed)
    throw IOError("LZ4Util: corrupt block (decoded " + std::to_string(n) + " of " +
                  std::to_string(uncompressed) + " bytes)");
  return out;
}

}  // namespace Core
