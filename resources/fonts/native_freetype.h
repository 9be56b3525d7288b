// The native font rasteriser "freetype" over Debian's FreeType library: the implementation of
// platform::FreeTypeLibrary (platform/media/freetype.h) that the client uses. It is compiled into this
// library because this is where FreeType is linked.
//
// Each context holds one face, opened from a FreeType stream whose reads go to the context's read
// callback, so the font file is read on demand and never loaded whole. Rendering sets the pixel
// size, loads the glyph, slants the outline for italic and renders 8-bit coverage; rows are copied
// tightly (FreeType's padded or upward rows included) into the context's bitmap buffer.
//
// Thread-safety: none; one thread uses an instance (the main thread). Ownership: the instance owns
// its FreeType library handle and every context; destroying it closes all faces.
// Failure: as platform/media/freetype.h says; a file FreeType cannot parse fails OpenFace, a glyph it
// cannot load or render (or whose bitmap would exceed 16 MiB) answers null; an outline glyph's box
// is checked against that cap before FreeType renders it, so a hostile font cannot make it
// allocate the bitmap first.
#pragma once

#include <memory>

#include "platform/media/freetype.h"

namespace platform {

std::unique_ptr<FreeTypeLibrary> CreateNativeFreeType();

}  // namespace platform
