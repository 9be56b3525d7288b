// The patch list's lines: strict and lenient reading, splitting (BOM, CR, empty), safe joins.
#include "launcher/updater/file_list.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

const std::string kMd5 = "0123456789abcdef0123456789ABCDEF";

TEST(FileListTest, StrictLineAcceptsWellFormedAndExtraFields) {
  std::string err;
  auto a = ParseListLine("ui/main.bytes|" + kMd5 + "|2147483647", &err);
  ASSERT_TRUE(a) << err;
  EXPECT_EQ(a->Path, "ui/main.bytes");
  EXPECT_EQ(a->MD5, kMd5);
  EXPECT_EQ(a->Size, 2147483647);
  auto b = ParseListLine("a|" + kMd5 + "|0|sha256-here", &err);
  ASSERT_TRUE(b) << err;
  EXPECT_EQ(b->Size, 0);
  EXPECT_EQ(b->FullStr, "a|" + kMd5 + "|0|sha256-here");
}

TEST(FileListTest, StrictLineRejectsBadFields) {
  const std::string bad[] = {
      "a|" + kMd5,                      // no size
      "a|" + kMd5 + "|",                // empty size
      "a|" + kMd5 + "|-1",              // negative
      "a|" + kMd5 + "|+5",              // sign
      "a|" + kMd5 + "|2147483648",      // overflow
      "a|" + kMd5 + "|99999999999",     // overflow, long
      "a|" + kMd5 + "| 5",              // space
      "a|" + kMd5 + "|12 GB",           // unit
      "a|" + kMd5 + "|5\r",             // CR left in
      "a|0123|5",                       // short md5
      "a|" + kMd5.substr(1) + "g|5",    // not hex
      "|" + kMd5 + "|5",                // empty path
      "/etc/passwd|" + kMd5 + "|5",     // rooted
      "../x|" + kMd5 + "|5",            // escapes
      "a/../../x|" + kMd5 + "|5",       // escapes in the middle
      "a/./b|" + kMd5 + "|5",           // dot segment
      "a//b|" + kMd5 + "|5",            // empty segment
      "a/|" + kMd5 + "|5",              // trailing slash
      "a\\b|" + kMd5 + "|5",            // backslash
      "C:x|" + kMd5 + "|5",             // drive
      "a b|" + kMd5 + "|5",             // space reaches the request line
      std::string("a\x01|") + kMd5 + "|5",  // control character
      "list.settings|" + kMd5 + "|5",              // the journal
      "List.Settings.sig|" + kMd5 + "|5",          // a signature, in another case
      "list.settings.0123456789abcdef0123456789abcdef|" + kMd5 + "|5",  // a cached list
      "VoicePackage.settings|" + kMd5 + "|5",      // the voice-pack list
  };
  for (const auto& line : bad) {
    std::string err;
    EXPECT_FALSE(ParseListLine(line, &err)) << line;
    EXPECT_FALSE(err.empty()) << line;
  }
}

TEST(FileListTest, UpdaterFilesOnlyAtTheTopOfTheFolder) {
  std::string err;
  EXPECT_TRUE(ParseListLine("ui/list.settings|" + kMd5 + "|5", &err)) << err;
  EXPECT_TRUE(ParseListLine("list.settings2|" + kMd5 + "|5", &err)) << err;
  ParseListLine("list.settings.sig|" + kMd5 + "|5", &err);
  EXPECT_EQ(err.rfind("updater file", 0), 0u) << err;
}

TEST(FileListTest, LenientLineKeepsTheOldReading) {
  auto two = FileAssetInfo::FromLine("a|b");
  EXPECT_EQ(two.FullStr, "a|b");
  EXPECT_EQ(two.Path, "");
  auto bad = FileAssetInfo::FromLine("a|m|x");
  EXPECT_EQ(bad.Path, "a");
  EXPECT_EQ(bad.Size, 0);
}

TEST(FileListTest, SplitDropsBomCrAndEmptyLines) {
  auto lines = SplitListText("\xEF\xBB\xBF" "a|1|2\r\n\n\nb|3|4\r\nc");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "a|1|2");
  EXPECT_EQ(lines[1], "b|3|4");
  EXPECT_EQ(lines[2], "c");
  EXPECT_EQ(ListKey(lines[0]), "a");
  EXPECT_EQ(ListKey("nobar"), "nobar");
  EXPECT_TRUE(SplitListText("").empty());
  EXPECT_TRUE(SplitListText("\xEF\xBB\xBF").empty());
}

TEST(FileListTest, JoinStaysInsideAndUrlIsEncoded) {
  EXPECT_EQ(JoinInside("/data/GameRes/", "a/b.txt").value(), "/data/GameRes/a/b.txt");
  EXPECT_EQ(JoinInside("/data/GameRes", "a").value(), "/data/GameRes/a");
  EXPECT_FALSE(JoinInside("/data/GameRes/", "../x"));
  EXPECT_FALSE(JoinInside("", "a"));
  EXPECT_EQ(EncodeUrlPath("a/b c%#?.txt"), "a/b%20c%25%23%3F.txt");
  EXPECT_EQ(EncodeUrlPath("UI/x-y_z~1.bytes"), "UI/x-y_z~1.bytes");
}

}  // namespace
}  // namespace updater
