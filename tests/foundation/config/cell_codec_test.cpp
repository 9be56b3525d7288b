// Configuration cells: text decoding, binary cells against the independent encoder, header names
// and the array text form.
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/config/config_utils.h"
#include "foundation/errors.h"
#include "tests/support/config_fixtures.h"

namespace config_test {
namespace {

using Core::ConfigUtils;
using Core::ConfigValue;

using CellTest = ConfigTest;

// Cells are driven through ConfigUtils in both directions: text into a ConfigValue and arrays back
// to text, then binary cells through a ByteBuffer and out again. Bad input has distinct outcomes
// that callers can tell apart: a malformed scalar becomes the zero of its type, a bad numeric or
// character array piece raises FormatError, and an unknown type logs an error and gives nothing.
// The fixture's log_ collects those messages, and the tests compare them in order. As unwraps the
// variant where a test needs the concrete type.
template <typename T>
T As(const ConfigValue& v) {
  EXPECT_TRUE(std::holds_alternative<T>(v)) << "alternative " << v.index();
  // The expectation above does not stop the test, so a wrong alternative returns an empty T here;
  // a plain std::get would throw and hide the reported index.
  return std::holds_alternative<T>(v) ? std::get<T>(v) : T{};
}

// Numbers must use up the whole cell after trimming, so "1.5" is 0 for an integer and not 1, and
// values out of range give 0 without wrapping or clamping. Booleans are not trimmed, which makes "
// true" false. A Char must be exactly one UTF-16 unit, so a character that needs a surrogate pair
// gives zero.
TEST_F(CellTest, ScalarCellsParseLocaleFreeAndMalformedOnesAreZero) {
  struct Case {
    const char* type;
    const char* cell;
    // Comparing variants checks the alternative as well as the value: a Byte cell that came back
    // as an int 0 would fail against std::uint8_t{0}.
    ConfigValue want;
  } cases[] = {
      {"Int32", "12", 12},           {"Int32", "-7", -7},
      {"Int32", "1.5", 0},           {"Int32", " 42 ", 42},
      {"Int32", "\t+5\v", 5},        {"Int32", "2147483648", 0},
      {"Int32", "-2147483648", INT32_MIN}, {"Int32", "+-5", 0},
      {"Int32", "", 0},              {"Byte", "256", std::uint8_t{0}},
      {"SByte", "-128", std::int8_t{-128}}, {"UInt32", "-1", 0u},
      {"UInt64", "18446744073709551615", UINT64_MAX}, {"Int16", "x", std::int16_t{0}},
      {"Double", "1e3", 1000.0},     {"Double", "1,000", 0.0},
      {"Double", "inf", 0.0},        {"Single", "-0.1", -0.1f},
      {"Single", ".5", 0.5f},        {"Double", "1e400", 0.0},
      {"Boolean", "True", true},     {"Boolean", "TRUE", true},
      {"Boolean", "true", true},     {"Boolean", "1", true},
      {"Boolean", "yes", false},     {"Boolean", " true", false},
      {"Char", "a", u'a'},           {"Char", "中", u'中'},
      {"Char", "ab", u'\0'},         {"Char", "\xF0\x9F\x98\x80", u'\0'},
      {"String", "@title", std::string("@title")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigUtils::Convert2Value(c.type, c.cell, false), c.want) << c.type << " '" << c.cell << "'";
  }
}

// Integers decode several digits at once: every length, and a non-digit at every position of
// it (the bytes just below '0' and above '9' included), against a strict from_chars.
TEST_F(CellTest, IntegerCellsOfEveryLengthMatchAStrictReference) {
  // The leading 9 places the overflow at 19 digits: 9876543210123456789 is above the Int64 maximum
  // of 9223372036854775807, so lengths 1 to 18 decode and 19 to 21 must give 0.
  const std::string digits = "9876543210123456789012";
  for (std::size_t n = 1; n <= 21; ++n) {
    for (const std::string& sign : {std::string(), std::string("-")}) {
      const std::string cell = sign + digits.substr(0, n);
      std::int64_t want = 0;
      const auto r = std::from_chars(cell.data(), cell.data() + cell.size(), want);
      // from_chars accepts a valid prefix, so the end pointer is checked too; on overflow it
      // reports an error, and the reference becomes 0 like the decoder's result.
      if (r.ec != std::errc() || r.ptr != cell.data() + cell.size()) want = 0;
      EXPECT_EQ(ConfigUtils::Convert2Value("Int64", cell, false), ConfigValue(want)) << cell;
      // Starts after the sign, so only digits are replaced and the minus stays in place.
      for (std::size_t k = sign.size(); k < cell.size(); ++k) {
        for (const char bad : {'/', ':', ' ', 'a', '\x80'}) {
          std::string broken = cell;
          broken[k] = bad;
          // A blank at either end leaves a shorter valid number. A blank right after the minus is
          // not skipped, since it sits inside the cell and must give 0.
          if (bad == ' ' && (k == 0 || k + 1 == cell.size())) continue;  // trimmed
          EXPECT_EQ(ConfigUtils::Convert2Value("Int64", broken, false), ConfigValue(std::int64_t{0})) << broken;
        }
      }
    }
  }
  // Leading zeros do not count towards the range, although the text has more digits than any Int32
  // value.
  EXPECT_EQ(ConfigUtils::Convert2Value("Int32", "0000000000000000042", false), ConfigValue(42));
  EXPECT_EQ(ConfigUtils::Convert2Value("UInt32", "4294967295", false), ConfigValue(4294967295u));
  EXPECT_EQ(ConfigUtils::Convert2Value("UInt32", "4294967296", false), ConfigValue(0u));
}

TEST_F(CellTest, LanguageReferencesResolveOnlyWithRefLang) {
  // The key keeps its '@' in the language map, so the cell text is looked up unchanged.
  Core::Lang::InitLanguage(std::string("@title=Hero"));
  EXPECT_EQ(As<std::string>(ConfigUtils::Convert2Value("String", "@title", true)), "Hero");
  EXPECT_EQ(As<std::string>(ConfigUtils::Convert2Value("String", "@title", false)), "@title");
  // A missing key gives a visible marker holding the key, not an empty string or an exception.
  EXPECT_EQ(As<std::string>(ConfigUtils::Convert2Value("String", "@none", true)), "(@none)NotFind");
  // Array pieces are never language keys.
  EXPECT_EQ(As<std::vector<std::string>>(ConfigUtils::Convert2Value("String[]", "@title", true)),
            std::vector<std::string>{"@title"});
}

TEST_F(CellTest, ArrayCellsSplitAndBadPiecesRaiseWithTheWholeCell) {
  EXPECT_EQ(ConfigUtils::ParseIntArr("1#2#3"), (std::vector<std::int32_t>{1, 2, 3}));
  // An empty piece is a valid string; the same gap in an Int32[] cell raises, as "1##3" shows
  // below.
  EXPECT_EQ(As<std::vector<std::string>>(ConfigUtils::Convert2Value("String[]", "a##b", false)),
            (std::vector<std::string>{"a", "", "b"}));
  // '|' separates the rows and '#' the elements within a row.
  EXPECT_EQ(As<std::vector<std::vector<std::int32_t>>>(ConfigUtils::Convert2Value("Int32[][]", "1#2|3", false)),
            (std::vector<std::vector<std::int32_t>>{{1, 2}, {3}}));
  // Boolean pieces do not raise: "yes" is simply false, as in a scalar cell.
  EXPECT_EQ(ConfigUtils::ParseBoolArr("True#0#yes"), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(ConfigUtils::ParseCharArr("a#中"), (std::vector<char16_t>{u'a', u'中'}));
  // Number pieces are trimmed one by one, so the blank before -2 is accepted.
  EXPECT_EQ(ConfigUtils::ParseFloatArr("1.5# -2"), (std::vector<float>{1.5f, -2.0f}));
  for (const char* bad : {"1##3", "1#x", "#"}) {
    try {
      ConfigUtils::Convert2Value("Int32[]", bad, false);
      ADD_FAILURE() << bad;
    } catch (const Core::FormatError& e) {
      // The message is the full cell: for "1#x" it is "1#x" and not the piece "x".
      EXPECT_STREQ(e.what(), bad);
    }
  }
  EXPECT_THROW(ConfigUtils::ParseCharArr("a#bc"), Core::FormatError);     // a piece of two characters
  EXPECT_THROW(ConfigUtils::ParseByteArr("1#256"), Core::FormatError);    // out of range
  // 40000 is above the Int16 maximum of 32767; as a scalar cell an out-of-range number would give
  // 0, but in an array it raises.
  EXPECT_THROW(ConfigUtils::ParseShortArr("40000"), Core::FormatError);
  EXPECT_THROW(ConfigUtils::Convert2Value("Int32[][]", "1#2|x", false), Core::FormatError);
}

TEST_F(CellTest, UnknownTypesAreLoggedAndGiveNothing) {
  EXPECT_TRUE(Core::IsNothing(ConfigUtils::Convert2Value("Decimal", "1", false)));
  EXPECT_TRUE(Core::IsNothing(ConfigUtils::Convert2Value("UInt16[]", "1", false)));  // binary-only arrays
  EXPECT_FALSE(ConfigUtils::ConvertToConfigTypeStr("UInt16[]").has_value());
  // One line for each refused call, in call order; the second UInt16[] line comes from
  // ConvertToConfigTypeStr, which logs as well as returning no value.
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"E:Unsuported type:Decimal", "E:Unsuported type:UInt16[]",
                                                    "E:Unsuported type:UInt16[]"}));
  EXPECT_EQ(ConfigUtils::ConvertToConfigTypeStr("Int64[][]"), "long[][]");
  EXPECT_EQ(ConfigUtils::ConvertToConfigTypeStr("UInt16"), "ushort");
  EXPECT_EQ(ConfigUtils::ConvertToConfigTypeStr("Boolean[]"), "bool[]");
  EXPECT_EQ(ConfigUtils::ConvertToConfigTypeStr("Single"), "float");
  // Both bracket pairs are removed, not just the last one.
  EXPECT_EQ(ConfigUtils::GetArrayBaseType("String[][]"), "String");
}

TEST_F(CellTest, ArrToStrWritesWhatTheDecoderReadsBack) {
  using Jagged = std::vector<std::vector<std::int32_t>>;
  EXPECT_EQ(ConfigUtils::ArrToStr(Jagged{{1, 2}, {3, 4}}, '#'), "1#2|3#4");
  EXPECT_EQ(ConfigUtils::ArrToStr(std::vector<bool>{true, false}, '#'), "True#False");
  EXPECT_EQ(ConfigUtils::ArrToStr(std::vector<std::int32_t>{1, 2, 3}, '#'), "1#2#3");
  // Nothing and an empty array share the same text, so the text form cannot tell them apart.
  EXPECT_EQ(ConfigUtils::ArrToStr(ConfigValue{}, '#'), "");
  EXPECT_EQ(ConfigUtils::ArrToStr(std::vector<std::int32_t>{}, '#'), "");
  EXPECT_EQ(ConfigUtils::ArrToStr(std::vector<double>{0.1, 1e20, -2.5}, '#'), "0.1#1E+20#-2.5");
  // A float is written with its own shortest digits; widened to double first, it would show as
  // 0.10000000149011612.
  EXPECT_EQ(ConfigUtils::ArrToStr(std::vector<float>{0.1f}, '#'), "0.1");
  EXPECT_EQ(ConfigUtils::ArrToStr(std::vector<char16_t>{u'中'}, '#'), "中");
  // Empty rows anywhere in a jagged array survive the text form.
  for (const Jagged& j : {Jagged{{1, 2}, {}, {3}}, Jagged{{}, {3}}, Jagged{{1}, {}}, Jagged{{}, {}}}) {
    const std::string text = ConfigUtils::ArrToStr(j, '#');
    // An empty row is read as zero elements, not as one empty piece, which would raise for Int32.
    // Two empty rows are written as "|" and come back as two rows.
    EXPECT_EQ(As<Jagged>(ConfigUtils::Convert2Value("Int32[][]", text, false)), j) << text;
  }
  EXPECT_EQ(ConfigUtils::ArrToStr(Jagged{{1, 2}, {}, {3}}, '#'), "1#2||3");
  // A byte is written as a number, not as the character with that code.
  EXPECT_EQ(ConfigUtils::ValueToStr(std::uint8_t{200}), "200");
  EXPECT_EQ(ConfigUtils::ValueToStr(true), "True");
}

TEST_F(CellTest, BinaryArraysOfCountZeroAreNothingAndJaggedRowsRoundTrip) {
  // The byte 80 is a count of zero; only that byte is consumed.
  Core::ByteBuffer empty(Core::MakeBytes(FromHex("80")));
  EXPECT_TRUE(Core::IsNothing(ConfigUtils::ReadFromBuffer("Int32[]", "Int32", empty, false)));
  EXPECT_EQ(empty.Position, 1);

  // Reads as 3 rows (83): a row of 2 (82) with 1 and 2, an empty row (80), and a row of 1 (81)
  // with 3. The elements are four bytes each, low byte first.
  const Core::Bytes jagged = FromHex("83 82 01 00 00 00 02 00 00 00 80 81 03 00 00 00");
  Core::ByteBuffer in(Core::MakeBytes(jagged));
  const ConfigValue v = ConfigUtils::ReadFromBuffer("Int32[][]", "Int32", in, false);
  // An empty row inside a jagged array stays an empty vector, unlike a top-level count of zero,
  // which gives nothing.
  EXPECT_EQ(As<std::vector<std::vector<std::int32_t>>>(v), (std::vector<std::vector<std::int32_t>>{{1, 2}, {}, {3}}));
  Core::ByteBuffer out;
  ConfigUtils::WriteToBuffer("Int32[][]", "Int32", v, out);
  EXPECT_EQ(Hex(out.ToArray()), Hex(jagged));

  Core::ByteBuffer none;
  ConfigUtils::WriteToBuffer("String[]", "String", ConfigValue{}, none);
  // Writing nothing produces the zero count, the same byte that reads back as nothing.
  EXPECT_EQ(Hex(none.ToArray()), "80");
}

TEST_F(CellTest, EveryCellOfTheIndependentEncoderReadsAndWritesBackExactly) {
  std::ifstream in(FixtureDir() + "/cells.json");
  const auto cells = nlohmann::json::parse(in);
  // Stops here if the fixture is nearly empty, since the loop below would then pass while checking
  // little or nothing.
  ASSERT_GE(cells.size(), 10u);
  for (const auto& c : cells) {
    const std::string type = c[0], base = c[1], hex = c[2];
    Core::ByteBuffer buf(Core::MakeBytes(FromHex(hex)));
    const ConfigValue v = ConfigUtils::ReadFromBuffer(type, base, buf, false);
    // The read must end exactly at the last byte; leftover bytes would shift whatever cell follows
    // in a larger buffer.
    EXPECT_EQ(buf.Position, buf.GetCapacity()) << type;
    Core::ByteBuffer back;
    ConfigUtils::WriteToBuffer(type, base, v, back);
    // The fixture's hex goes through FromHex and Hex as well, so both sides have the same spacing
    // and letter case and only the bytes are compared.
    EXPECT_EQ(Hex(back.ToArray()), Hex(FromHex(hex))) << type;
  }
}

TEST_F(CellTest, BinaryFaultsRaiseOrLogWithoutReadingOrSizingPastTheBytes) {
  // A count of 536870911 elements with four bytes behind it.
  Core::ByteBuffer huge(Core::MakeBytes(FromHex("3F FF FF FF 01 00 00 00")));
  try {
    // At four bytes an element the count asks for 2147483644 bytes, so it has to be checked
    // against the remaining data before the array is sized.
    ConfigUtils::ReadFromBuffer("Int32[]", "Int32", huge, false);
    ADD_FAILURE();
  } catch (const Core::IOError& e) {
    EXPECT_STREQ(e.what(), "Data out of bounds");
  }
  // Here the huge count is the number of rows and no bytes follow, so the outer array must not be
  // sized from it either.
  Core::ByteBuffer rows(Core::MakeBytes(FromHex("3F FF FF FF")));
  EXPECT_THROW(ConfigUtils::ReadFromBuffer("Int64[][]", "Int64", rows, false), Core::IOError);

  Core::ByteBuffer unknown(Core::MakeBytes(FromHex("01 00 00 00")));
  // The base type selects the decoder: "Decimal" is refused even though the full type name is a
  // known one.
  EXPECT_TRUE(Core::IsNothing(ConfigUtils::ReadFromBuffer("Int32", "Decimal", unknown, false)));
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"E:Unsupported type: Int32 name:Decimal"});

  Core::ByteBuffer out;
  // The value must hold the alternative that the type names; a string is not converted to Int32.
  EXPECT_THROW(ConfigUtils::WriteToBuffer("Int32", "Int32", std::string("x"), out), Core::ArgumentError);
  ConfigUtils::WriteToBuffer("Int32", "Decimal", 5, out);
  // Neither the raised nor the logged write has put a byte into the buffer.
  EXPECT_EQ(out.Position, 0);
  // On writing, the name part of the message is the value's text, 5, where the read message above
  // has the base type.
  EXPECT_EQ(log_.Lines().back(), "E:Unsupported type: Int32 name:5");
}

}  // namespace
}  // namespace config_test
