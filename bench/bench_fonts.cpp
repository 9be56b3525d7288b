// Glyphs through the atlas (GetCharacterInfo: render, pack, copy) against rendering the same
// glyphs with FreeType directly, and cached atlas lookups. The font is DejaVuSans from Debian's
// fonts-dejavu-core; the benchmarks skip without it.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"
#include "platform/media/freetype.h"
#include "platform/ui/ui_font.h"
#include "resources/fonts/font_support.h"
#include "resources/fonts/free_type_font.h"
#include "resources/fonts/free_type_font_manager.h"

namespace {

// Both rendering runs walk one shared request list at one pixel size, so the atlas figure less the
// FreeType figure is the price of packing and bookkeeping. The atlas run starts each pass from a
// newly registered font, while the cached run fills the atlas first and then only repeats the same
// requests. Further down, the character mapping search and its reference step through an identical
// sequence of codes. The font and mapping state is static, so these runs reset it when they
// finish.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kGlyphs = 10000;
constexpr int kSize = 24;

struct Request {
  char32_t code;
  bool italic;
};

// 10,000 glyph requests: every character of the face, then the same ones slanted.
const std::vector<Request>& Requests() {
  // Built on the first call, which the benchmarks make in their guard before timing. If FreeType
  // cannot open the face, the list stays empty and the size check there skips the run.
  static const std::vector<Request> requests = [] {
    std::vector<char32_t> codes;
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, kFont, 0, &face) == 0) {
      FT_UInt index;
      // FreeType reports the end of the character map by setting index to 0, not through the
      // returned code.
      for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        codes.push_back(static_cast<char32_t>(c));
      FT_Done_Face(face);
      FT_Done_FreeType(lib);
    }
    std::vector<Request> out;
    // The cap cuts the second pass short once 10,000 requests exist. A face with fewer than 5,000
    // characters cannot reach that number in two passes, and the benchmarks then skip.
    for (int pass = 0; pass < 2 && !codes.empty(); ++pass)
      for (char32_t c : codes)
        if (out.size() < kGlyphs) out.push_back({c, pass == 1});
    return out;
  }();
  return requests;
}

std::shared_ptr<FreeTypeFont> RegisterDejaVu() {
  // Both the font registry and the UI font manager are emptied, so that glyphs from an earlier
  // pass do not turn renders into cache hits.
  FreeTypeFontManager::Reset();
  platform::ui::FontManager::Clear();
  return FreeTypeFontManager::RegisterFont("DejaVuSans", FontSupport::Type::Default,
                                           platform::FontStyle::Normal,
                                           std::make_shared<platform::FileReadStream>(kFont));
}

void BM_AtlasGetCharacterInfo(benchmark::State& state) {
  if (!std::filesystem::exists(kFont) || Requests().size() < kGlyphs) {
    state.SkipWithError("fonts-dejavu-core not installed");
    return;
  }
  for (auto _ : state) {
    // Registration opens and reads the font, which is not part of the glyph cost, so the clock is
    // stopped around it.
    state.PauseTiming();
    auto font = RegisterDejaVu();
    state.ResumeTiming();
    platform::CharacterInfo info;
    for (const Request& r : Requests())
      benchmark::DoNotOptimize(font->GetCharacterInfo(
          r.code, info, kSize, r.italic ? platform::FontStyle::Italic : platform::FontStyle::Normal, true));
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  FreeTypeFontManager::Reset();
}
BENCHMARK(BM_AtlasGetCharacterInfo)->Unit(benchmark::kMillisecond);

void BM_FreeTypeDirect(benchmark::State& state) {
  if (!std::filesystem::exists(kFont) || Requests().size() < kGlyphs) {
    state.SkipWithError("fonts-dejavu-core not installed");
    return;
  }
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, kFont, 0, &face);
  // A width of 0 tells FreeType to use the height for both.
  FT_Set_Pixel_Sizes(face, 0, kSize);
  for (auto _ : state) {
    for (const Request& r : Requests()) {
      FT_Load_Glyph(face, FT_Get_Char_Index(face, r.code), FT_LOAD_DEFAULT);
      // Slanting works on the outline, so it has to come between loading and rendering; once the
      // slot holds a bitmap the call does nothing.
      if (r.italic) FT_GlyphSlot_Oblique(face->glyph);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeDirect)->Unit(benchmark::kMillisecond);

// Lookups of glyphs already in the atlas: the per-character cost of laying text out.
void BM_AtlasCachedLookup(benchmark::State& state) {
  if (!std::filesystem::exists(kFont)) {
    state.SkipWithError("fonts-dejavu-core not installed");
    return;
  }
  auto font = RegisterDejaVu();
  platform::CharacterInfo info;
  const std::u32string text = U"The quick brown fox jumps over the lazy dog 0123456789";
  // This warm-up must use the same size and style as the timed loop, or the first timed pass would
  // render glyphs.
  for (char32_t c : text) font->GetCharacterInfo(c, info, kSize, platform::FontStyle::Normal, true);
  for (auto _ : state)
    for (char32_t c : text)
      benchmark::DoNotOptimize(font->GetCharacterInfo(c, info, kSize, platform::FontStyle::Normal, true));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  FreeTypeFontManager::Reset();
}
BENCHMARK(BM_AtlasCachedLookup);

// The mapping table's binary search over 30,000 records against std::lower_bound on the same codes.
std::vector<std::uint8_t> MappingTable(int records) {
  std::vector<std::uint8_t> t;
  for (int i = 0; i < records; ++i) {
    // Codes rise by 2, which keeps the table sorted for the search and leaves every odd offset
    // absent. A record is 9 bytes, little-endian: a 3-byte code and three 16-bit columns. Record
    // 300 has code 0x5058 and is stored as 58 50 00 2C 01 00 00 00 00. The last code, 0x1385E,
    // needs the third byte.
    const int code = 0x4E00 + 2 * i;
    const std::array<int, 4> row = {code, i & 0xFFFF, 0, 0};
    for (int k = 0; k < 3; ++k) t.push_back(static_cast<std::uint8_t>(row[0] >> (8 * k)));
    for (int k = 1; k < 4; ++k) {
      t.push_back(static_cast<std::uint8_t>(row[k]));
      t.push_back(static_cast<std::uint8_t>(row[k] >> 8));
    }
  }
  return t;
}

void BM_GetCJKCharIndex(benchmark::State& state) {
  FontSupport::Initialization(MappingTable(30000));
  int code = 0x4E00;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FontSupport::GetCJKCharIndex(FontSupport::Type::Japanese, code));
    // A step of 7 alternates even and odd offsets, so hits and misses come in turn and
    // neighbouring lookups do not repeat a code. The walk restarts after offset 60,004, which lies
    // past the last record at 59,998.
    code = code >= 0x4E00 + 60000 ? 0x4E00 : code + 7;
  }
  // Drops the generated table so that it does not stay behind as static state.
  FontSupport::Reset();
}
BENCHMARK(BM_GetCJKCharIndex);

void BM_LowerBoundReference(benchmark::State& state) {
  std::vector<int> codes;
  for (int i = 0; i < 30000; ++i) codes.push_back(0x4E00 + 2 * i);
  int code = 0x4E00;
  for (auto _ : state) {
    auto it = std::lower_bound(codes.begin(), codes.end(), code);
    // lower_bound gives the first code not less than the one sought, so equality must be checked:
    // offset 7 lands on offset 8 and yields 0, offset 14 yields index 7. The end test comes first
    // because offset 60,004 is past every code.
    benchmark::DoNotOptimize(it != codes.end() && *it == code ? int(it - codes.begin()) : 0);
    code = code >= 0x4E00 + 60000 ? 0x4E00 : code + 7;
  }
}
BENCHMARK(BM_LowerBoundReference);

// Script detection of 1 KiB of Latin text (no match: every character is tested).
void BM_DetectTextMode1KiB(benchmark::State& state) {
  const std::string text(1024, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(FontSupport::DetectTextMode(text));
  state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DetectTextMode1KiB);

}  // namespace
