// The LZ4 container: any bytes decode to a clear error or to bytes that compress back losslessly.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "resources/archive/lz4_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Guarded([&] {
    const auto decoded = Core::LZ4Util::Decompress(fuzz::AsBytes(data, size));
    const auto again = Core::LZ4Util::Decompress(Core::LZ4Util::Compress(decoded));
    if (again != decoded) std::abort();
  });
  return 0;
}
