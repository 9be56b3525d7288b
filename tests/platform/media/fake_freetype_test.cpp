// The fake font rasteriser and font library shims: pixels, broken files, copies, name clashes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/freetype_fake.h"
#include "platform/assets/texture.h"
#include "platform/ui/ui_font.h"

namespace platform {
namespace {

// The read callback sees the bytes of `file`; the context is the file itself here.
std::vector<std::uint8_t>* gFile = nullptr;
// Drives a fake font rasteriser from context to face to glyph, and checks raw copies, texture
// uploads and font registration beside it. OpenFace pulls the font through ReadFile, which serves
// whatever gFile points to, so a test must set gFile before it opens a face. Glyph size and pixels
// depend only on the arguments given, which lets the tests compute what they expect. The texture
// limit and the font registry are static, so the tests that change them set them again at the end.
std::int32_t ReadFile(void*, std::int32_t offset, void* buffer, std::int32_t size) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= gFile->size()) return 0;
  // A read near the end is cut to what is left: 8 bytes asked at offset 6 of a 10-byte file give
  // 4.
  std::int32_t n = std::min<std::int32_t>(size, static_cast<std::int32_t>(gFile->size()) - offset);
  std::memcpy(buffer, gFile->data() + offset, static_cast<std::size_t>(n));
  return n;
}

TEST(FakeFreeType, OpensThroughCallbackAndRendersDeterministicPixels) {
  FakeFreeType ft;
  std::vector<char32_t> codes;
  for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c) codes.push_back(c);  // > one 4096-byte read
  codes.push_back(U'A');
  codes.push_back(U' ');
  auto file = FakeFreeType::MakeFontFile(codes);
  gFile = &file;
  void* ctx = ft.CreateContext();
  ASSERT_NE(ctx, nullptr);
  // Success is shown by getting the context itself back; for a broken file the result is something
  // else.
  ASSERT_EQ(ft.OpenFace(ctx, static_cast<std::int32_t>(file.size()), &ReadFile), ctx);
  EXPECT_GT(ft.readCallbackCalls(), 2);
  // Indexes follow the order of the code list and start at 1, so the code after the first 2000 is
  // 2001. Index 0 means the font lacks the character.
  EXPECT_EQ(ft.GetCharIndex(ctx, 'A'), 2001);
  EXPECT_EQ(ft.GetCharIndex(ctx, 'B'), 0);

  FreeTypeGlyph g;
  const std::uint8_t* p = ft.GetGlyph(ctx, 'A', g, 24, 0, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(g.code, 'A');
  EXPECT_EQ(g.width, FakeFreeType::Width(2001, 24));
  EXPECT_EQ(g.height, FakeFreeType::Height(2001, 24));
  // Rows are packed with no padding, so width + 3 is row 1, column 3.
  EXPECT_EQ(p[g.width + 3], FakeFreeType::Pixel(2001, 24, 1, 3, true));

  FreeTypeGlyph byIndex;
  // A marker value: a lookup by index fills in the glyph but must not touch its code.
  byIndex.code = 77;
  ASSERT_NE(ft.GetGlyphByIndex(ctx, 1, byIndex, 20, 0, 0), nullptr);
  EXPECT_EQ(byIndex.code, 77);  // left alone
  EXPECT_EQ(ft.GetGlyphByIndex(ctx, 0, byIndex, 20, 0, 0), nullptr);
  EXPECT_EQ(ft.GetGlyphByIndex(ctx, 5000, byIndex, 20, 0, 0), nullptr);

  FreeTypeGlyph space;
  const std::uint8_t* s = ft.GetGlyph(ctx, ' ', space, 24, 0, 0);
  // A blank glyph still gives a non-null pointer, so null means failure and not an empty picture.
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(space.width * space.height, 0);
  EXPECT_EQ(space.advance, 6);
  // The two refused index lookups are counted along with the three that succeeded.
  EXPECT_EQ(ft.renderCalls().size(), 5u);
}

TEST(FakeFreeType, BrokenFilesFailToOpen) {
  FakeFreeType ft;
  auto good = FakeFreeType::MakeFontFile({U'a', U'b', U'c'});
  std::vector<std::vector<std::uint8_t>> bad;
  bad.push_back({});                                              // empty
  bad.push_back(std::vector<std::uint8_t>(good.begin(), good.end() - 1));  // truncated
  bad.push_back(good);
  bad.back()[0] = 'X';                                            // wrong signature
  bad.push_back(good);
  bad.back()[11] = 0x7F;                                          // count the file cannot hold
  for (auto& file : bad) {
    gFile = &file;
    void* ctx = ft.CreateContext();
    EXPECT_NE(ft.OpenFace(ctx, static_cast<std::int32_t>(file.size()), &ReadFile), ctx);
    // Lookups on a context whose face failed to open find nothing.
    EXPECT_EQ(ft.GetCharIndex(ctx, 'a'), 0);
  }
  ft.SetFailCreateContext(true);
  EXPECT_EQ(ft.CreateContext(), nullptr);
}

TEST(FreeTypeLibrary, PtrMemcpyRefusesNullAndNonPositiveSizes) {
  char a[4] = {1, 2, 3, 4}, b[4] = {};
  EXPECT_EQ(FreeTypeLibrary::PtrMemcpy(b, a, 4), 4);
  EXPECT_EQ(std::memcmp(a, b, 4), 0);
  EXPECT_EQ(FreeTypeLibrary::PtrMemcpy(nullptr, a, 4), 0);
  EXPECT_EQ(FreeTypeLibrary::PtrMemcpy(b, a, -1), 0);
}

TEST(Texture2D, UploadsRecordBytesAndRespectTheDeviceLimit) {
  Texture2D::SetMaxTextureSize(1024);
  EXPECT_EQ(Texture2D::Create(2048, 2048, TextureFormat::Alpha8, false), nullptr);
  EXPECT_EQ(Texture2D::Create(0, 16, TextureFormat::Alpha8, false), nullptr);
  // Read as a baseline, since textures from elsewhere in the process would count too.
  const int live = Texture2D::LiveCount();
  auto t = Texture2D::Create(4, 2, TextureFormat::Alpha8, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Texture2D::LiveCount(), live + 1);
  std::uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Loading only stages the 4 * 2 one-byte pixels; the upload happens in Apply.
  t->LoadRawTextureData(px, 8);
  EXPECT_EQ(t->uploadCount(), 0);
  t->Apply(false);
  EXPECT_EQ(t->uploadCount(), 1);
  EXPECT_EQ(t->uploadedBytes(), std::vector<std::uint8_t>(px, px + 8));
  t->Destroy();
  // A second Destroy must not lower the live count again.
  t->Destroy();
  EXPECT_TRUE(t->destroyed());
  EXPECT_EQ(Texture2D::LiveCount(), live);
  t->Apply(false);
  EXPECT_EQ(t->uploadCount(), 1);
  Texture2D::SetMaxTextureSize(4096);
}

TEST(UiFontManager, RegisteringUnderATakenNameReplaces) {
  ui::FontManager::Clear();
  auto a = std::make_shared<ui::DynamicFont>("A", nullptr);
  auto b = std::make_shared<ui::DynamicFont>("B", nullptr);
  ui::FontManager::RegisterFont(a, "X");
  ui::FontManager::RegisterFont(b, "X");
  EXPECT_EQ(ui::FontManager::GetFont("X"), b);
  EXPECT_EQ(ui::FontManager::GetFont("Y"), nullptr);
  // One entry, so the second font took the place of the first under the name.
  EXPECT_EQ(ui::FontManager::Count(), 1u);
  ui::FontManager::Clear();
}

}  // namespace
}  // namespace platform
