// The native font rasteriser, loaded by the name "freetype": what the system's font registration
// calls to open a font face and to render glyphs into 8-bit coverage bitmaps.
//
// The system reaches the library only through FreeTypeLibrary::Current(). Two implementations exist:
// the real one over Debian's FreeType (resources/fonts/native_freetype.h; it lives beside the font
// code because that is the library FreeType is linked into) and FakeFreeType
// (platform/freetype_fake.h), which renders deterministic bitmaps for tests that need exact pixels.
// Tests install the one they want with Install(); without an installation the font code installs
// the real one on first use.
//
// The calling convention is the native one: contexts and bitmaps are plain pointers, and the font
// file is read only through a C read callback, so a face never holds the file in memory unless the
// callback's owner does.
//
// Thread-safety: none. A context and everything it returns belong to the thread that calls into it
// (the main thread in the system). Install/Current are main-thread only as well.
//
// Ownership: the library owns its contexts; a context lives until DestroyContext or the library's
// destruction. A bitmap returned by GetGlyph/GetGlyphByIndex is owned by its context and stays valid
// until the next call on that context.
//
// Failure: nothing here throws. CreateContext answers null, OpenFace answers anything but the
// context, GetCharIndex answers 0, GetGlyph/GetGlyphByIndex answer null. A font file that is broken
// or shorter than announced fails OpenFace (or a later render) and never reads outside a buffer.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Glyph metrics exchanged with the library by reference: nine int32 fields in this order (pixels).
struct FreeTypeGlyph {
  std::int32_t code = 0;     // code point (left alone by a render by glyph index)
  std::int32_t bearing = 0;  // horizontal distance from the pen to the bitmap's left edge
  std::int32_t advance = 0;  // pen advance, rounded to whole pixels
  std::int32_t minX = 0;     // bitmap box relative to the pen and the baseline (y up)
  std::int32_t maxX = 0;
  std::int32_t minY = 0;
  std::int32_t maxY = 0;
  std::int32_t width = 0;    // bitmap size; the bitmap is `height` rows of `width` bytes
  std::int32_t height = 0;
};

// Reads up to `size` bytes of the font file at `offset` into `buffer`; answers the bytes
// delivered (0 at the end of the file or on failure).
using FreeTypeReadCallback = std::int32_t (*)(void* context, std::int32_t offset, void* buffer,
                                              std::int32_t size);

class FreeTypeLibrary {
 public:
  virtual ~FreeTypeLibrary() = default;

  // A new context for one font; null on failure.
  virtual void* CreateContext() = 0;
  // Opens the context's face from a file of `fileSize` bytes read through `read`, which gets the
  // context as its first argument. Answers the context itself on success.
  virtual void* OpenFace(void* context, std::int32_t fileSize, FreeTypeReadCallback read) = 0;
  // The face's glyph index for a code point; 0 when it has none (or the context is unknown).
  virtual std::int32_t GetCharIndex(void* context, std::int32_t code) = 0;
  // Renders a code point at a pixel size, fills `glyph` (code included) and answers width x height
  // coverage bytes, tightly packed; null when the face has no glyph. A glyph without pixels (the
  // space) answers a non-null pointer with width or height 0. `italic` 1 slants the outline;
  // `bold` is accepted and ignored (the callers always pass 0).
  virtual const std::uint8_t* GetGlyph(void* context, std::int32_t code, FreeTypeGlyph& glyph,
                                       std::int32_t fontSize, std::int32_t bold,
                                       std::int32_t italic) = 0;
  // The same for a glyph index; `glyph.code` is left as the caller set it. Index 0 answers null.
  virtual const std::uint8_t* GetGlyphByIndex(void* context, std::int32_t index,
                                              FreeTypeGlyph& glyph, std::int32_t fontSize,
                                              std::int32_t bold, std::int32_t italic) = 0;
  // Releases a context and its face. Unknown or null contexts are ignored.
  virtual void DestroyContext(void* context) = 0;

  // Copies `size` bytes between native addresses; answers `size` (0 for a null pointer or a size
  // of 0 or less, copying nothing).
  static std::int32_t PtrMemcpy(void* destination, const void* source, std::int32_t size);

  // The library the process uses; null until something is installed.
  static FreeTypeLibrary* Current();
  // Replaces the process's library (null uninstalls). The previous one is destroyed, with its
  // contexts: whoever holds those contexts must be dropped first.
  static void Install(std::unique_ptr<FreeTypeLibrary> library);
};

}  // namespace platform
