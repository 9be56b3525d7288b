// Registers font files with the native rasteriser and with the UI toolkit, keeps the registered
// fonts by style class, and serves the rasteriser's reads of the font files.
//
// A font's file stays open for as long as the font lives: the rasteriser reads it on demand
// through OnQuillonReadFontStream, which seeks the font's stream and copies the bytes out.
//
// Thread-safety: main thread only (static state, no lock); the read callback runs on the thread
// that called into the rasteriser, which is the main thread.
// Ownership: allFonts holds every registered font; the toolkit's registry holds a dynamic-font
// wrapper of each. Failure: RegisterFont raises Core::Error "FreeTypeFont:CreateContext failed!"
// or "FreeTypeFont:OpenFace failed!" (the half-registered font is dropped again, its context
// released) and Core::InvalidOperation "Not implement!" for a style other than normal or bold.
// The read callback never throws: a stream that fails answers 0 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"
#include "platform/media/freetype.h"
#include "platform/ui/ui_font.h"
#include "resources/fonts/font_support.h"
#include "resources/fonts/free_type_font.h"

class FreeTypeFontManager {
 public:
  using FontList = std::vector<std::shared_ptr<FreeTypeFont>>;

  FreeTypeFontManager() = delete;

  static std::shared_ptr<FreeTypeFont> RegisterFont(const std::string& name, FontSupport::Type type,
                                                    platform::FontStyle style,
                                                    std::shared_ptr<platform::Stream> stream);
  // normalStyles for normal and italic, boldStyles for bold and bold-italic, null otherwise.
  static const FontList* GetStyleFonts(platform::FontStyle style);
  // The first font of GetStyleFonts(style) registered for `type`, or null.
  static std::shared_ptr<FreeTypeFont> GetStyleFont(FontSupport::Type type,
                                                    platform::FontStyle style);
  // True when every character of the UTF-8 text has a glyph in some normal-style font.
  static bool HasCharacters(std::string_view str);
  // The rasteriser's read callback: up to `size` bytes of the font file of the font whose context
  // is `pContext`, from `offset`, into `buffer`; answers the bytes delivered.
  static std::int32_t OnQuillonReadFontStream(void* pContext, std::int32_t offset, void* buffer,
                                              std::int32_t size);

  static FontList allFonts;
  // Kept for the process: the rasteriser holds on to it for every face.
  static const platform::FreeTypeReadCallback OnQuillonReadFontStreamCallBack;

  static std::size_t byteBufferSize() { return byteBuffer.size(); }
  // Forgets every font (releasing its context) and the shared atlas, for tests and shutdown.
  // The toolkit's registry is left alone.
  static void Reset();

 private:
  static FontList normalStyles;
  static FontList boldStyles;
  static std::vector<std::uint8_t> byteBuffer;
  static FreeTypeFont* lastReaderFont;
};
