/*
 * Classifies code points by fixed ranges and looks up replacement glyph indexes in one static byte
 * table. Initialization must install the table first; until then each lookup answers "not found".
 * GetCJKCharIndex finds a record by binary search and then reads one of its three 16-bit fields,
 * while script detection needs no table.
 */
#include "resources/fonts/font_support.h"

#include "foundation/errors.h"
#include "resources/fonts/utf8_codepoints.h"

FontSupport::Type FontSupport::DefaultLanguage = FontSupport::Type::Default;
std::vector<std::uint8_t> FontSupport::mapping;

namespace {
constexpr int kRecord = 9;

bool In(int c, int lo, int hi) { return c >= lo && c <= hi; }

// Does no bounds check: the caller makes sure at + 2 is inside. Bytes 00 4E 00 give 0x4E00.
int Read24(const std::vector<std::uint8_t>& m, std::size_t at) {
  return m[at] | (m[at + 1] << 8) | (m[at + 2] << 16);
}
}  // namespace

// Both checks run before the move, so a rejected table changes nothing. Equal neighbours pass, and
// so does an empty table, which turns the lookups off.
void FontSupport::Initialization(std::vector<std::uint8_t> mapping_) {
  if (mapping_.size() % kRecord != 0) throw Core::Error("Error char mapping data.");
  // The lookup is a binary search: a table out of order would silently miss characters.
  for (std::size_t at = kRecord; at < mapping_.size(); at += kRecord)
    if (Read24(mapping_, at) < Read24(mapping_, at - kRecord))
      throw Core::Error("Error char mapping data.");
  mapping = std::move(mapping_);
}

FontSupport::Type FontSupport::DetectTextMode(std::string_view str) {
  const std::vector<char32_t> chars = Utf8ToCodePoints(str);
  // Walking backwards lets the first hit decide: Hangul followed by kana gives Japanese. Han
  // characters match none of the three tests, so a text of Han alone gets DefaultLanguage.
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    const int c = static_cast<int>(*it);
    if (IsJapanese(c)) return Type::Japanese;
    if (IsKorean(c)) return Type::Korean;
    if (IsThai(c)) return Type::Thai;
  }
  return DefaultLanguage;
}

bool FontSupport::IsJapanese(int c) {
  return In(c, 0x3040, 0x30FF) || In(c, 0x31F0, 0x31FF) || In(c, 0x32D0, 0x32FE) ||
         In(c, 0x3300, 0x3357) || In(c, 0xFF65, 0xFF9F);
}

bool FontSupport::IsKorean(int c) {
  return In(c, 0x1100, 0x11FF) || In(c, 0x3164, 0x318E) || In(c, 0x3200, 0x321E) ||
         In(c, 0x3260, 0x327F) || In(c, 0xA960, 0xA97C) || In(c, 0xAC00, 0xD7A3) ||
         In(c, 0xD7B0, 0xD7FB) || In(c, 0xFFA1, 0xFFDC);
}

bool FontSupport::IsThai(int c) { return In(c, 0x0E00, 0x0E7F); }

bool FontSupport::IsThaiSoundBar(int c) {
  return c == 0x0E31 || In(c, 0x0E34, 0x0E3A) || In(c, 0x0E47, 0x0E4E);
}

bool FontSupport::IsThaiSoundBarInLeft(int c) {
  return c == 0x0E1B || c == 0x0E1D || c == 0x0E1F || c == 0x0E2C;
}

// These marks also satisfy IsThaiSoundBar, so a caller that treats them differently must test for
// them separately.
bool FontSupport::IsThaiSoundBarInDown(int c) { return In(c, 0x0E38, 0x0E3A); }

int FontSupport::GetCJKCharIndex(Type mode, int charCode) {
  const int offset = GetCharMappingIndex(charCode);
  if (offset == -1) return 0;
  switch (mode) {
    // The fields follow the 3-byte code: for the record at offset 18, Japanese is read at 21,
    // Korean at 23 and traditional Chinese at 25.
    case Type::Japanese: return ReadShort(offset + 3);
    case Type::Korean: return ReadShort(offset + 5);
    case Type::TraditionalChinese: return ReadShort(offset + 7);
    default: return 0;
  }
}

int FontSupport::GetCharMappingIndex(int charCode) {
  // Without one whole record `high` would start at -1, so the search is not entered.
  if (mapping.size() < static_cast<std::size_t>(kRecord)) return -1;
  int low = 0;
  int high = static_cast<int>(mapping.size() / kRecord) - 1;
  while (true) {
    const int middle = (low + high) / 2;
    const int code = ReadCharCode(kRecord * middle);
    if (code == charCode) return kRecord * middle;
    if (code < charCode) {
      // Leaving before a bound crosses the other keeps `middle` a valid record. With three records
      // and a code below the first, middle goes 1, then 0, where low >= middle ends the search.
      if (middle >= high) break;
      low = middle + 1;
    } else {
      if (low >= middle) break;
      high = middle - 1;
    }
  }
  return -1;
}

int FontSupport::ReadCharCode(int index) {
  if (index < 0 || static_cast<std::size_t>(index) + 3 > mapping.size()) return 0;
  return Read24(mapping, static_cast<std::size_t>(index));
}

int FontSupport::ReadShort(int index) {
  if (index < 0 || static_cast<std::size_t>(index) + 2 > mapping.size()) return 0;
  return mapping[index] | (mapping[index + 1] << 8);
}

std::size_t FontSupport::MappingSize() { return mapping.size(); }

void FontSupport::Reset() {
  mapping.clear();
  DefaultLanguage = Type::Default;
}
