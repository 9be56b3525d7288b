// The binding to the native font rasteriser "freetype" (platform::FreeTypeLibrary): contexts,
// faces opened through a read callback, glyph lookup and rendering.
//
// Every call goes to platform::FreeTypeLibrary::Current(); when nothing is installed the first
// call installs the real FreeType rasteriser. Tests install the fake before registering fonts.
//
// Thread-safety: main thread only. Failure: as platform/media/freetype.h says (null / 0 answers).
#pragma once

#include <cstdint>

#include "platform/media/freetype.h"

struct FreeTypeAPI {
  using Glyph = platform::FreeTypeGlyph;

  static void* CreateContext();
  static void* OpenFace(void* context, std::int32_t fileSize, platform::FreeTypeReadCallback read);
  static std::int32_t GetCharIndex(void* context, std::int32_t code);
  static const std::uint8_t* GetGlyph(void* context, std::int32_t code, Glyph& glyph,
                                      std::int32_t fontSize, std::int32_t bBold,
                                      std::int32_t bItalic);
  static const std::uint8_t* GetGlyphByIndex(void* context, std::int32_t index, Glyph& glyph,
                                             std::int32_t fontSize, std::int32_t bBold,
                                             std::int32_t bItalic);
  static std::int32_t PtrMemcpy(void* destination, const void* source, std::int32_t size);
  // Releases a context (registration failures and resets only; fonts live for the process).
  static void DestroyContext(void* context);
};
