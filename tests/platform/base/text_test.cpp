// The shared text rules: ASCII case folding and comparison, the byte-order mark, line splitting.
#include "platform/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(TextRules, CaseFoldsAsciiOnly) {
  EXPECT_EQ(text::ToLower("AbC-Z@[`{"), "abc-z@[`{");
  EXPECT_EQ(text::ToUpper("aBc-z@[`{"), "ABC-Z@[`{");
  EXPECT_EQ(text::ToLower("\xC3\x84"), "\xC3\x84");  // "Ä" stays as it is
  EXPECT_TRUE(text::EqualsIgnoreCase("Transfer-Encoding", "transfer-encoding"));
  EXPECT_FALSE(text::EqualsIgnoreCase("chunked", "chunked "));
  EXPECT_FALSE(text::EqualsIgnoreCase("\xC3\xA4", "\xC3\x84"));  // no folding beyond ASCII
  EXPECT_FALSE(text::EqualsIgnoreCase("@", "`"));               // neighbours of the letters
  EXPECT_TRUE(text::StartsWithIgnoreCase("JAR:file://x", "jar:FILE://"));
  EXPECT_FALSE(text::StartsWithIgnoreCase("ja", "jar"));
  EXPECT_TRUE(text::EndsWithIgnoreCase("Main_FUI.bytes", "_fui.BYTES"));
  EXPECT_FALSE(text::EndsWithIgnoreCase("s", "bytes"));
  EXPECT_TRUE(text::ContainsIgnoreCase("Assets/EFFECT/prefabs/a", "Effect/Prefabs/"));
  EXPECT_TRUE(text::ContainsIgnoreCase("", ""));
  EXPECT_FALSE(text::ContainsIgnoreCase("Effect/Prefab", "Effect/Prefabs/"));
}

TEST(TextRules, BomAndLines) {
  EXPECT_EQ(text::StripBom("\xEF\xBB\xBFx"), "x");
  EXPECT_EQ(text::StripBom("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // only one
  EXPECT_EQ(text::StripBom("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
  EXPECT_EQ(text::StripBom("\xEF\xBB"), "\xEF\xBB");
  struct Case {
    std::string text;
    Lines keep, drop;
    Lines views;  // no empty piece after the last line end
  } cases[] = {
      {"", {""}, {}, {}},
      {"a", {"a"}, {"a"}, {"a"}},
      {"a\n", {"a", ""}, {"a"}, {"a"}},
      {"\xEF\xBB\xBF" "a\r\nb\n\nc\r", {"a", "b", "", "c", ""}, {"a", "b", "c"}, {"a", "b", "", "c"}},
      {"a\rb\n", {"a", "b", ""}, {"a", "b"}, {"a", "b"}},  // a lone CR ends a line too
      {"\r\n\r\n", {"", "", ""}, {}, {"", ""}},
      {"x\r\r\n", {"x", "", ""}, {"x"}, {"x", ""}},
      {"x\n\ry", {"x", "", "y"}, {"x", "y"}, {"x", "", "y"}},  // LF CR is two line ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::SplitLines(c.text, text::EmptyLines::Keep), c.keep);
    EXPECT_EQ(text::SplitLines(c.text, text::EmptyLines::Drop), c.drop);
    const auto views = text::LineViews(c.text);
    EXPECT_EQ(Lines(views.begin(), views.end()), c.views);
    for (auto v : views) EXPECT_TRUE(v.data() >= c.text.data() && v.data() + v.size() <= c.text.data() + c.text.size());
  }
}

}  // namespace
