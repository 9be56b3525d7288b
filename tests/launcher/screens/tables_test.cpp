// The launcher's tables: alert and tip lines, built-in fallbacks, placeholders, splash channels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/screens/launcher_tables.h"

namespace {

// Feeds small tables written as text to the LauncherTables functions and compares the cells they
// pick. Alert and tip rows are chosen by language id and splash rows by channel, and each kind has
// its own rule for duplicates, for no match and for short rows. The functions are called without
// any set-up or shared state. Alert rows come from this helper, which joins an id and eight
// tab-separated texts of four '#' parts.
std::string Line(const std::string& lang, const std::string& tag) {
  std::string l = lang;
  for (int i = 1; i <= 8; ++i) l += "\t" + tag + std::to_string(i) + "#m#b1#b2";
  return l;
}

TEST(LauncherTables, AlertLineIsTheLastMatchAfterTheFirstElseTheFirst) {
  const std::string table = Line("1", "def") + "\n" + Line("10", "second") + "\n" + Line("3", "x") + "\n" +
                            Line("10", "fourth");
  // Rows two and four both have id 10 and the later one wins. Tips do the reverse and take the
  // first match.
  EXPECT_EQ(LauncherTables::ChooseAlertTexts(table, 10)[0], "fourth1#m#b1#b2");
  EXPECT_EQ(LauncherTables::ChooseAlertTexts(table, 3)[7], "x8#m#b1#b2");
  // The first line is only the default: a match there is not searched for.
  EXPECT_EQ(LauncherTables::ChooseAlertTexts(table, 99)[0], "def1#m#b1#b2");
  // CR LF ends and a byte-order mark read the same; the last cell keeps no '\r'.
  const std::string crlf = "\xEF\xBB\xBF" + Line("1", "def") + "\r\n" + Line("7", "seven") + "\r\n";
  const auto texts = LauncherTables::ChooseAlertTexts(crlf, 7);
  EXPECT_EQ(texts[7], "seven8#m#b1#b2");
  EXPECT_EQ(LauncherTables::ChooseAlertTexts(crlf, 1)[7], "def8#m#b1#b2");
}

TEST(LauncherTables, ShortOrMissingAlertTextsFallBackToBuiltInsWithBothButtons) {
  const auto missing = LauncherTables::ChooseAlertTexts("", 1);
  ASSERT_EQ(missing.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(missing[i], LauncherTables::BuiltInAlertText(i));

  const auto shortLine = LauncherTables::ChooseAlertTexts("1\tT#M#A#B\tonly two", 1);
  EXPECT_EQ(shortLine[0], "T#M#A#B");
  // Gaps are filled by position: the row supplies texts 0 and 1, and text 2 onwards comes from the
  // built-in of the same index.
  EXPECT_EQ(shortLine[1], "only two");
  EXPECT_EQ(shortLine[2], LauncherTables::BuiltInAlertText(2));

  struct Case {
    std::string text;
    LauncherTables::AlertTexts want;
  };
  // The index 4 passed to SplitAlertText names the built-in text that supplies missing parts, so
  // its own split gives the expected fallbacks.
  const auto fb = LauncherTables::SplitAlertText(LauncherTables::BuiltInAlertText(4), 4);
  const std::vector<Case> cases = {
      {"T#M#A#B", {"T", "M", "A", "B"}},
      {"T#M#A#B#C", {"T", "M", "A", "B#C"}},
      {"T#M", {"T", "M", fb.button1, fb.button2}},
      {"", {"", fb.message, fb.button1, fb.button2}},
      {"T#M#A#", {"T", "M", "A", ""}},
  };
  // A part falls back only when it is absent. "T#M#A#" has a fourth part that is empty, so it
  // stays empty, while "T#M" has no buttons and gets both. After the third '#' the text is no
  // longer split, which keeps "B#C" whole.
  for (const auto& c : cases) {
    const auto got = LauncherTables::SplitAlertText(c.text, 4);
    EXPECT_EQ(got.title, c.want.title) << c.text;
    EXPECT_EQ(got.message, c.want.message) << c.text;
    EXPECT_EQ(got.button1, c.want.button1) << c.text;
    EXPECT_EQ(got.button2, c.want.button2) << c.text;
  }
  EXPECT_FALSE(fb.button1.empty());
  EXPECT_FALSE(fb.button2.empty());
}

TEST(LauncherTables, PlaceholderIsReplacedLiterally) {
  EXPECT_EQ(LauncherTables::ReplacePlaceholder("Need {0} ({0})", "1.50MB"), "Need 1.50MB (1.50MB)");
  EXPECT_EQ(LauncherTables::ReplacePlaceholder("{1} {0:N} {{0}}", "x"), "{1} {0:N} {x}");
  // Inserted text is not scanned again, so a value that contains the placeholder itself is left as
  // it is.
  EXPECT_EQ(LauncherTables::ReplacePlaceholder("{0}", "{0}"), "{0}");
}

TEST(LauncherTables, TipLineIsTheFirstMatchElseTheFirstLine) {
  const std::string table = "1\tdef tip\tstart\tS\tSv\tR\n10\tfirst ten\r\n10\tsecond ten\n";
  EXPECT_EQ(LauncherTables::ChooseTips(table, 10)[1], "first ten");
  const auto def = LauncherTables::ChooseTips(table, 42);
  EXPECT_EQ(def, (std::vector<std::string>{"1", "def tip", "start", "S", "Sv", "R"}));
  // A short line keeps its own cells and takes the rest from the built-ins.
  const auto shortTips = LauncherTables::ChooseTips(table, 10);
  ASSERT_EQ(shortTips.size(), 6u);
  EXPECT_FALSE(shortTips[2].empty());
  EXPECT_EQ(LauncherTables::ChooseTips("", 1).size(), 6u);
}

TEST(LauncherTables, SplashPiecesAndChannels) {
  // Three header lines of two columns with CR LF ends: nine pieces with the empties.
  const std::string table =
      "id\turls\r\nint\tstring\r\n#\t#\r\n2731\ta.png#b.png\r\nAbC\tc.png\r\n";
  // A two-column line yields three pieces, the last being the empty one between '\r' and '\n'. The
  // header thus fills pieces 0 to 8, and the channels sit at 9 and 12.
  const auto pieces = LauncherTables::SplitSplashPieces(table);
  ASSERT_GE(pieces.size(), 15u);
  EXPECT_EQ(pieces[2], "");
  EXPECT_EQ(pieces[9], "2731");
  EXPECT_EQ(LauncherTables::FindSplashImages(table, "2731"), (std::vector<std::string>{"a.png", "b.png"}));
  // Channels are compared without regard to case: "abc" finds the "AbC" row.
  EXPECT_EQ(LauncherTables::FindSplashImages(table, "abc"), (std::vector<std::string>{"c.png"}));
  EXPECT_FALSE(LauncherTables::FindSplashImages(table, "a.png"));  // not a channel piece
  EXPECT_FALSE(LauncherTables::FindSplashImages(table, "9999"));
  // Three pieces do not even fill the header, so there is no row to search although "a" is
  // present.
  EXPECT_FALSE(LauncherTables::FindSplashImages("a\tb\tc", "a"));
  EXPECT_FALSE(LauncherTables::FindSplashImages("", "0"));
}

}  // namespace
