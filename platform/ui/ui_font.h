// The UI toolkit's font kinds: the font interface that a rasterised font implements, the
// character info it answers, the hook the toolkit re-lays text out from when an atlas was
// rebuilt, the dynamic-font object that wraps such a font under a name, the toolkit's font
// registry by name, and the toolkit's replaceable shader lookup.
//
// Thread-safety: main thread only (the toolkit lays text out and draws there).
//
// Ownership: the registry holds its dynamic fonts (shared_ptr); a dynamic font holds its native
// font. Failure: lookups of unknown names answer null; nothing here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/assets/texture.h"

namespace platform {

class Shader;

// The engine's font style.
enum class FontStyle : int { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

struct UVPoint {
  float x = 0;
  float y = 0;
  bool operator==(const UVPoint&) const = default;
};

// One laid-out glyph: metrics in pixels and the glyph's corners in the font's texture.
struct CharacterInfo {
  std::int32_t index = 0;  // the code point
  std::int32_t glyphWidth = 0;
  std::int32_t glyphHeight = 0;
  std::int32_t advance = 0;
  std::int32_t bearing = 0;
  std::int32_t minX = 0;
  std::int32_t maxX = 0;
  std::int32_t minY = 0;
  std::int32_t maxY = 0;
  std::int32_t size = 0;
  FontStyle style = FontStyle::Normal;
  UVPoint uvBottomLeft;
  UVPoint uvTopLeft;
  UVPoint uvTopRight;
  UVPoint uvBottomRight;
};

namespace ui {

// The font interface of the toolkit, in its slot order. Text is UTF-8; characters are code points.
class BaseFont {
 public:
  virtual ~BaseFont() = default;

  virtual std::shared_ptr<Texture2D> mainTexture() const = 0;
  // The script the text being laid out asks for (the system's font-type number).
  virtual void PrepareFontType(std::int16_t type) = 0;
  virtual void RequestCharactersInTexture(const std::string& text, int fontSize, FontStyle style,
                                          bool loadGlyph) = 0;
  virtual bool GetCharacterInfo(char32_t ch, CharacterInfo& info, int size, FontStyle style,
                                bool loadGlyph) = 0;
  virtual bool HasCharacter(char32_t ch) = 0;

  // Set by the toolkit: called with a font whose texture was rebuilt, so that every text drawn
  // with it is laid out again. Empty by default.
  static std::function<void(BaseFont&)> textureRebuilt;
};

// A font the toolkit can use by name.
class DynamicFont {
 public:
  DynamicFont(std::string name, std::shared_ptr<BaseFont> nativeFont)
      : name_(std::move(name)), nativeFont_(std::move(nativeFont)) {}

  const std::string& name() const { return name_; }
  const std::shared_ptr<BaseFont>& nativeFont() const { return nativeFont_; }

 private:
  // constant after construction
  const std::string name_;
  const std::shared_ptr<BaseFont> nativeFont_;
};

// The toolkit's replaceable shader lookup (the launcher binds it to its cached lookup). Unset, the
// toolkit uses the engine's lookup by name.
class ShaderConfig {
 public:
  ShaderConfig() = delete;
  using Lookup = std::function<std::shared_ptr<Shader>(const std::string& name)>;
  static Lookup Get;
  // Get when set, else the engine's lookup.
  static std::shared_ptr<Shader> GetShader(const std::string& name);
};

// The toolkit's fonts by name.
class FontManager {
 public:
  FontManager() = delete;
  // Registers `font` under `alias`, replacing the font registered under it before.
  static void RegisterFont(std::shared_ptr<DynamicFont> font, const std::string& alias);
  static void UnregisterFont(const std::string& alias);
  static std::shared_ptr<DynamicFont> GetFont(const std::string& name);
  static std::size_t Count();
  static void Clear();
};

}  // namespace ui
}  // namespace platform
