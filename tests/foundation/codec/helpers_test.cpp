// Codec helpers: the bit set, byte conversion and hex, the shift cipher's inverse and window.
#include <gtest/gtest.h>

#include <numeric>

#include "foundation/bit_convert.h"
#include "foundation/bit_set.h"
#include "foundation/custom_encryption.h"
#include "foundation/errors.h"
#include "foundation/string_util.h"
#include "foundation/utf16.h"

namespace Core {
namespace {

// Literal inputs are run through the helpers, and the results are compared with exact bytes,
// including side effects such as an advanced index or an edited shared buffer. Arguments out of
// range are expected to raise, while malformed UTF text is replaced and raises nothing. The tests
// are independent of each other, but the shift test swaps the shared cipher table, so it saves the
// table first and puts it back as its last step.
TEST(BitSetTest, ConstructorsAndRanges) {
  BitSet sized(8);
  EXPECT_EQ(sized.Buffer->size(), 2u);  // one more byte than needed on a multiple of 8
  EXPECT_EQ(sized.BitCount, 8);
  BitSet text("0110");
  EXPECT_FALSE(text.IsTrue(0));
  EXPECT_TRUE(text.IsTrue(1));
  EXPECT_TRUE(text.IsTrue(2));
  auto bytes = MakeBytes({0x00, 0xF0, 0x01});
  BitSet view(bytes, 1, 2, 3);
  EXPECT_EQ(view.Capacity, 16);
  EXPECT_EQ(view.BitCount, 16);  // the larger of 8 x length and the count
  // Bits count from the least significant end of the viewed byte: 0xF0 has bits 4 to 7 set, so
  // clearing bit 4 leaves 0xE0 in the caller's own array, which the view shares.
  EXPECT_TRUE(view.IsTrue(4));
  view.Set(4, false);
  EXPECT_EQ((*bytes)[1], 0xE0);
  EXPECT_EQ(BitSet(bytes, 100).BitCount, 100);

  EXPECT_THROW(BitSet(-1), ArgumentError);
  EXPECT_THROW(view.IsTrue(-1), ArgumentError);
  EXPECT_THROW(view.SetTrue(16), ArgumentError);
  // Offset 2 plus length 2 would end at 4, past the three bytes.
  EXPECT_THROW(BitSet(bytes, 2, 2, 0), ArgumentError);
}

TEST(HelpersTest, BitConvertAndHex) {
  Bytes arr(3);
  int index = 0;
  BitConvert::WriteShort(arr, index, -2);
  EXPECT_EQ(index, 2);
  index = 0;
  // The bytes of -2 come back unsigned, as 65536 - 2. The next read finds one byte left of three,
  // raises and leaves the index at 2.
  EXPECT_EQ(BitConvert::ReadShort(arr, index), 65534);
  EXPECT_THROW(BitConvert::ReadShort(arr, index), IOError);
  EXPECT_EQ(index, 2);

  EXPECT_EQ(StringUtil::ToHexString(Bytes{0x0A, 0xFF}), "0A FF ");
  EXPECT_EQ(StringUtil::FromHexString("0A FF "), (Bytes{0x0A, 0xFF}));
  EXPECT_EQ(StringUtil::FromHexString("  a  0x1f "), (Bytes{0x0A, 0x1F}));
  EXPECT_EQ(StringUtil::ToHexString(Bytes{1, 2, 3}, 1, 2), "02 03 ");
  EXPECT_THROW(StringUtil::ToHexString(Bytes{1}, 1, 1), ArgumentError);
  // Not hex digits, a value above one byte (0x100), and a prefix without digits.
  for (const char* bad : {"GG", "100", "0x"}) EXPECT_THROW(StringUtil::FromHexString(bad), FormatError) << bad;
}

TEST(CustomEncryptionTest, ShiftIsItsOwnInverseAndWindowed) {
  const CustomEncryption::Table saved = CustomEncryption::funnyShifts();
  CustomEncryption::SetTable(CustomEncryption::GenerateTable(42));
  Bytes file(600);
  std::iota(file.begin(), file.end(), 0);
  const Bytes original = file;

  Bytes whole = file;
  CustomEncryption::Shift(whole, 0, static_cast<int>(whole.size()), 0);
  const CustomEncryption::Table& table = CustomEncryption::funnyShifts();
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], original[i] ^ table[i % 256]) << i;
  Bytes twice = whole;
  CustomEncryption::Shift(twice, 0, static_cast<int>(twice.size()), 0);
  EXPECT_EQ(twice, original);

  // A window processed by itself with its offset in the file equals the slice of the whole.
  struct Window {
    // The windows start before, across and exactly on the 256-byte table period; the longest
    // crosses it twice and ends at 593 of 600.
    int start, len;
  } windows[] = {{10, 40}, {255, 40}, {256, 40}, {300, 40}, {3, 590}, {0, 512}};
  for (const Window& w : windows) {
    Bytes window(original.begin() + w.start, original.begin() + w.start + w.len);
    // The last argument selects the table position: a window starting at 300 begins with entry 300
    // % 256 = 44.
    CustomEncryption::Shift(window, 0, w.len, w.start);
    EXPECT_EQ(window, Bytes(whole.begin() + w.start, whole.begin() + w.start + w.len)) << w.start;
  }
  EXPECT_THROW(CustomEncryption::Shift(file, 590, 20, 0), ArgumentError);
  EXPECT_THROW(CustomEncryption::Shift(file, 0, 1, -1), ArgumentError);
  // The refused calls must not have shifted even a part of the range.
  EXPECT_EQ(file, original);
  CustomEncryption::SetTable(saved);
}

TEST(Utf16Test, ConversionsAndInvalidInput) {
  EXPECT_EQ(Utf8ToUtf16("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), (std::u16string{u'a', 0x4E2D, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16Length("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");  // lone surrogate
  // Each byte of the overlong form gives its own U+FFFD, whereas the truncated sequence and the
  // encoded surrogate below give one for the whole sequence.
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), (std::u16string{0xFFFD, 0xFFFD}));   // overlong form
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), (std::u16string{0xFFFD}));           // truncated
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), (std::u16string{0xFFFD}));       // encoded surrogate
}

}  // namespace
}  // namespace Core
