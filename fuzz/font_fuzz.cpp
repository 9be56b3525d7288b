// Fonts: any file is refused by the rasteriser or renders a few glyphs within the bitmap cap,
// without allocating first and checking later.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/media/freetype.h"
#include "resources/fonts/native_freetype.h"

namespace {

struct File {
  const std::uint8_t* data;
  std::size_t size;
};
// The font being read, borrowed from the fuzzer's input. Read ignores its context argument, so
// this has to be set before OpenFace and stay valid until DestroyContext.
File current;

// Copies at most what is left: offset 90 and size 64 in a 100-byte file give 10 bytes. An offset
// at or past the end gives 0, which also keeps the subtraction from wrapping.
std::int32_t Read(void*, std::int32_t offset, void* buffer, std::int32_t size) {
  if (offset < 0 || size <= 0 || static_cast<std::size_t>(offset) >= current.size) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), current.size - offset);
  std::memcpy(buffer, current.data + offset, n);
  return static_cast<std::int32_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<platform::FreeTypeLibrary> library = platform::CreateNativeFreeType();
  if (size < 2 || size > (1 << 20)) return 0;
  const int pixels = 8 + data[0] % 64;
  current = {data + 1, size - 1};
  void* context = library->CreateContext();
  if (!context) return 0;
  if (library->OpenFace(context, static_cast<std::int32_t>(current.size), Read) == context) {
    platform::FreeTypeGlyph glyph;
    // Two ASCII codes, a three-byte CJK one and one beyond 16 bits; the odd codes pass 1 as the
    // last argument.
    for (std::int32_t code : {0x41, 0x20, 0x4E2D, 0x1F600}) {
      const std::uint8_t* bitmap = library->GetGlyph(context, code, glyph, pixels, 0, code & 1);
      if (bitmap && glyph.width > 0 && glyph.height > 0) {
        // Touching the last byte lets a memory checker catch a bitmap shorter than width times
        // height.
        volatile std::uint8_t last = bitmap[static_cast<std::size_t>(glyph.width) * glyph.height - 1];
        (void)last;  // the whole bitmap is readable
      }
    }
    for (std::int32_t index = 1; index < 4; ++index) {
      (void)library->GetGlyphByIndex(context, index, glyph, pixels, 0, 0);
    }
  }
  library->DestroyContext(context);
  return 0;
}
