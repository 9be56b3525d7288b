// The glyph atlas: ids, packing, uploads, placeholders, size limits, styles and fallback, rebuilds.
#include "tests/resources/fonts/font_test_support.h"

namespace font_test {
namespace {

using platform::CharacterInfo;
using platform::FakeFreeType;
using platform::FontStyle;
using T = FontSupport::Type;

// Gives count consecutive code points from the first one. The fake numbers glyphs from 1 in the
// order of this list, so in Range(0x4E00, 200) the code 0x4E04 is glyph 5.
std::vector<char32_t> Range(char32_t from, int count) {
  std::vector<char32_t> v;
  for (int i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

class AtlasTest : public FontTest {};

// Pins the 64-bit layout of the glyph key. The low 32 bits hold the code point, bits 32 to 47 the
// size, the bits from 48 the style, bit 56 the load flag and the top four bits the script. So
// 0x3002'0014'0000'3042 reads as script 3, no load flag, style 2, size 20 and code 0x3042. The
// third row shows that the font's own style enters the key: a bold font asked for Normal still
// yields style 1.
TEST_F(AtlasTest, CharacterIdPacksCodeSizeStyleLoadFlagAndScript) {
  InstallFake();
  auto normal = RegisterFake("N", T::Default, FontStyle::Normal, {U'A'});
  auto bold = RegisterFake("B", T::Default, FontStyle::Bold, {U'A'});
  struct Case {
    std::shared_ptr<FreeTypeFont> font;
    int code, size;
    FontStyle style;
    bool load;
    T req;
    std::uint64_t want;
  } cases[] = {
      {normal, 0x41, 24, FontStyle::Normal, false, T::Default, 0x0000'0018'0000'0041ull},
      {normal, 0x41, 24, FontStyle::Normal, true, T::Default, 0x0100'0018'0000'0041ull},
      {bold, 0x41, 24, FontStyle::Normal, false, T::Default, 0x0001'0018'0000'0041ull},  // own style
      {normal, 0x10FFFF, 0xFFFF, FontStyle::BoldAndItalic, true, T::TraditionalChinese,
       0x5103'FFFF'0010'FFFFull},
      {normal, 0x3042, 20, FontStyle::Italic, false, T::Japanese, 0x3002'0014'0000'3042ull},
  };
  for (const auto& c : cases) {
    // GetCharId takes no script argument, so the script has to be set on the font before each
    // call.
    c.font->PrepareFontType(c.req);
    EXPECT_EQ(static_cast<std::uint64_t>(c.font->GetCharId(c.code, c.size, c.style, c.load)),
              c.want)
        << std::hex << c.code;
  }
}

// Follows one glyph from the fake's bitmap into the atlas and checks each number handed to the
// caller. The texture box and the min/max box are both one pixel larger than the bitmap on every
// side.
TEST_F(AtlasTest, PacksBitmapRowsAndAnswersExactCornersAndBox) {
  auto& fake = InstallFake();
  auto font = RegisterFake("F", T::Default, FontStyle::Normal, {U'A', U'B', U' '});
  CharacterInfo info;
  ASSERT_TRUE(font->GetCharacterInfo(U'B', info, 24, FontStyle::Normal, true));
  // B is the second code in the registered list, hence glyph index 2. The fake derives the size
  // and pixels of a glyph from that index, so the expected values need no stored image.
  const int k = 2, w = FakeFreeType::Width(k, 24), h = FakeFreeType::Height(k, 24);
  const int ts = FreeTypeFont::textureSize();
  ASSERT_EQ(ts, 512);
  // The 1 x 1 rectangle is always the first one packed; the glyph is the second.
  ASSERT_EQ(FreeTypeFont::texturePacker().PackedCount(), 2);
  const GlyphPacker::Rect r = FreeTypeFont::texturePacker().GetRect(1);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
  // Atlas rows are stored one after another, ts bytes each, and the bitmap is copied without
  // flipping: its row y lands in atlas row r.y + y.
  const auto& raw = FreeTypeFont::textureRawData();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(raw[(r.y + y) * ts + r.x + x], FakeFreeType::Pixel(k, 24, y, x, false));
  const float fts = static_cast<float>(ts);
  // The v coordinate grows with the atlas row, so the bottom corners have the larger v. The box
  // starts at r.x - 1 and ends at r.x + w + 1, which takes in the border around the glyph.
  EXPECT_EQ(info.uvBottomLeft, (platform::UVPoint{(r.x - 1) / fts, (r.y + h + 1) / fts}));
  EXPECT_EQ(info.uvTopLeft, (platform::UVPoint{(r.x - 1) / fts, (r.y - 1) / fts}));
  EXPECT_EQ(info.uvTopRight, (platform::UVPoint{(r.x + w + 1) / fts, (r.y - 1) / fts}));
  EXPECT_EQ(info.uvBottomRight, (platform::UVPoint{(r.x + w + 1) / fts, (r.y + h + 1) / fts}));
  EXPECT_EQ(info.glyphWidth, w);
  EXPECT_EQ(info.glyphHeight, h);
  EXPECT_EQ(info.advance, w + 2);
  EXPECT_EQ(info.bearing, 1);
  EXPECT_EQ(info.minX, 0);
  EXPECT_EQ(info.maxX, w + 2);
  // The fake's glyph top lies at h - size / 5, which is h - 4 at size 24 by integer division. One
  // border pixel above gives maxY = h - 3, and one below the bitmap gives minY = -5 whatever the
  // height.
  EXPECT_EQ(info.maxY, h - 24 / 5 + 1);
  EXPECT_EQ(info.minY, h - 24 / 5 - h - 1);
  EXPECT_EQ(info.size, 24);

  // Cached: no second render.
  fake.ClearRenderCalls();
  ASSERT_TRUE(font->GetCharacterInfo(U'B', info, 24, FontStyle::Normal, true));
  EXPECT_TRUE(fake.renderCalls().empty());

  // The space has no pixels; a metrics-only request has no rectangle.
  ASSERT_TRUE(font->GetCharacterInfo(U' ', info, 24, FontStyle::Normal, true));
  // A glyph without pixels shares the one-pixel box at the atlas origin, the same corner a missing
  // character gets.
  EXPECT_EQ(info.uvTopLeft, (platform::UVPoint{0, 0}));
  EXPECT_EQ(info.uvBottomRight, (platform::UVPoint{1 / fts, 1 / fts}));
  ASSERT_TRUE(font->GetCharacterInfo(U'A', info, 24, FontStyle::Normal, false));
  // With the load flag off the corners are counted from the atlas origin and only carry the
  // glyph's extent: A is glyph 1, its width goes into u and its height plus one into v. No pixels
  // stand behind them, and the packed count below stays at 2.
  EXPECT_EQ(info.uvTopRight, (platform::UVPoint{FakeFreeType::Width(1, 24) / fts, 0}));
  EXPECT_EQ(info.uvBottomLeft, (platform::UVPoint{0, (FakeFreeType::Height(1, 24) + 1) / fts}));
  EXPECT_EQ(FreeTypeFont::texturePacker().PackedCount(), 2);
}

// Requests only mark the atlas as changed, and Apply sends it to the texture. A second Apply, or
// one after a cached answer, must not upload again, as each upload carries the whole atlas.
TEST_F(AtlasTest, ApplyUploadsOncePerChange) {
  InstallFake();
  auto font = RegisterFake("F", T::Default, FontStyle::Normal, {U'A', U'B'});
  CharacterInfo info;
  font->GetCharacterInfo(U'A', info, 24, FontStyle::Normal, true);
  auto tex = font->mainTexture();
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->format(), platform::TextureFormat::Alpha8);
  FreeTypeFont::Apply();
  FreeTypeFont::Apply();
  EXPECT_EQ(tex->uploadCount(), 1);
  EXPECT_FALSE(tex->lastUploadUpdatedMipmaps());
  EXPECT_EQ(tex->uploadedBytes(), FreeTypeFont::textureRawData());
  font->GetCharacterInfo(U'A', info, 24, FontStyle::Normal, true);  // cached: no change
  FreeTypeFont::Apply();
  EXPECT_EQ(tex->uploadCount(), 1);
  font->GetCharacterInfo(U'B', info, 24, FontStyle::Normal, true);
  FreeTypeFont::Apply();
  EXPECT_EQ(tex->uploadCount(), 2);
}

// The result tells whether the key was already known or could be filled, not whether a real glyph
// exists. The first request for Z fails and stores a one-pixel placeholder under its key; the
// second finds that entry and returns true with the same metrics.
TEST_F(AtlasTest, MissingCharacterGetsPlaceholderFalseThenTrue) {
  InstallFake();
  auto font = RegisterFake("F", T::Default, FontStyle::Normal, {U'A'});
  CharacterInfo info;
  EXPECT_FALSE(font->GetCharacterInfo(U'Z', info, 24, FontStyle::Normal, true));
  const float t = 1.0f / 512;
  EXPECT_EQ(info.glyphWidth, 1);
  EXPECT_EQ(info.glyphHeight, 1);
  EXPECT_EQ(info.advance, 1);
  EXPECT_EQ(info.uvBottomLeft, (platform::UVPoint{0, t}));
  EXPECT_EQ(info.uvTopLeft, (platform::UVPoint{0, 0}));
  EXPECT_EQ(info.uvTopRight, (platform::UVPoint{t, 0}));
  EXPECT_EQ(info.uvBottomRight, (platform::UVPoint{t, t}));
  EXPECT_TRUE(font->GetCharacterInfo(U'Z', info, 24, FontStyle::Normal, true));
  EXPECT_EQ(info.advance, 1);
  // The pixel the placeholder samples is never written.
  EXPECT_EQ(FreeTypeFont::textureRawData()[0], 0);

  // Sizes that do not fit the id's 16 bits never alias a real entry.
  for (int size : {0, -24, 65536, 65536 + 24}) {
    // Cut to 16 bits, 65536 + 24 would become 24 and take the key of a real size.
    EXPECT_FALSE(font->GetCharacterInfo(U'A', info, size, FontStyle::Normal, true)) << size;
    // The second refusal matters: unlike Z above, a size out of range leaves no placeholder behind
    // that a later call could find.
    EXPECT_FALSE(font->GetCharacterInfo(U'A', info, size, FontStyle::Normal, true)) << size;
  }
  // Size 24 still renders the real glyph, so none of the refused sizes has occupied its key.
  EXPECT_TRUE(font->GetCharacterInfo(U'A', info, 24, FontStyle::Normal, true));
  EXPECT_EQ(info.glyphWidth, FakeFreeType::Width(1, 24));
}

// The render size is capped at 120, but the key keeps the size asked for. Sizes 130 and 140
// therefore cost two renders and two rectangles with equal content, which makes four entries and,
// with the 1 x 1 rectangle, five packed.
TEST_F(AtlasTest, SizesAboveTheLimitRenderAtTheLimitUnderTheirOwnIds) {
  auto& fake = InstallFake();
  auto font = RegisterFake("F", T::Default, FontStyle::Normal, {U'A'});
  CharacterInfo info;
  for (int size : {20, 24, 130, 140}) ASSERT_TRUE(font->GetCharacterInfo(U'A', info, size, FontStyle::Normal, true));
  EXPECT_EQ(FreeTypeFont::characterCount(), 4u);
  EXPECT_EQ(FreeTypeFont::texturePacker().PackedCount(), 5);
  ASSERT_EQ(fake.renderCalls().size(), 4u);
  EXPECT_EQ(fake.renderCalls()[0].fontSize, 20);
  EXPECT_EQ(fake.renderCalls()[1].fontSize, 24);
  EXPECT_EQ(fake.renderCalls()[2].fontSize, 120);
  EXPECT_EQ(fake.renderCalls()[3].fontSize, 120);
  // The caller gets the size that was drawn, 120, not the 140 it asked for.
  EXPECT_EQ(info.size, 120);
}

// A normal face serves Normal and Italic. A bold face serves Normal, Bold and BoldAndItalic, but
// not plain Italic. Slant is made by the renderer, while boldness comes from a bold face alone, so
// the render's bold flag stays 0.
TEST_F(AtlasTest, StyleMatrixAndFallbackWithinTheStyleClass) {
  auto& fake = InstallFake();
  auto normal = RegisterFake("N", T::Default, FontStyle::Normal, {U'A'});
  auto normal2 = RegisterFake("N2", T::Thai, FontStyle::Normal, {U'A', 0x0E01});
  // Bold asked of a normal font: none from it; no bold font yet, so the placeholder.
  EXPECT_EQ(normal->RequestCharacterForStyle('A', 24, FontStyle::Bold), nullptr);
  CharacterInfo info;
  EXPECT_FALSE(normal->GetCharacterInfo(U'A', info, 24, FontStyle::Bold, true));

  auto bold = RegisterFake("B", T::Default, FontStyle::Bold, {U'A'});
  struct Case {
    std::shared_ptr<FreeTypeFont> font;
    FontStyle asked;
    bool drawn;
    int italic;
  } cases[] = {
      {normal, FontStyle::Normal, true, 0},        {normal, FontStyle::Italic, true, 1},
      {normal, FontStyle::Bold, false, 0},         {normal, FontStyle::BoldAndItalic, false, 0},
      {bold, FontStyle::Normal, true, 0},          {bold, FontStyle::Bold, true, 0},
      {bold, FontStyle::BoldAndItalic, true, 1},   {bold, FontStyle::Italic, false, 0},
  };
  for (const auto& c : cases) {
    // RequestCharacterForStyle renders on each call instead of answering from the atlas, so after
    // clearing the log exactly one render belongs to this case.
    fake.ClearRenderCalls();
    const bool drawn = c.font->RequestCharacterForStyle('A', 24, c.asked) != nullptr;
    EXPECT_EQ(drawn, c.drawn) << int(c.font->style()) << "/" << int(c.asked);
    if (c.drawn) {
      ASSERT_EQ(fake.renderCalls().size(), 1u);
      EXPECT_EQ(fake.renderCalls()[0].italic, c.italic);
      EXPECT_EQ(fake.renderCalls()[0].bold, 0);
    }
  }
  // The space is drawn whatever the style, slanted for an italic request.
  fake.ClearRenderCalls();
  // For any other character a normal face would refuse BoldAndItalic before rendering. The space
  // skips that check, so a render is logged even though this face has no space and the result is
  // null.
  EXPECT_EQ(normal->RequestCharacterForStyle(' ', 24, FontStyle::BoldAndItalic), nullptr);  // no glyph
  EXPECT_EQ(fake.renderCalls().at(0).italic, 1);

  // A bold request on the normal font now comes from the bold font; Thai from the other normal.
  fake.ClearRenderCalls();
  // Size 30 is a key not asked for before. Bold A at size 24 was already answered with a
  // placeholder above, and that entry could satisfy the request without reaching the bold font.
  ASSERT_TRUE(normal->GetCharacterInfo(U'A', info, 30, FontStyle::Bold, true));
  ASSERT_EQ(fake.renderCalls().size(), 1u);  // the normal font draws no bold
  EXPECT_EQ(fake.renderCalls()[0].context, bold->context());
  fake.ClearRenderCalls();
  ASSERT_TRUE(normal->GetCharacterInfo(0x0E01, info, 30, FontStyle::Italic, true));
  // The last render is the one that counts, since the font that was asked may have tried first.
  EXPECT_EQ(fake.renderCalls().back().context, normal2->context());
  EXPECT_EQ(fake.renderCalls().back().italic, 1);

  // The answer covers the other fonts of the same style class: the normal font finds the Thai
  // letter in its neighbour, while the bold font has no bold Thai face to turn to.
  EXPECT_TRUE(normal->HasCharacter(0x0E01));
  EXPECT_FALSE(bold->HasCharacter(0x0E01));
  // The text is A followed by U+0E01 in UTF-8, each found in a different font. One character found
  // nowhere, as B below, makes the whole text fail, and an empty text has nothing to miss.
  EXPECT_TRUE(FreeTypeFontManager::HasCharacters("A\xE0\xB8\x81"));
  EXPECT_FALSE(FreeTypeFontManager::HasCharacters("AB"));
  EXPECT_TRUE(FreeTypeFontManager::HasCharacters(""));
}

TEST_F(AtlasTest, JapaneseFormRendersTheMappedIndexOnTheOwningFontOnly) {
  auto& fake = InstallFake();
  // Code point 0x4E00 maps to the Japanese form at glyph index 3 (the face's third glyph).
  std::vector<std::uint8_t> table = {0x00, 0x4E, 0x00, 3, 0, 0, 0, 0, 0};
  // One record is nine bytes: the code in three bytes, low byte first, then a two-byte glyph index
  // each for Japanese, Korean and Traditional Chinese. Here only the Japanese index is set.
  FontSupport::Initialization(table);
  // Glyph 3 of this face is 0x4E01, while 0x4E00 is glyph 1. The pixel check further down can
  // therefore tell a render by mapped index from one by code point.
  auto cjk = RegisterFake("NotoSansCJKsc-Regular", T::Default, FontStyle::Normal,
                          {0x4E00, U'x', 0x4E01});
  auto latin = RegisterFake("Arial-Regular", T::Default, FontStyle::Normal, {0x4E00, U'y', U'z'});
  cjk->PrepareFontType(T::Japanese);
  CharacterInfo info;
  ASSERT_TRUE(cjk->GetCharacterInfo(0x4E00, info, 24, FontStyle::Normal, true));
  ASSERT_EQ(fake.renderCalls().size(), 1u);
  EXPECT_TRUE(fake.renderCalls()[0].byIndex);
  EXPECT_EQ(fake.renderCalls()[0].value, 3);
  // The glyph keeps the character's code although it was drawn by index 3, and the caller's index
  // is that code too.
  EXPECT_EQ(FreeTypeFont::tmpGlyph().code, 0x4E00);
  EXPECT_EQ(info.index, 0x4E00);
  const GlyphPacker::Rect r = FreeTypeFont::texturePacker().GetRect(1);
  EXPECT_EQ(FreeTypeFont::textureRawData()[r.y * 512 + r.x], FakeFreeType::Pixel(3, 24, 0, 0, false));

  // The simplified form, and another Default face, render by code point.
  fake.ClearRenderCalls();
  // The script is part of the key, so the Default request misses the Japanese entry at the same
  // size and renders anew.
  cjk->PrepareFontType(T::Default);
  ASSERT_TRUE(cjk->GetCharacterInfo(0x4E00, info, 24, FontStyle::Normal, true));
  EXPECT_FALSE(fake.renderCalls().at(0).byIndex);
  fake.ClearRenderCalls();
  latin->PrepareFontType(T::Japanese);
  // (another size: the atlas keys glyphs by id alone, shared by all fonts)
  ASSERT_TRUE(latin->GetCharacterInfo(0x4E00, info, 26, FontStyle::Normal, true));
  EXPECT_FALSE(fake.renderCalls().at(0).byIndex);
  EXPECT_EQ(fake.renderCalls()[0].context, latin->context());
}

// A full atlas is rebuilt empty and the glyph that did not fit is rendered again. The first
// rebuild in a frame settles at 1024 here, and a further one in the same frame doubles the side,
// since the glyphs of one frame have to fit together.
TEST_F(AtlasTest, RebuildsGrowWithinAFrameAndRestartInTheNext) {
  InstallFake();
  auto a = RegisterFake("A", T::Default, FontStyle::Normal, Range(0x4E00, 3000));
  auto b = RegisterFake("B", T::Default, FontStyle::Bold, {U'A'});
  platform::Time::SetFrameCount(5);
  CharacterInfo info;
  char32_t next = 0x4E00;
  // Fills the atlas until it rebuilds `times` more times; answers the glyphs asked for.
  auto fillUntilRebuilds = [&](std::size_t times) {
    // Two fonts are registered and each is reported once per rebuild, so one rebuild adds two
    // entries.
    const std::size_t want = rebuilt.size() + 2 * times;
    int asked = 0;
    while (rebuilt.size() < want && asked < 3000) {
      // The request that triggers the rebuild must succeed as well: its glyph goes into the new
      // atlas before the call returns.
      ASSERT_TRUE(a->GetCharacterInfo(next++, info, 100, FontStyle::Normal, true));
      ++asked;
    }
    ASSERT_EQ(rebuilt.size(), want);
  };
  fillUntilRebuilds(1);
  EXPECT_EQ(FreeTypeFont::textureSize(), 1024);
  EXPECT_EQ(FreeTypeFont::rebuildFrame(), 5);
  // The logged frame is that of the previous rebuild: 0 before the first one, then 5 for the
  // second.
  EXPECT_TRUE(Contains(Infos(), "RebuildTexture:1024 rebuildFrame:0"));
  // Every registered font is told, in registration order; the atlas holds only the new glyph.
  EXPECT_EQ(rebuilt[0], a.get());
  EXPECT_EQ(rebuilt[1], b.get());
  EXPECT_EQ(FreeTypeFont::characterCount(), 1u);
  EXPECT_EQ(FreeTypeFont::texturePacker().PackedCount(), 2);
  EXPECT_EQ(a->mainTexture()->width(), 1024);

  fillUntilRebuilds(1);  // same frame: doubles again
  EXPECT_EQ(FreeTypeFont::textureSize(), 2048);
  EXPECT_TRUE(Contains(Infos(), "RebuildTexture:2048 rebuildFrame:5"));

  platform::Time::SetFrameCount(6);
  fillUntilRebuilds(1);  // next frame: back to at most 1024
  EXPECT_EQ(FreeTypeFont::textureSize(), 1024);
  // The device limit is 4096 in this fixture and was not reached, so the largest render size has
  // not shrunk.
  EXPECT_EQ(FreeTypeFont::fontMaxSize(), 120);
  EXPECT_TRUE(Errors().empty());
}

// When the texture cannot grow, the largest render size falls instead, so that later glyphs take
// less room. Both that shrinking and the retry of a glyph that cannot fit must come to an end.
TEST_F(AtlasTest, AtTheDeviceLimitTheLargestSizeShrinksAndNothingLoops) {
  auto& fake = InstallFake();
  platform::Texture2D::SetMaxTextureSize(1024);
  auto a = RegisterFake("A", T::Default, FontStyle::Normal, Range(0x4E00, 3000));
  platform::Time::SetFrameCount(3);
  CharacterInfo info;
  char32_t next = 0x4E00;
  for (int i = 0; i < 3000 && rebuilt.size() < 2; ++i)
    a->GetCharacterInfo(next++, info, 100, FontStyle::Normal, true);
  ASSERT_EQ(rebuilt.size(), 2u);  // 512 -> 1024, then the limit within the same frame
  EXPECT_EQ(FreeTypeFont::textureSize(), 1024);
  EXPECT_TRUE(Contains(Errors(), "Too many fonts chars to draw! TextureSize:1024"));
  // One step down from the starting limit: 120 - 24 = 96.
  EXPECT_EQ(FreeTypeFont::fontMaxSize(), 96);
  for (int i = 0; i < 10; ++i) {  // shrinks by 24 per rebuild at the limit, not below 24
    // The frame stays at 3, so each rebuild counts as a repeat within the frame and meets the
    // limit. The size goes 96, 72, 48, 24 in the first three rounds and holds for the other seven.
    platform::Time::SetFrameCount(platform::Time::frameCount());
    FreeTypeFont::RebuildTexture();
  }
  EXPECT_EQ(FreeTypeFont::fontMaxSize(), 24);

  // A glyph that fits no atlas the device allows is given up, not retried for ever.
  fake.SetFixedGlyphSize(1500, 10);
  // Cleared so that the count below covers only the rebuilds caused by the glyph that is 1500
  // pixels wide in a 1024 atlas.
  rebuilt.clear();
  EXPECT_FALSE(a->GetCharacterInfo(0x4E00, info, 24, FontStyle::Normal, true));
  EXPECT_EQ(FreeTypeFont::textureSize(), 1024);
  EXPECT_LE(rebuilt.size(), 2u);
  EXPECT_TRUE(a->GetCharacterInfo(0x4E00, info, 24, FontStyle::Normal, true));  // placeholder kept
}

// The rebuild callback can ask for glyphs while the outer request still waits for its place. The
// outer caller must nevertheless get its own metrics and pixels, not those of the glyph drawn in
// between.
TEST_F(AtlasTest, RebuildKeepsTheGlyphWhenTheHookLaysTextOutAgain) {
  InstallFake();
  auto a = RegisterFake("A", T::Default, FontStyle::Normal, Range(0x4E00, 200));
  // A toolkit that re-lays out at once renders other glyphs inside the rebuild.
  platform::ui::BaseFont::textureRebuilt = [&](platform::ui::BaseFont& f) {
    // Recording the call ends the loop below. The nested request uses another code and another
    // size, so a mix-up would show in the width, the height and the pixels.
    rebuilt.push_back(&f);
    CharacterInfo tmp;
    f.GetCharacterInfo(0x4E00 + 150, tmp, 40, FontStyle::Normal, true);
  };
  CharacterInfo info;
  char32_t c = 0x4E00;
  while (rebuilt.empty()) ASSERT_TRUE(a->GetCharacterInfo(c++, info, 100, FontStyle::Normal, true));
  // c has already moved past the last code asked for, and glyph indexes start at 1. If c is
  // 0x4E05, the last code was 0x4E04 and k is 5.
  const int k = static_cast<int>(c - 1 - 0x4E00) + 1;
  EXPECT_EQ(info.glyphWidth, FakeFreeType::Width(k, 100));
  EXPECT_EQ(info.glyphHeight, FakeFreeType::Height(k, 100));
  const int ts = FreeTypeFont::textureSize();
  // Adding 1 steps over the border to the glyph's first pixel. The atlas side is a power of two,
  // so the division and this multiplication are exact and the cast loses nothing.
  const int x = static_cast<int>(info.uvTopLeft.x * ts) + 1, y = static_cast<int>(info.uvTopLeft.y * ts) + 1;
  EXPECT_EQ(FreeTypeFont::textureRawData()[y * ts + x], FakeFreeType::Pixel(k, 100, 0, 0, false));
}

}  // namespace
}  // namespace font_test
