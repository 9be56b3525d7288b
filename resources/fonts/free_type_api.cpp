/*
 * Forwards each font call to the currently installed rasteriser library and installs the native
 * one on first need. Contexts, faces and glyph calls go through Library(), whereas PtrMemcpy and
 * DestroyContext do not, so neither of them triggers an installation.
 */
#include "resources/fonts/free_type_api.h"

#include "resources/fonts/native_freetype.h"

namespace {
// Current() is asked again on each call instead of being cached, so a library installed later
// takes effect at once. A context must still go back to the library that created it.
platform::FreeTypeLibrary& Library() {
  if (platform::FreeTypeLibrary::Current() == nullptr)
    platform::FreeTypeLibrary::Install(platform::CreateNativeFreeType());
  return *platform::FreeTypeLibrary::Current();
}
}  // namespace

void* FreeTypeAPI::CreateContext() { return Library().CreateContext(); }

void* FreeTypeAPI::OpenFace(void* context, std::int32_t fileSize,
                            platform::FreeTypeReadCallback read) {
  return Library().OpenFace(context, fileSize, read);
}

std::int32_t FreeTypeAPI::GetCharIndex(void* context, std::int32_t code) {
  return Library().GetCharIndex(context, code);
}

const std::uint8_t* FreeTypeAPI::GetGlyph(void* context, std::int32_t code, Glyph& glyph,
                                          std::int32_t fontSize, std::int32_t bBold,
                                          std::int32_t bItalic) {
  return Library().GetGlyph(context, code, glyph, fontSize, bBold, bItalic);
}

const std::uint8_t* FreeTypeAPI::GetGlyphByIndex(void* context, std::int32_t index, Glyph& glyph,
                                                 std::int32_t fontSize, std::int32_t bBold,
                                                 std::int32_t bItalic) {
  return Library().GetGlyphByIndex(context, index, glyph, fontSize, bBold, bItalic);
}

std::int32_t FreeTypeAPI::PtrMemcpy(void* destination, const void* source, std::int32_t size) {
  return platform::FreeTypeLibrary::PtrMemcpy(destination, source, size);
}

void FreeTypeAPI::DestroyContext(void* context) {
  // With no library installed there is nothing to release the context with, so the call does
  // nothing.
  if (context != nullptr && platform::FreeTypeLibrary::Current() != nullptr)
    platform::FreeTypeLibrary::Current()->DestroyContext(context);
}
