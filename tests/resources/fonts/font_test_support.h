// Shared set-up of the font tests: a clean font manager, atlas, engine clock and toolkit
// registry per test, log capture through Logger's sinks, and helpers that register fonts.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/logger.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "platform/assets/asset_bundle_stream.h"
#include "platform/media/freetype_fake.h"
#include "platform/assets/texture.h"
#include "platform/base/time.h"
#include "platform/ui/ui_font.h"
#include "resources/fonts/font_support.h"
#include "resources/fonts/free_type_font.h"
#include "resources/fonts/free_type_font_manager.h"

namespace font_test {

// Fonts, atlas, clock and toolkit registry are static state shared by the whole process. They are
// reset before each test as well as after it, so neither test order nor an earlier failure shows
// through.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeTypeFontManager::Reset();
    FontSupport::Reset();
    platform::ui::FontManager::Clear();
    platform::Time::Reset();
    platform::Texture2D::SetMaxTextureSize(4096);
    rebuilt.clear();
    // The callback captures this fixture, which dies with the test. TearDown has to remove it, or
    // a later rebuild would write through a dangling pointer.
    platform::ui::BaseFont::textureRebuilt = [this](platform::ui::BaseFont& f) {
      rebuilt.push_back(&f);
    };
    // Comes last, so that lines logged by the resets above do not count as output of the test.
    capture_.Clear();
  }
  void TearDown() override {
    FreeTypeFontManager::Reset();
    FontSupport::Reset();
    platform::ui::FontManager::Clear();
    platform::ui::BaseFont::textureRebuilt = nullptr;
    // The fonts were dropped at the top, before the library that made their contexts is taken
    // away.
    platform::FreeTypeLibrary::Install(nullptr);
    platform::Texture2D::SetMaxTextureSize(4096);
    platform::Time::Reset();
  }

  // Call this before registering fonts, so that they open on the fake. The library takes
  // ownership, and the returned reference is good only until the next Install, at the latest the
  // one in TearDown.
  platform::FakeFreeType& InstallFake() {
    auto fake = std::make_unique<platform::FakeFreeType>();
    // The plain pointer is taken before the move, as the move leaves fake empty.
    platform::FakeFreeType* raw = fake.get();
    platform::FreeTypeLibrary::Install(std::move(fake));
    return *raw;
  }

  static std::shared_ptr<platform::Stream> MemoryStream(std::vector<std::uint8_t> bytes) {
    return std::make_shared<platform::MemoryReadStream>(std::move(bytes));
  }

  // The order of codes matters: the fake numbers glyphs from 1 in that order, so {U'A', U'B'}
  // makes B glyph 2. The font file exists only in memory.
  static std::shared_ptr<FreeTypeFont> RegisterFake(const std::string& name, FontSupport::Type type,
                                                    platform::FontStyle style,
                                                    const std::vector<char32_t>& codes) {
    return FreeTypeFontManager::RegisterFont(
        name, type, style, MemoryStream(platform::FakeFreeType::MakeFontFile(codes)));
  }

  // True if the text occurs anywhere within a line, so tests need not repeat a whole log line.
  static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // One entry per font for each rebuild, in the order of the calls. The pointers do not own the
  // fonts.
  std::vector<platform::ui::BaseFont*> rebuilt;
  // The texts logged at each level.
  std::vector<std::string> Infos() const { return capture_.Texts('I'); }
  std::vector<std::string> Warnings() const { return capture_.Texts('W'); }
  std::vector<std::string> Errors() const { return capture_.Texts('E'); }
  test_support::LogCapture capture_;
};

// A real font file from Debian's font packages, copied into a per-test folder; empty when the
// package is not installed (the test then skips).
inline std::string CopySystemFont(const std::string& file, const std::string& folder) {
  static const char* kDirs[] = {"/usr/share/fonts/truetype/dejavu/",
                                "/usr/share/fonts/truetype/noto/"};
  // The first folder that has the file wins.
  for (const char* d : kDirs) {
    std::filesystem::path src = std::string(d) + file;
    if (std::filesystem::exists(src)) {
      std::filesystem::create_directories(folder);
      std::filesystem::path dst = std::filesystem::path(folder) / file;
      // Overwriting lets one test copy the same font twice without an error.
      std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
      return dst.string();
    }
  }
  return {};
}

// Reads raw bytes through stream buffer iterators, which skip no whitespace. A file that cannot be
// opened gives an empty vector.
inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder for one test; the caller removes it.
inline std::string TempFolder(const std::string& name) { return test_support::MakeTempDir("rt_fonts_" + name + "_"); }

}  // namespace font_test
