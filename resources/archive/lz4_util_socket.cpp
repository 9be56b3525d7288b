// LZ4Util::Decompress over a received message: a varint uncompressed length, then one raw block.

#include <lz4.h>

#include <string>

#include "foundation/errors.h"
#include "net/socket/csocket_stream.h"
#include "resources/archive/lz4_util.h"

namespace Core {

// Unlike the container form, the message carries no stored length and no raw variant: whatever
// follows the varint is handed to the decoder as the block, so trailing bytes would make decoding
// fail.
std::vector<std::uint8_t> LZ4Util::Decompress(CSocketStream& stream) {
  const std::int32_t uncompressed = stream.ReadRawVarint32();
  if (uncompressed < 0)
    throw ArgumentError("LZ4Util: bad uncompressed length " + std::to_string(uncompressed));
  const std::int64_t at = stream.Position();
  const std::int64_t stored = stream.Length() - at;
  if (stored < 0) throw ArgumentError("LZ4Util: position past the end of the stream");
  // With nothing after a zero length there is no block to decode, and LZ4 reports an error for
  // empty input. A zero length followed by bytes still goes through the decoder.
  if (uncompressed == 0 && stored == 0) return {};
  // Checked before the output is allocated: 4 remaining bytes allow at most 4 * 255 + 16 = 1036.
  if (uncompressed > MaxDecodedLength(stored))
    throw ArgumentError("LZ4Util: uncompressed length " + std::to_string(uncompressed) +
                        " impossible for a block of " + std::to_string(stored) + " bytes");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(uncompressed));
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(stream.GetBuffer() + at),
                                    reinterpret_cast<char*>(out.data()),
                                    static_cast<int>(stored), uncompressed);
  if (n != uncompressed)
    throw IOError("LZ4Util: corrupt block (decoded " + std::to_string(n) + " of " +
                  std::to_string(uncompressed) + " bytes)");
  return out;
}

}  // namespace Core
