/*
 * Renders glyphs on demand into one alpha texture shared by all fonts and caches their metrics and
 * uv coordinates. GetCharacterInfo looks in the cache first; on a miss the glyph is rasterised by
 * this font or another font of a matching style, packed, copied into a memory buffer and recorded.
 * A full atlas is rebuilt empty, which drops all cached entries and tells the toolkit through
 * textureRebuilt. Apply must run afterwards to upload the buffer, since packing alone does not
 * change the texture. PrepareFontType must come before the requests it is meant for.
 */
#include "resources/fonts/free_type_font.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "foundation/logger.h"
#include "platform/app/app.h"
#include "platform/base/time.h"
#include "resources/fonts/free_type_font_manager.h"

namespace {

constexpr int kInitialTextureSize = 512;
constexpr int kInitialFontMaxSize = 120;
constexpr int kPadding = 2;
constexpr int kSpace = 32;

// State shared by all fonts. The texture, raw buffer and packer must have the same side length,
// because uv values and row offsets are computed from textureSize.
struct Atlas {
  Atlas() { Reset(); }

  void Reset() {
    tmpGlyph = FreeTypeAPI::Glyph{};
    characters.clear();
    textureSize = kInitialTextureSize;
    fontMaxSize = kInitialFontMaxSize;
    texturePacker.Reset(textureSize, textureSize, kPadding);
    // The old texture is destroyed explicitly before the pointer is replaced, so holders of the
    // old pointer must fetch mainTexture again.
    if (texture) texture->Destroy();
    texture = platform::Texture2D::Create(textureSize, textureSize,
                                          platform::TextureFormat::Alpha8, false);
    textureRawData.assign(static_cast<std::size_t>(textureSize) * textureSize, 0);
    rebuildFrame = 0;
    textureChanged = false;
  }

  FreeTypeAPI::Glyph tmpGlyph;
  std::unordered_map<std::int64_t, platform::CharacterInfo> characters;
  int textureSize = kInitialTextureSize;
  int fontMaxSize = kInitialFontMaxSize;
  GlyphPacker texturePacker{kInitialTextureSize, kInitialTextureSize, kPadding};
  std::shared_ptr<platform::Texture2D> texture;
  std::vector<std::uint8_t> textureRawData;
  int rebuildFrame = 0;
  bool textureChanged = false;
};

// Built on first use, so the texture is not created during static initialisation.
Atlas& A() {
  static Atlas atlas;
  return atlas;
}

bool IsItalicRequest(platform::FontStyle s) {
  return s == platform::FontStyle::Italic || s == platform::FontStyle::BoldAndItalic;
}

float Uv(int pixels) {
  return static_cast<float>(pixels) / static_cast<float>(A().textureSize);
}

platform::CharacterInfo Placeholder(int code, int size, platform::FontStyle style) {
  platform::CharacterInfo info;
  const float t = 1.0f / static_cast<float>(A().textureSize);
  info.index = code;
  info.glyphWidth = 1;
  info.glyphHeight = 1;
  info.advance = 1;
  info.maxX = 1;
  info.maxY = 1;
  info.size = size;
  info.style = style;
  info.uvBottomLeft = {0, t};
  info.uvTopLeft = {0, 0};
  info.uvTopRight = {t, 0};
  info.uvBottomRight = {t, t};
  return info;
}

}  // namespace

FreeTypeFont::FreeTypeFont(platform::FontStyle style, FontSupport::Type type,
                           std::shared_ptr<platform::Stream> stream_)
    : style_(style), fontType_(type), stream(std::move(stream_)), reqType(type) {
  Atlas& a = A();
  // A 1 by 1 rectangle is reserved before any glyph, so PackedCount() of 1 means an atlas without
  // glyphs; PackBitmapCharacter relies on this.
  if (a.texturePacker.PackedCount() == 0) {
    a.texturePacker.Insert(1, 1);
    a.texturePacker.Pack();
  }
}

FreeTypeFont::~FreeTypeFont() = default;

std::shared_ptr<platform::Texture2D> FreeTypeFont::mainTexture() const { return A().texture; }

void FreeTypeFont::PrepareFontType(std::int16_t type) {
  // Stays in force until the next call. It is part of the cache id, so the same character can have
  // one entry per language form.
  reqType = static_cast<FontSupport::Type>(type);
}

void FreeTypeFont::RequestCharactersInTexture(const std::string&, int, platform::FontStyle, bool) {
  // Glyphs are requested one by one through GetCharacterInfo.
}

std::int64_t FreeTypeFont::GetCharId(int charCode, int size, platform::FontStyle style,
                                     bool loadGlyph) const {
  // A Normal request is stored under the font's own style, so on a bold font Normal and Bold share
  // one entry.
  const platform::FontStyle recorded = style == platform::FontStyle::Normal ? style_ : style;
  // Bits 0-31 hold the code, 32-47 the size, 48-55 the style, 56 loadGlyph and 60-63 the requested
  // type. Code 0x41 at size 24 gives 0x001800000041 in the low 48 bits.
  std::uint64_t id = static_cast<std::uint32_t>(charCode);
  id |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(size) & 0xFFFFu) << 32;
  id |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(recorded) & 0xFFu) << 48;
  if (loadGlyph) id |= std::uint64_t{1} << 56;
  id |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(reqType) & 0xFu) << 60;
  return static_cast<std::int64_t>(id);
}

bool FreeTypeFont::GetCharacterInfo(char32_t ch, platform::CharacterInfo& info, int size,
                                    platform::FontStyle style, bool loadGlyph) {
  const int code = static_cast<int>(ch);
  // The id keeps 16 bits of size: anything else would alias another glyph's entry.
  if (size <= 0 || size > 0xFFFF) {
    info = Placeholder(code, size, style);
    return false;
  }
  Atlas& a = A();
  const std::int64_t id = GetCharId(code, size, style, loadGlyph);
  auto it = a.characters.find(id);
  if (it != a.characters.end()) {
    info = it->second;
    return true;
  }
  RequestCharacterInTexture(code, size, style, loadGlyph);
  // Searched again because the request may have added the entry, or rebuilt the atlas and
  // invalidated the iterator.
  it = a.characters.find(id);
  if (it != a.characters.end()) {
    info = it->second;
    return true;
  }
  info = Placeholder(code, size, style);
  a.characters.emplace(id, info);
  return false;
}

bool FreeTypeFont::HasCharacter(char32_t ch) {
  const int code = static_cast<int>(ch);
  if (FreeTypeAPI::GetCharIndex(pContext, code) != 0) return true;
  if (const auto* fonts = FreeTypeFontManager::GetStyleFonts(style_)) {
    for (const auto& f : *fonts)
      if (f.get() != this && FreeTypeAPI::GetCharIndex(f->pContext, code) != 0) return true;
  }
  return false;
}

void FreeTypeFont::RequestCharacterInTexture(int charCode, int fontSize, platform::FontStyle style,
                                             bool loadGlyph) {
  Atlas& a = A();
  // The id is taken from the requested size, before the limit applies. With a limit of 120, a
  // request for 200 is cached under 200 but its info.size is 120.
  const std::int64_t id = GetCharId(charCode, fontSize, style, loadGlyph);
  if (a.characters.count(id) != 0) return;
  int size = fontSize;
  if (size >= a.fontMaxSize) {
    if (platform::App::isEditor())
      Core::Logger::LogWarningFormat("charcode:{0} fontSize over limit:{1}/{2}", charCode, size,
                                     a.fontMaxSize);
    size = a.fontMaxSize;
  }
  const std::uint8_t* p = RequestCharacterForStyle(charCode, size, style);
  if (p == nullptr) {
    const bool ownClass =
        style == platform::FontStyle::Normal || style == platform::FontStyle::Italic;
    // Normal and Italic look among fonts of this font's own style; Bold and BoldAndItalic look
    // among fonts registered for the requested style.
    if (const auto* fonts = FreeTypeFontManager::GetStyleFonts(ownClass ? style_ : style)) {
      for (const auto& f : *fonts) {
        if (f.get() == this) continue;
        p = f->RequestCharacterForStyle(charCode, size, style);
        if (p != nullptr) break;
      }
    }
  }
  if (p == nullptr) return;
  if (charCode == kSpace) {
    // A space has nothing to draw, so it takes no room in the atlas and gets the uv of the first
    // pixel.
    AddCharacterGlyphInfo(id, 0, Uv(1), 0, Uv(1), size);
  } else if (loadGlyph) {
    PackBitmapCharacter(id, size, p);
  } else {
    // Only metrics were asked for: nothing is packed, and the uv do not point at a place holding
    // this glyph.
    AddCharacterGlyphInfo(id, 0, Uv(a.tmpGlyph.width), 0, Uv(a.tmpGlyph.height + 1), size);
  }
}

// Table indexes are glyph numbers of one particular font file, so only the font registered as
// Default for this style may use them.
bool FreeTypeFont::OwnsCJKMapping() const {
  return fontType_ == FontSupport::Type::Default &&
         FreeTypeFontManager::GetStyleFont(FontSupport::Type::Default, style_).get() == this;
}

// Returns the rasteriser's bitmap and leaves the metrics in the shared tmpGlyph, so both must be
// used before another glyph is rendered. Null means the style does not suit this font or the
// rasteriser has no glyph. A Normal font slants itself for Italic but refuses Bold, which sends
// the caller to the bold fonts.
const std::uint8_t* FreeTypeFont::RequestCharacterForStyle(int charCode, int fontSize,
                                                           platform::FontStyle charStyle) {
  using platform::FontStyle;
  const FontStyle s = style_;
  bool slanted = false;
  if (charCode == kSpace || charStyle == FontStyle::Normal) {
    slanted = (s == FontStyle::Normal || s == FontStyle::Bold) && IsItalicRequest(charStyle);
  } else if (charStyle == s) {
    slanted = false;
  } else if ((charStyle == FontStyle::Italic && s == FontStyle::Normal) ||
             (charStyle == FontStyle::BoldAndItalic && s == FontStyle::Bold)) {
    slanted = true;
  } else {
    return nullptr;
  }
  Atlas& a = A();
  const int italic = slanted ? 1 : 0;
  if ((reqType == FontSupport::Type::Japanese || reqType == FontSupport::Type::Korean ||
       reqType == FontSupport::Type::TraditionalChinese) &&
      OwnsCJKMapping()) {
    const int index = FontSupport::GetCJKCharIndex(reqType, charCode);
    // Index 0 means no special form, so the lookup falls through to the ordinary glyph for the
    // code.
    if (index != 0) {
      // GetGlyphByIndex is given only the index, so the character code is recorded here.
      a.tmpGlyph.code = charCode;
      return FreeTypeAPI::GetGlyphByIndex(pContext, index, a.tmpGlyph, fontSize, 0, italic);
    }
  }
  return FreeTypeAPI::GetGlyph(pContext, charCode, a.tmpGlyph, fontSize, 0, italic);
}

void FreeTypeFont::PackBitmapCharacter(std::int64_t charId, int fontSize,
                                       const std::uint8_t* data) {
  Atlas& a = A();
  const FreeTypeAPI::Glyph glyph = a.tmpGlyph;
  const int w = std::max(0, glyph.width), h = std::max(0, glyph.height);
  // A rebuild lets the toolkit lay text out again, which may render other glyphs into the
  // rasteriser's buffer and tmpGlyph: keep this glyph's own copy once a rebuild is due.
  std::vector<std::uint8_t> kept;
  GlyphPacker::Rect rect;
  while (true) {
    const int n = a.texturePacker.PackedCount();
    // The packer reports no failure directly: success shows as a count above `n`, and the new
    // rectangle is then the one at index n.
    a.texturePacker.Insert(w, h);
    a.texturePacker.Pack();
    if (a.texturePacker.PackedCount() > n) {
      rect = a.texturePacker.GetRect(n);
      break;
    }
    // Only the reserved rectangle in an atlas that cannot grow: this glyph never fits.
    if (n <= 1 && a.textureSize >= platform::Texture2D::MaxTextureSize()) {
      Core::Logger::LogError("Too many fonts chars to draw! TextureSize:" +
                             std::to_string(a.textureSize));
      return;
    }
    if (kept.empty() && data != nullptr) {
      kept.assign(data, data + static_cast<std::size_t>(w) * h);
      data = kept.data();
    }
    // Each round either enlarges the atlas or empties it, and the check above ends the loop once
    // an empty atlas of the largest size still has no room.
    RebuildTexture();
  }
  // Rendering during a rebuild may have overwritten tmpGlyph, and AddCharacterGlyphInfo reads its
  // metrics from there.
  a.tmpGlyph = glyph;
  const int ts = a.textureSize;
  // The bitmap is tightly packed at w bytes a row while the atlas row is ts bytes, so rows are
  // copied one at a time.
  for (int r = 0; r < h && data != nullptr; ++r)
    FreeTypeAPI::PtrMemcpy(a.textureRawData.data() + static_cast<std::size_t>(rect.y + r) * ts + rect.x,
                           data + static_cast<std::size_t>(r) * w, w);
  // The uv take in one pixel around the bitmap, matching the widened min and max in
  // AddCharacterGlyphInfo. A 10 by 12 glyph at (4, 6) spans x 3 to 15 and y 5 to 19.
  AddCharacterGlyphInfo(charId, Uv(rect.x - 1), Uv(rect.x + w + 1), Uv(rect.y - 1),
                        Uv(rect.y + h + 1), fontSize);
  a.textureChanged = true;
}

void FreeTypeFont::AddCharacterGlyphInfo(std::int64_t charId, float uvMinX, float uvMaxX,
                                         float uvMinY, float uvMaxY, int fontSize) {
  Atlas& a = A();
  const FreeTypeAPI::Glyph& g = a.tmpGlyph;
  platform::CharacterInfo info;
  info.index = static_cast<std::int32_t>(static_cast<std::uint64_t>(charId) & 0xFFFFFFFFu);
  info.glyphWidth = g.width;
  info.glyphHeight = g.height;
  info.advance = g.advance;
  info.bearing = g.bearing;
  info.minX = g.minX - 1;
  info.maxX = g.maxX + 1;
  info.minY = g.minY - 1;
  info.maxY = g.maxY + 1;
  info.size = fontSize;
  info.style = style_;
  // The top corners take the smaller v because the bitmap's first row is copied to the lowest
  // atlas row of its rectangle.
  info.uvBottomLeft = {uvMinX, uvMaxY};
  info.uvTopLeft = {uvMinX, uvMinY};
  info.uvTopRight = {uvMaxX, uvMinY};
  info.uvBottomRight = {uvMaxX, uvMaxY};
  a.characters[charId] = info;
}

void FreeTypeFont::RebuildTexture() {
  Atlas& a = A();
  const int largest = platform::Texture2D::MaxTextureSize();
  const int frame = platform::Time::frameCount();
  const int previousFrame = a.rebuildFrame;
  int size = a.textureSize;
  // The first rebuild in a frame goes to at most 1024, so 512 becomes 1024 and 2048 returns to
  // 1024. Another in the same frame means that was not enough, and the size doubles up to the
  // device limit.
  if (frame != a.rebuildFrame) {
    size = std::min(1024, 2 * size);
  } else if (size < largest) {
    size = std::min(largest, 2 * size);
  } else {
    Core::Logger::LogError("Too many fonts chars to draw! TextureSize:" + std::to_string(size));
    // At the largest size the only way left is smaller glyphs: the limit falls from 120 to 96, 72,
    // 48 and finally 24, where it stays.
    a.fontMaxSize = std::max(24, a.fontMaxSize - 24);
  }
  // No texture may exceed what the device can create.
  a.textureSize = std::min(size, largest);
  Core::Logger::LogFormat("RebuildTexture:{0} rebuildFrame:{1}", a.textureSize, previousFrame);
  if (a.texture) a.texture->Destroy();
  a.texture = platform::Texture2D::Create(a.textureSize, a.textureSize,
                                          platform::TextureFormat::Alpha8, false);
  a.textureRawData.assign(static_cast<std::size_t>(a.textureSize) * a.textureSize, 0);
  a.texturePacker.Reset(a.textureSize, a.textureSize, kPadding);
  a.texturePacker.Insert(1, 1);
  a.texturePacker.Pack();
  a.textureChanged = true;
  // Old entries hold uv of the destroyed texture, so they must be gone before the hook lets the
  // toolkit ask for glyphs again.
  a.characters.clear();
  // Set before the hook runs, so a rebuild caused from inside it counts as a second one in this
  // frame and may grow past 1024.
  a.rebuildFrame = frame;
  if (platform::ui::BaseFont::textureRebuilt) {
    // A copy: the toolkit's hook may register or rebuild while we walk.
    const auto fonts = FreeTypeFontManager::allFonts;
    for (const auto& f : fonts) platform::ui::BaseFont::textureRebuilt(*f);
  }
}

void FreeTypeFont::Apply() {
  Atlas& a = A();
  // Uploads the whole buffer once for however many glyphs were added since the last call, and
  // costs nothing when none were.
  if (!a.textureChanged) return;
  a.textureChanged = false;
  if (!a.texture) return;
  a.texture->LoadRawTextureData(a.textureRawData.data(), a.textureRawData.size());
  a.texture->Apply(false);
}

int FreeTypeFont::textureSize() { return A().textureSize; }
int FreeTypeFont::fontMaxSize() { return A().fontMaxSize; }
int FreeTypeFont::rebuildFrame() { return A().rebuildFrame; }
bool FreeTypeFont::textureChanged() { return A().textureChanged; }
std::size_t FreeTypeFont::characterCount() { return A().characters.size(); }
const std::vector<std::uint8_t>& FreeTypeFont::textureRawData() { return A().textureRawData; }
const GlyphPacker& FreeTypeFont::texturePacker() { return A().texturePacker; }
const FreeTypeAPI::Glyph& FreeTypeFont::tmpGlyph() { return A().tmpGlyph; }
// Leaves the packer empty, without the reserved pixel; the next font constructed puts it back.
void FreeTypeFont::ResetSharedState() { A().Reset(); }
