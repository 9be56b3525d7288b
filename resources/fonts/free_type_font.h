// A font registered with the native rasteriser, as the UI toolkit draws with it, and the one glyph
// atlas that all such fonts share.
//
// Glyphs are rendered on demand, once per character id, and packed into a shared 8-bit alpha
// texture (512 x 512 at first). A glyph this font cannot render is taken from another registered
// font of the same style class; a character no font has gets a 1 x 1 placeholder. When the atlas
// is full it is rebuilt larger (up to 1024 in the first rebuild of a frame, up to the device's
// largest texture size in further rebuilds of the same frame), emptied, and the toolkit is told
// through BaseFont::textureRebuilt to lay every text out again. At the device limit the largest
// rendered size shrinks by 24 pixels (not below 24).
//
// Character id (int64): bits 0-31 code point, 32-47 pixel size, 48-55 style (a normal request is
// recorded with the font's own style), bit 56 loadGlyph, bits 60-63 the requested script.
//
// Thread-safety: main thread only; the shared atlas takes no lock.
// Ownership: FreeTypeFontManager holds the fonts (shared_ptr); a font owns its stream; the atlas
// owns its texture. Failure: nothing throws; a size outside 1..65535 or a glyph that fits no atlas
// the device allows is answered with the placeholder and false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"
#include "platform/ui/ui_font.h"
#include "resources/fonts/font_support.h"
#include "resources/fonts/free_type_api.h"
#include "resources/fonts/glyph_packer.h"

class FreeTypeFont : public platform::ui::BaseFont {
 public:
  FreeTypeFont(platform::FontStyle style, FontSupport::Type type,
               std::shared_ptr<platform::Stream> stream);
  ~FreeTypeFont() override;

  // --- the toolkit's font interface ---
  std::shared_ptr<platform::Texture2D> mainTexture() const override;
  void PrepareFontType(std::int16_t type) override;
  void PrepareFontType(FontSupport::Type type) { reqType = type; }
  void RequestCharactersInTexture(const std::string& text, int fontSize, platform::FontStyle style,
                                  bool loadGlyph) override;
  bool GetCharacterInfo(char32_t ch, platform::CharacterInfo& info, int size,
                        platform::FontStyle style, bool loadGlyph) override;
  bool HasCharacter(char32_t ch) override;

  // --- atlas operations ---
  std::int64_t GetCharId(int charCode, int size, platform::FontStyle style, bool loadGlyph) const;
  void RequestCharacterInTexture(int charCode, int fontSize, platform::FontStyle style,
                                 bool loadGlyph);
  // Renders with this font when its style allows `charStyle`; fills tmpGlyph. Null otherwise.
  const std::uint8_t* RequestCharacterForStyle(int charCode, int fontSize,
                                               platform::FontStyle charStyle);
  void PackBitmapCharacter(std::int64_t charId, int fontSize, const std::uint8_t* data);
  void AddCharacterGlyphInfo(std::int64_t charId, float uvMinX, float uvMaxX, float uvMinY,
                             float uvMaxY, int fontSize);
  static void RebuildTexture();
  // Uploads the atlas pixels when they changed since the last upload. Called before drawing.
  static void Apply();

  platform::FontStyle style() const { return style_; }
  FontSupport::Type fontType() const { return fontType_; }
  FontSupport::Type requestedType() const { return reqType; }
  void* context() const { return pContext; }
  const std::shared_ptr<platform::Stream>& fontStream() const { return stream; }

  // --- the shared atlas, read-only for callers ---
  static int textureSize();
  static int fontMaxSize();
  static int rebuildFrame();
  static bool textureChanged();
  static std::size_t characterCount();
  static const std::vector<std::uint8_t>& textureRawData();
  static const GlyphPacker& texturePacker();
  static const FreeTypeAPI::Glyph& tmpGlyph();
  // Back to a fresh 512 x 512 atlas with the initial settings (tests and shutdown).
  static void ResetSharedState();

 private:
  friend class FreeTypeFontManager;

  // Whether the CJK mapping table applies: it holds glyph indexes of the simplified-Chinese
  // face, so only the first Default font of this style class (the one it ships with) uses it.
  bool OwnsCJKMapping() const;

  // constant after construction
  const platform::FontStyle style_;
  const FontSupport::Type fontType_;
  const std::shared_ptr<platform::Stream> stream;

  void* pContext = nullptr;  // set by FreeTypeFontManager::RegisterFont
  FontSupport::Type reqType;
};
