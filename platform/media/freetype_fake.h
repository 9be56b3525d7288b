// A font rasteriser with deterministic bitmaps, for tests that need exact pixels and exact calls.
//
// Its font files are tiny: the 8 bytes "FAKEFONT", a uint32 little-endian count, then that many
// uint32 little-endian code points; the glyph index of the i-th code point is i + 1. MakeFontFile
// writes one. OpenFace reads the file through the read callback in chunks of at most 4096 bytes
// and fails on a wrong signature, a count the file cannot hold, or a short read.
//
// Glyph k (a glyph index) at size s: the space (code 32) has no pixels and advance max(1, s / 4);
// any other glyph is width max(1, s / 2 + k % 3) by height max(1, s - 2 + k % 2), pixel (row r,
// column c) = (k * 131 + r * 17 + c * 29 + s) & 0xFF, XOR 0x55 when slanted; bearing 1, advance
// width + 2, maxY = height - s / 5, minY = maxY - height, minX = 1, maxX = 1 + width. Pixel() gives
// the same values to tests.
//
// Thread-safety: none (like the real library). Owns its contexts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/media/freetype.h"

namespace platform {

class FakeFreeType : public FreeTypeLibrary {
 public:
  // One render request as the library saw it.
  struct RenderCall {
    void* context;
    bool byIndex;
    std::int32_t value;  // code point or glyph index
    std::int32_t fontSize;
    std::int32_t bold;
    std::int32_t italic;
  };

  FakeFreeType();
  ~FakeFreeType() override;

  void* CreateContext() override;
  void* OpenFace(void* context, std::int32_t fileSize, FreeTypeReadCallback read) override;
  std::int32_t GetCharIndex(void* context, std::int32_t code) override;
  const std::uint8_t* GetGlyph(void* context, std::int32_t code, FreeTypeGlyph& glyph,
                               std::int32_t fontSize, std::int32_t bold,
                               std::int32_t italic) override;
  const std::uint8_t* GetGlyphByIndex(void* context, std::int32_t index, FreeTypeGlyph& glyph,
                                      std::int32_t fontSize, std::int32_t bold,
                                      std::int32_t italic) override;
  void DestroyContext(void* context) override;

  static std::vector<std::uint8_t> MakeFontFile(const std::vector<char32_t>& codes);
  static std::uint8_t Pixel(std::int32_t glyphIndex, std::int32_t fontSize, std::int32_t row,
                            std::int32_t column, bool slanted);
  // Width and height of glyph `glyphIndex` at `fontSize` (not the space).
  static std::int32_t Width(std::int32_t glyphIndex, std::int32_t fontSize);
  static std::int32_t Height(std::int32_t glyphIndex, std::int32_t fontSize);

  // --- test controls and records ---
  void SetFailCreateContext(bool fail) { failCreate_ = fail; }
  // Gives every glyph but the space this size (0 x 0 = the sizes above again).
  void SetFixedGlyphSize(std::int32_t width, std::int32_t height) {
    fixedWidth_ = width;
    fixedHeight_ = height;
  }
  const std::vector<RenderCall>& renderCalls() const { return calls_; }
  void ClearRenderCalls() { calls_.clear(); }
  int readCallbackCalls() const { return reads_; }
  std::size_t contextCount() const { return contexts_.size(); }

 private:
  struct Context;
  Context* Find(void* context);
  const std::uint8_t* Render(Context& c, std::int32_t code, std::int32_t index,
                             FreeTypeGlyph& glyph, std::int32_t fontSize, bool slanted);

  std::map<void*, std::unique_ptr<Context>> contexts_;
  std::vector<RenderCall> calls_;
  bool failCreate_ = false;
  std::int32_t fixedWidth_ = 0;
  std::int32_t fixedHeight_ = 0;
  int reads_ = 0;
};

}  // namespace platform
