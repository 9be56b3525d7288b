// Font support tables: character classes, text mode detection, mapping lookups, bad tables.
#include "foundation/errors.h"
#include "tests/resources/fonts/font_test_support.h"

namespace font_test {
namespace {

using T = FontSupport::Type;

// Builds a mapping table of nine-byte records, low byte first. The row {0x4E08, 0, 0x1234, 0}
// becomes 08 4E 00, 00 00, 34 12, 00 00. Rows are written in the order given, so the caller can
// also build a badly sorted table.
std::vector<std::uint8_t> Table(const std::vector<std::array<int, 4>>& rows) {
  std::vector<std::uint8_t> t;
  for (const auto& r : rows) {
    // Three bytes are needed because the highest code, 0x10FFFF, does not fit in two.
    for (int i = 0; i < 3; ++i) t.push_back(static_cast<std::uint8_t>(r[0] >> (8 * i)));
    for (int k = 1; k < 4; ++k) {
      t.push_back(static_cast<std::uint8_t>(r[k]));
      t.push_back(static_cast<std::uint8_t>(r[k] >> 8));
    }
  }
  return t;
}

class FontSupportTest : public FontTest {};

// Each class is compared with its ranges on every code from 0x0D00 to 0x10000, so the gaps between
// the ranges are checked as well as their ends. 0x3100, for example, must not count as Japanese.
TEST_F(FontSupportTest, CharacterClassesAtTheirEdges) {
  struct Case {
    bool (*test)(int);
    std::vector<std::pair<int, int>> in;  // inclusive ranges
  } cases[] = {
      {&FontSupport::IsJapanese,
       {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0x32D0, 0x32FE}, {0x3300, 0x3357}, {0xFF65, 0xFF9F}}},
      {&FontSupport::IsKorean,
       {{0x1100, 0x11FF}, {0x3164, 0x318E}, {0x3200, 0x321E}, {0x3260, 0x327F}, {0xA960, 0xA97C},
        {0xAC00, 0xD7A3}, {0xD7B0, 0xD7FB}, {0xFFA1, 0xFFDC}}},
      {&FontSupport::IsThai, {{0x0E00, 0x0E7F}}},
      {&FontSupport::IsThaiSoundBar, {{0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}}},
      {&FontSupport::IsThaiSoundBarInLeft,
       {{0x0E1B, 0x0E1B}, {0x0E1D, 0x0E1D}, {0x0E1F, 0x0E1F}, {0x0E2C, 0x0E2C}}},
      {&FontSupport::IsThaiSoundBarInDown, {{0x0E38, 0x0E3A}}},
  };
  for (const auto& c : cases) {
    for (int code = 0x0D00; code <= 0x10000; ++code) {
      bool want = false;
      for (auto [lo, hi] : c.in) want = want || (code >= lo && code <= hi);
      ASSERT_EQ(c.test(code), want) << std::hex << code;
    }
  }
}

// A later script replaces an earlier one, but Latin text has no say: Hangul followed by Latin
// stays Korean. Text without a known script, malformed bytes included, falls back to
// DefaultLanguage.
TEST_F(FontSupportTest, DetectTextModeLastScriptWins) {
  struct Case {
    const char* text;
    T want;
  } cases[] = {
      {"abc \xED\x95\x9C def", T::Korean},               // Latin and Hangul
      {"\xED\x95\x9C\xE3\x81\x82 x", T::Japanese},       // kana after Hangul
      {"\xE3\x81\x82\xED\x95\x9C", T::Korean},
      {"\xE0\xB8\x81 hello", T::Thai},
      {"hello", T::Default},
      {"", T::Default},
      {"\xFF\xFE\xE3\x81", T::Default},                  // malformed bytes
  };
  for (const auto& c : cases) EXPECT_EQ(FontSupport::DetectTextMode(c.text), c.want) << c.text;
  FontSupport::DefaultLanguage = T::Arabic;
  EXPECT_EQ(FontSupport::DetectTextMode("hello"), T::Arabic);
}

TEST_F(FontSupportTest, MappingLookupAndBadTables) {
  EXPECT_EQ(FontSupport::GetCharMappingIndex(0x4E00), -1);  // no table
  // The rows are in ascending order of code, which the lookup needs. The three values are the
  // Japanese, Korean and Traditional Chinese glyph indexes.
  const auto table = Table({{0x4E00, 11, 12, 13}, {0x4E01, 21, 22, 23}, {0x4E08, 0, 0x1234, 0},
                            {0x9F00, 41, 42, 43}, {0x10FFFF, 51, 52, 0xFFFF}});
  FontSupport::Initialization(table);
  EXPECT_EQ(FontSupport::GetCharMappingIndex(0x4E00), 0);
  EXPECT_EQ(FontSupport::GetCJKCharIndex(T::Japanese, 0x4E00), 11);
  EXPECT_EQ(FontSupport::GetCJKCharIndex(T::Korean, 0x4E01), 22);
  EXPECT_EQ(FontSupport::GetCJKCharIndex(T::TraditionalChinese, 0x9F00), 43);
  EXPECT_EQ(FontSupport::GetCJKCharIndex(T::Korean, 0x4E08), 0x1234);
  EXPECT_EQ(FontSupport::GetCJKCharIndex(T::TraditionalChinese, 0x10FFFF), 0xFFFF);
  // Thai has no column in the table, so even a listed code answers 0, the same as a code that is
  // absent.
  EXPECT_EQ(FontSupport::GetCJKCharIndex(T::Thai, 0x4E00), 0);
  // These codes lie before the first record, in gaps, just beside a record, past the last one and
  // below zero.
  for (int absent : {0, 0x4DFF, 0x4E02, 0x9EFF, 0x9F01, 0x10FFFE, 0x110000, -1})
    EXPECT_EQ(FontSupport::GetCJKCharIndex(T::Japanese, absent), 0) << std::hex << absent;
  // The argument is a byte offset, not a record number: the fifth record starts at 4 * 9 = 36.
  EXPECT_EQ(FontSupport::ReadCharCode(36), 0x10FFFF);
  // The table has 45 bytes. Offset 43 still holds a whole two-byte value, while at 44 only one
  // byte is left and the answer is 0.
  EXPECT_EQ(FontSupport::ReadShort(table.size() - 2), 0xFFFF);
  EXPECT_EQ(FontSupport::ReadShort(table.size() - 1), 0);  // would read past the end

  // Every record of a large table is found by the binary search.
  std::vector<std::array<int, 4>> rows;
  // Codes three apart leave gaps, so 0x3001 below has neighbours on both sides and must still be
  // reported absent.
  for (int i = 0; i < 3001; ++i) rows.push_back({0x3000 + 3 * i, i + 1, 0, 0});
  FontSupport::Initialization(Table(rows));
  for (int i = 0; i < 3001; ++i) ASSERT_EQ(FontSupport::GetCJKCharIndex(T::Japanese, 0x3000 + 3 * i), i + 1);
  ASSERT_EQ(FontSupport::GetCJKCharIndex(T::Japanese, 0x3001), 0);

  // Ten bytes are no whole number of nine-byte records, and the second table is out of order,
  // which would mislead a binary search.
  for (const auto& bad : {std::vector<std::uint8_t>(10), Table({{0x4E01, 1, 1, 1}, {0x4E00, 2, 2, 2}})}) {
    try {
      FontSupport::Initialization(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Core::Error& e) {
      EXPECT_STREQ(e.what(), "Error char mapping data.");
    }
  }
  // The check comes before the table is replaced: 0x3000 still maps to 1 from the large table
  // after both failures.
  EXPECT_EQ(FontSupport::GetCJKCharIndex(T::Japanese, 0x3000), 1);  // the old table stays
}

}  // namespace
}  // namespace font_test
