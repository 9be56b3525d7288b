// The LZ4 container of configuration tables and hot-update metadata images:
//
//   offset 0  int32  uncompressed length U (little-endian)
//          4  int32  stored length S
//          8  S      one LZ4 block when S < U, else the uncompressed bytes themselves
//
// An empty input is the 8-byte header with both lengths 0.
//
// Failures: Decompress raises Core::ArgumentError for a container shorter than its header, a
// negative length, a stored length past the bytes given, or an uncompressed length that no LZ4
// block of S bytes can produce (so a forged header never sizes an allocation), and the same for a
// malformed or negative varint length of a stream; a block that does
// not decode to exactly U bytes raises Core::IOError. Compress raises Core::ArgumentError for an
// input longer than an int32 length.
//
// Thread-safety: stateless; every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Core {

class CSocketStream;

class LZ4Util {
 public:
  LZ4Util() = delete;

  static std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> bytes);
  static std::vector<std::uint8_t> CompressHC(std::span<const std::uint8_t> bytes);
  static std::vector<std::uint8_t> Decompress(std::span<const std::uint8_t> bytes);
  // Reads a varint32 uncompressed length at the stream's position, then decodes everything from
  // there to the stream's length as one raw block; the position stays just after the varint.
  static std::vector<std::uint8_t> Decompress(CSocketStream& stream);

  // The largest uncompressed length a block of `storedLength` bytes can decode to.
  static std::int64_t MaxDecodedLength(std::int64_t storedLength);
};

}  // namespace Core
