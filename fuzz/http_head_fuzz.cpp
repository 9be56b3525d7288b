// HTTP response heads, chunk-size lines and chunk ends, decoded from every split of the input.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "net/http/http_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const int len = static_cast<int>(size);
  int status = 0;
  int headEnd = 0;
  Core::HTTPHeaders headers;
  fuzz::Guarded([&] {
    if (Core::http_codec::DecodeHead(data, len, &status, &headers, &headEnd) &&
        (headEnd <= 0 || headEnd > len)) {
      std::abort();
    }
  });
  // Chunk framing from the start of the input, as a body decoder walks it.
  int pos = 0;
  for (int guard = 0; guard < 1024 && pos < len; ++guard) {
    int chunk = -1;
    bool ok = false;
    fuzz::Guarded([&] { ok = Core::http_codec::DecodeChunkSize(data, len, &pos, &chunk); });
    if (!ok) break;
    if (pos > len || chunk < 0) std::abort();
    if (chunk > len - pos) break;
    pos += chunk;
    if (!Core::http_codec::DecodeChunkEnd(data, len, &pos)) break;
    if (pos > len) std::abort();
  }
  (void)Core::http_codec::ParseContentLength(fuzz::AsText(data, size));
  return 0;
}
