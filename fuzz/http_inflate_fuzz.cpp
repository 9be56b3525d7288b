// Response decompression (gzip and deflate): any bytes, fed in pieces, into a bounded output.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/http/http_inflater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto kind = (data[0] & 1) ? Core::HTTPInflater::Kind::Gzip : Core::HTTPInflater::Kind::Deflate;
  const std::size_t piece = 1 + data[0] / 2;
  Core::HTTPInflater inflater(kind);
  std::vector<std::uint8_t> out(8192);
  std::size_t total = 0;
  fuzz::Guarded([&] {
    for (std::size_t at = 1; at < size && !inflater.Finished();) {
      const std::size_t n = std::min(piece, size - at);
      inflater.Feed(data + at, n);
      at += n;
      // Drain what this piece gives; a bomb is cut off by the output cap of the fuzz run.
      while (std::size_t got = inflater.Read(out.data(), out.size())) {
        total += got;
        if (total > (64u << 20)) return;
      }
    }
  });
  return 0;
}
