// Real fonts from Debian's packages: FreeType's own glyphs, script fallback, broken files.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <sys/resource.h>

#include <cstring>
#include <random>

#include "foundation/errors.h"
#include "resources/fonts/native_freetype.h"
#include "tests/resources/fonts/font_test_support.h"

namespace font_test {
namespace {

using platform::CharacterInfo;
using platform::FontStyle;
using T = FontSupport::Type;

// The reference result: the bitmap's size, its offsets from the pen, the advance in whole pixels,
// and the pixels row by row without padding.
struct DirectGlyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<std::uint8_t> pixels;
};

// FreeType's own rendering, straight from the file.
DirectGlyph RenderDirect(const std::string& path, char32_t code, int size, bool italic) {
  DirectGlyph g;
  FT_Library lib;
  // These are EXPECT checks because the ASSERT forms return without a value, which a function with
  // a result does not allow.
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  // A width of 0 tells FreeType to use the height for both directions.
  FT_Set_Pixel_Sizes(face, 0, size);
  EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT), 0);
  // The slant works on the outline, so it has to come before the glyph is turned into a bitmap.
  if (italic) FT_GlyphSlot_Oblique(face->glyph);
  EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  g.width = bm.width;
  g.rows = bm.rows;
  g.left = face->glyph->bitmap_left;
  g.top = face->glyph->bitmap_top;
  // FreeType counts the advance in 64ths of a pixel. Adding 32 before the shift rounds to the
  // nearest: 1060 is 16.56 pixels, and 1092 >> 6 gives 17.
  g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
  // Rows are pitch bytes apart, which can be more than the width, so the bitmap cannot be copied
  // as one block.
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c) g.pixels.push_back(bm.buffer[r * bm.pitch + c]);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return g;
}

// The atlas pixels under a glyph's texture box, without the one-pixel border.
std::vector<std::uint8_t> AtlasPixels(const CharacterInfo& info) {
  const int ts = FreeTypeFont::textureSize();
  // Turns the texture coordinate back into a pixel. Adding 0.5 guards the cast against a product
  // just below the whole number, and the 1 steps over the border: a box that starts at 40 / 512
  // gives 41.
  const int x0 = static_cast<int>(info.uvTopLeft.x * ts + 0.5f) + 1;
  const int y0 = static_cast<int>(info.uvTopLeft.y * ts + 0.5f) + 1;
  std::vector<std::uint8_t> out;
  for (int r = 0; r < info.glyphHeight; ++r)
    for (int c = 0; c < info.glyphWidth; ++c)
      out.push_back(FreeTypeFont::textureRawData()[(y0 + r) * ts + x0 + c]);
  return out;
}

class RealFontTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    // The folder carries the test's name, which helps to tell folders apart while tests run.
    folder = TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    // The fonts go first, before the files their streams read are deleted.
    FontTest::TearDown();
    std::filesystem::remove_all(folder);
  }
  // Answers null when the system lacks the font, and the callers then skip the test. pathOut is
  // set only when the file was copied.
  std::shared_ptr<FreeTypeFont> Register(const std::string& file, T type, FontStyle style,
                                         std::string* pathOut = nullptr) {
    const std::string path = CopySystemFont(file, folder);
    if (path.empty()) return nullptr;
    if (pathOut) *pathOut = path;
    return FreeTypeFontManager::RegisterFont(file, type, style,
                                             std::make_shared<platform::FileReadStream>(path));
  }
  std::string folder;
};

// Compares the whole path through stream, renderer and atlas with a separate FreeType instance
// reading the same file. The style is part of the glyph's key, so the italic round is rendered and
// not answered from the upright entry.
TEST_F(RealFontTest, AtlasGlyphEqualsFreeTypesOwnRendering) {
  std::string path;
  auto font = Register("DejaVuSans.ttf", T::Default, FontStyle::Normal, &path);
  if (!font) GTEST_SKIP() << "fonts-dejavu-core not installed";
  for (bool italic : {false, true}) {
    CharacterInfo info;
    ASSERT_TRUE(font->GetCharacterInfo(U'A', info, 24, italic ? FontStyle::Italic : FontStyle::Normal, true));
    const DirectGlyph d = RenderDirect(path, U'A', 24, italic);
    ASSERT_EQ(info.glyphWidth, d.width);
    ASSERT_EQ(info.glyphHeight, d.rows);
    EXPECT_EQ(info.bearing, d.left);
    EXPECT_EQ(info.advance, d.advance);
    // The box reaches one pixel beyond the bitmap at the top and bottom, hence the 1 added here
    // and taken off below.
    EXPECT_EQ(info.maxY, d.top + 1);
    EXPECT_EQ(info.minY, d.top - d.rows - 1);
    EXPECT_EQ(AtlasPixels(info), d.pixels) << "italic " << italic;
  }
  // The face reads through the stream on demand, never the whole file at once.
  EXPECT_LT(FreeTypeFontManager::byteBufferSize(), std::filesystem::file_size(path));
}

TEST_F(RealFontTest, ThaiAndArabicComeFromTheirFontsThroughFallback) {
  auto latin = Register("DejaVuSans.ttf", T::Default, FontStyle::Normal);
  std::string thaiPath, arabicPath;
  auto thai = Register("NotoSansThai-Regular.ttf", T::Thai, FontStyle::Normal, &thaiPath);
  auto arabic = Register("NotoSansArabic-Regular.ttf", T::Arabic, FontStyle::Normal, &arabicPath);
  auto thaiBold = Register("NotoSansThai-Bold.ttf", T::Thai, FontStyle::Bold);
  if (!latin || !thai || !arabic || !thaiBold) GTEST_SKIP() << "Debian font packages not installed";
  CharacterInfo info;
  // The Latin face is asked, but the pixels have to match the Thai file, which shows which font
  // drew the letter.
  ASSERT_TRUE(latin->GetCharacterInfo(0x0E01, info, 24, FontStyle::Normal, true));  // ko kai
  DirectGlyph d = RenderDirect(thaiPath, 0x0E01, 24, false);
  EXPECT_EQ(AtlasPixels(info), d.pixels);
  // The Arabic font is asked for its own letter here, so no fallback is needed.
  ASSERT_TRUE(arabic->GetCharacterInfo(0x0628, info, 24, FontStyle::Normal, true));  // beh
  d = RenderDirect(arabicPath, 0x0628, 24, false);
  EXPECT_EQ(AtlasPixels(info), d.pixels);
  // A bold Thai request on the Latin font comes from the bold Thai face.
  ASSERT_TRUE(latin->GetCharacterInfo(0x0E01, info, 24, FontStyle::Bold, true));
  // The second character is U+0E01 again, this time written directly in the source.
  EXPECT_TRUE(FreeTypeFontManager::HasCharacters("Aก"));
  EXPECT_FALSE(FreeTypeFontManager::HasCharacters("A\xE3\x81\x82"));  // no kana face
  EXPECT_EQ(FreeTypeFontManager::GetStyleFont(T::Thai, FontStyle::Bold), thaiBold);
}

// Files that cannot be opened must raise the one known error and leave no trace. Files that open
// with damaged glyphs may give any mix of glyphs and placeholders.
TEST_F(RealFontTest, BrokenOrTruncatedFilesFailRegistrationWithoutCrashing) {
  const std::string path = CopySystemFont("DejaVuSans.ttf", folder);
  if (path.empty()) GTEST_SKIP() << "fonts-dejavu-core not installed";
  const std::vector<std::uint8_t> good = ReadAll(path);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
  cases.push_back({"empty", {}});
  for (std::size_t n : {std::size_t{4}, std::size_t{12}, std::size_t{200}, std::size_t{4096}})
    cases.push_back({"first " + std::to_string(n), {good.begin(), good.begin() + n}});
  // The fixed seed gives the same noise on every run.
  std::mt19937 rng(7);
  std::vector<std::uint8_t> noise(64 * 1024);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  cases.push_back({"noise", noise});
  auto badDirectory = good;
  // The table directory of a TrueType file starts at byte 12 with 16 bytes per entry. This
  // overwrites the room of 20 entries, bytes 12 to 331, and leaves the header before it intact.
  for (std::size_t i = 12; i < 12 + 16 * 20 && i < badDirectory.size(); ++i) badDirectory[i] = 0xFF;
  cases.push_back({"table directory overwritten", badDirectory});
  for (auto& [name, bytes] : cases) {
    try {
      FreeTypeFontManager::RegisterFont(name, T::Default, FontStyle::Normal, MemoryStream(bytes));
      ADD_FAILURE() << name << ": registered";
    } catch (const Core::Error& e) {
      EXPECT_STREQ(e.what(), "FreeTypeFont:OpenFace failed!") << name;
    }
    // The font must not stay behind half registered, neither in the manager's list nor in the
    // toolkit's registry.
    EXPECT_TRUE(FreeTypeFontManager::allFonts.empty()) << name;
    EXPECT_EQ(platform::ui::FontManager::GetFont(name), nullptr) << name;
  }
  // A file cut in its glyph data opens; its damaged glyphs are missing, never a crash.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + good.size() * 3 / 4);
  // Both outcomes are accepted: the face opens, or it is refused with the same error as above.
  try {
    auto font = FreeTypeFontManager::RegisterFont("cut", T::Default, FontStyle::Normal, MemoryStream(cut));
    CharacterInfo info;
    // Every seventh code is enough to reach glyphs on both sides of the cut. The results are not
    // checked, as which glyphs survive depends on the font file.
    for (char32_t c = 0x20; c < 0x2000; c += 7) font->GetCharacterInfo(c, info, 24, FontStyle::Normal, true);
  } catch (const Core::Error& e) {
    EXPECT_STREQ(e.what(), "FreeTypeFont:OpenFace failed!");
  }
}

// The glyph drawn before the stream fails must remain available, while later ones fall back to
// placeholders.
TEST_F(RealFontTest, AStreamThatFailsLaterGivesPlaceholdersNotCrashes) {
  auto font = Register("DejaVuSans.ttf", T::Default, FontStyle::Normal);
  if (!font) GTEST_SKIP() << "fonts-dejavu-core not installed";
  CharacterInfo info;
  ASSERT_TRUE(font->GetCharacterInfo(U'A', info, 24, FontStyle::Normal, true));
  font->fontStream()->Dispose();  // every later read of the file fails
  int rendered = 0;
  for (char32_t c = 0x100; c < 0x2000; c += 3)
    rendered += font->GetCharacterInfo(c, info, 24, FontStyle::Normal, true) ? 1 : 0;
  // The loop makes 2646 requests and the bound is 2645, so a run in which every one succeeds fails
  // the test.
  EXPECT_LT(rendered, 0x1F00 / 3);  // at most what the cached blocks still hold
  EXPECT_TRUE(font->GetCharacterInfo(U'A', info, 24, FontStyle::Normal, true));  // cached glyph
}

const std::vector<std::uint8_t>* g_faceBytes = nullptr;  // the file the read callback serves

// Copies what the file still has from offset and returns that count. With 100 bytes, a request for
// 20 at offset 90 yields 10, and an offset outside the file yields 0. The context argument is
// unused, so the bytes come from the global above.
std::int32_t ReadFace(void*, std::int32_t offset, void* buffer, std::int32_t size) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= g_faceBytes->size()) return 0;
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(size), g_faceBytes->size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, g_faceBytes->data() + offset, n);
  return static_cast<std::int32_t>(n);
}

// Linux reports this figure in kilobytes. It is a high-water mark that does not fall when memory
// is freed, so a large buffer shows up even if it was released before the call.
std::size_t PeakResident() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<std::size_t>(u.ru_maxrss) * 1024;
}

// A full block at 16000 pixels would be a bitmap of about 190 MB: refused from the outline's box,
// before FreeType allocates and draws it, while ordinary sizes render.
TEST_F(RealFontTest, AGlyphPastTheBitmapCapIsRefusedBeforeItIsDrawn) {
  const std::string path = CopySystemFont("DejaVuSans.ttf", folder);
  if (path.empty()) GTEST_SKIP() << "fonts-dejavu-core not installed";
  const std::vector<std::uint8_t> bytes = ReadAll(path);
  g_faceBytes = &bytes;
  auto lib = platform::CreateNativeFreeType();
  void* ctx = lib->CreateContext();
  // OpenFace answers the context itself on success.
  ASSERT_EQ(lib->OpenFace(ctx, static_cast<std::int32_t>(bytes.size()), &ReadFace), ctx);
  platform::FreeTypeGlyph glyph;
  // An ordinary size comes first, to show that the face has this character. The refusals below are
  // then due to size and not to a missing glyph.
  ASSERT_NE(lib->GetGlyph(ctx, 0x2588, glyph, 64, 0, 0), nullptr);
  EXPECT_GT(glyph.width * glyph.height, 64 * 32);
  // Taken after a normal render, so memory that FreeType needs anyway is not counted.
  const std::size_t before = PeakResident();
  EXPECT_EQ(lib->GetGlyph(ctx, 0x2588, glyph, 16000, 0, 1), nullptr);
  EXPECT_EQ(lib->GetGlyph(ctx, 0x2588, glyph, 16000, 0, 0), nullptr);
  // The limit of 32 MB is far below the bitmap's size but leaves room for ordinary growth.
  EXPECT_LT(PeakResident() - before, std::size_t{32} << 20);
  EXPECT_NE(lib->GetGlyph(ctx, 'A', glyph, 24, 0, 0), nullptr);  // the face stays usable
  // The context reads through g_faceBytes, so it is closed before the pointer is cleared. The
  // pointer must not outlive the local vector.
  lib->DestroyContext(ctx);
  g_faceBytes = nullptr;
}

}  // namespace
}  // namespace font_test
