/*
 * Connects each font's stream to the rasteriser and sorts the opened fonts into two style lists,
 * which lookups scan in registration order. Registration calls into the rasteriser, which calls
 * back into the read function here; that function recognises the font by its context pointer,
 * seeks its stream and copies the bytes out through one shared buffer. The last font read is
 * remembered, so a run of reads for one face skips the search. That remembered pointer owns
 * nothing and has to be cleared whenever its font is dropped.
 */
#include "resources/fonts/free_type_font_manager.h"

#include <algorithm>
#include <limits>

#include "foundation/errors.h"
#include "resources/fonts/utf8_codepoints.h"

namespace {
constexpr std::size_t kInitialByteBuffer = 8192;

FreeTypeFontManager::FontList MakeList(std::size_t capacity) {
  FreeTypeFontManager::FontList list;
  list.reserve(capacity);
  return list;
}
}  // namespace

FreeTypeFontManager::FontList FreeTypeFontManager::allFonts = MakeList(8);
FreeTypeFontManager::FontList FreeTypeFontManager::normalStyles = MakeList(4);
FreeTypeFontManager::FontList FreeTypeFontManager::boldStyles = MakeList(4);
std::vector<std::uint8_t> FreeTypeFontManager::byteBuffer(kInitialByteBuffer);
FreeTypeFont* FreeTypeFontManager::lastReaderFont = nullptr;
const platform::FreeTypeReadCallback FreeTypeFontManager::OnQuillonReadFontStreamCallBack =
    &FreeTypeFontManager::OnQuillonReadFontStream;

std::shared_ptr<FreeTypeFont> FreeTypeFontManager::RegisterFont(
    const std::string& name, FontSupport::Type type, platform::FontStyle style,
    std::shared_ptr<platform::Stream> stream) {
  auto font = std::make_shared<FreeTypeFont>(style, type, stream);
  font->pContext = FreeTypeAPI::CreateContext();
  if (font->pContext == nullptr) throw Core::Error("FreeTypeFont:CreateContext failed!");
  // Listed before the face opens: the rasteriser reads the file through this font during OpenFace.
  allFonts.push_back(font);
  // A null stream counts as length 0, so it skips OpenFace and takes the same failure path as a
  // face that will not open.
  const std::int64_t length = stream ? stream->Length() : 0;
  void* opened = nullptr;
  // Offsets and sizes cross the callback as 32-bit signed values, so a file above 2147483647 bytes
  // is refused before the cast could change its length.
  if (length > 0 && length <= std::numeric_limits<std::int32_t>::max())
    opened = FreeTypeAPI::OpenFace(font->pContext, static_cast<std::int32_t>(length),
                                   OnQuillonReadFontStreamCallBack);
  if (opened != font->pContext) {
    // A font without a face would only ever answer "no glyph": do not keep it around.
    allFonts.erase(std::find(allFonts.begin(), allFonts.end(), font));
    // The reads made during OpenFace may have cached this font; left in place, the pointer would
    // dangle once the font is freed.
    if (lastReaderFont == font.get()) lastReaderFont = nullptr;
    FreeTypeAPI::DestroyContext(font->pContext);
    font->pContext = nullptr;
    throw Core::Error("FreeTypeFont:OpenFace failed!");
  }
  platform::ui::FontManager::RegisterFont(std::make_shared<platform::ui::DynamicFont>(name, font),
                                          name);
  if (style == platform::FontStyle::Normal)
    normalStyles.push_back(font);
  else if (style == platform::FontStyle::Bold)
    boldStyles.push_back(font);
  else
    throw Core::InvalidOperation("Not implement!");
  return font;
}

const FreeTypeFontManager::FontList* FreeTypeFontManager::GetStyleFonts(platform::FontStyle style) {
  switch (style) {
    case platform::FontStyle::Normal:
    case platform::FontStyle::Italic: return &normalStyles;
    case platform::FontStyle::Bold:
    case platform::FontStyle::BoldAndItalic: return &boldStyles;
  }
  return nullptr;
}

std::shared_ptr<FreeTypeFont> FreeTypeFontManager::GetStyleFont(FontSupport::Type type,
                                                                platform::FontStyle style) {
  const FontList* fonts = GetStyleFonts(style);
  if (fonts == nullptr) return nullptr;
  for (const auto& f : *fonts)
    if (f->fontType() == type) return f;
  return nullptr;
}

// Searches the normal-style fonts for each character in turn and stops at the first character that
// none of them has; glyph index 0 is the rasteriser's answer for a missing glyph. Different
// characters may come from different fonts, and text without characters gives true.
bool FreeTypeFontManager::HasCharacters(std::string_view str) {
  for (char32_t c : Utf8ToCodePoints(str)) {
    bool found = false;
    for (const auto& f : normalStyles) {
      if (FreeTypeAPI::GetCharIndex(f->context(), static_cast<std::int32_t>(c)) != 0) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::int32_t FreeTypeFontManager::OnQuillonReadFontStream(void* pContext, std::int32_t offset,
                                                          void* buffer, std::int32_t size) {
  if (allFonts.empty() || size <= 0 || buffer == nullptr || offset < 0) return 0;
  FreeTypeFont* font = nullptr;
  if (lastReaderFont != nullptr && lastReaderFont->pContext == pContext) {
    font = lastReaderFont;
  } else {
    for (const auto& f : allFonts) {
      if (f->pContext == pContext) {
        font = f.get();
        lastReaderFont = font;
        break;
      }
    }
  }
  if (font == nullptr || !font->stream) return 0;
  // Called from inside the native library: no exception may cross it.
  try {
    if (byteBuffer.size() < static_cast<std::size_t>(size))
      byteBuffer.resize(static_cast<std::size_t>(size));
    font->stream->Seek(offset, platform::SeekOrigin::Begin);
    const std::int32_t got = font->stream->ReadFully(byteBuffer, 0, size);
    if (got <= 0) return 0;
    return FreeTypeAPI::PtrMemcpy(buffer, byteBuffer.data(), got);
  } catch (...) {
    return 0;
  }
}

// Contexts go first, while the list still reaches them; a font that someone else still holds is
// left with a null context.
void FreeTypeFontManager::Reset() {
  for (const auto& f : allFonts) {
    FreeTypeAPI::DestroyContext(f->pContext);
    f->pContext = nullptr;
  }
  allFonts.clear();
  normalStyles.clear();
  boldStyles.clear();
  lastReaderFont = nullptr;
  // assign cuts the size but keeps the capacity, so shrink_to_fit is what asks for the memory
  // back.
  byteBuffer.assign(kInitialByteBuffer, 0);
  byteBuffer.shrink_to_fit();
  FreeTypeFont::ResetSharedState();
}
