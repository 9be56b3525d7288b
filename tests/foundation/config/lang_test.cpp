// Language texts: the text rules (continuations, escapes, editor checks), merging, the binary
// form and formatted lookups.
#include <gtest/gtest.h>

#include "foundation/config/lang.h"
#include "tests/support/config_fixtures.h"

namespace config_test {
namespace {

using Core::Lang;
using LangTest = ConfigTest;

TEST_F(LangTest, TextLinesContinuationsAndEscapes) {
  Lang::InitLanguage(std::string(
      "@a=x\\ny\r\n@1a=z\r\n\r\n@b=p=q\nb=1\n@c=\n@d\r@x=one\n@2x=two\n@12x=more\n"
      "@\xEF\xBC\x91" "d=!\n@\xD9\xA1" "b=?\n@e=tab\\t\n"));
  const Lang::Dictionary& d = *Lang::languageDic;
  EXPECT_EQ(d.at("@a"), "x\nyz");
  EXPECT_EQ(d.at("@b"), "p=q?");      // "@١b" (Arabic-Indic one) continues @b
  EXPECT_EQ(d.at("@x"), "onetwo");     // "@2x" continues "@x"
  EXPECT_EQ(d.count("@d"), 0u);       // no '=': nothing, so the fullwidth-one line has no start
  EXPECT_EQ(d.at("@e"), "tab\\t");
  EXPECT_EQ(d.count("b"), 0u);
  EXPECT_EQ(d.count("@c"), 0u);
  EXPECT_EQ(d.count("@12x"), 0u);
  EXPECT_EQ(d.count("@2x"), 0u);
  // "@12x" continues "@2x", which no line can start: reported (the message ends with a blank).
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"E:配置出错，未包含Key为 @2x的起始文本配置！检查配置顺序 ",
                                                    "E:配置出错，未包含Key为 @d的起始文本配置！检查配置顺序 "}));
  // Into a map that holds "@2x" (a binary form can), "@12x" appends to it.
  auto withTwo = std::make_unique<Lang::Dictionary>(Lang::Dictionary{{"@2x", "two"}});
  EXPECT_EQ(Lang::ParsetLanguage("@12x=more", std::move(withTwo))->at("@2x"), "twomore");
}

TEST_F(LangTest, EditorReportsEmptyValuesAndDuplicatesOfAFreshParse) {
  Core::Logger::isEditor = true;
  auto d = Lang::ParsetLanguage("@c=\n@k=1\n@k=2\n@1z=y\n", nullptr);
  EXPECT_EQ(d->at("@k"), "1");
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"E:Key 为 @c 的语言没有配置值!",
                                                    "E:配置出错，已经包含Key为 @k的文本配置！ ",
                                                    "E:配置出错，未包含Key为 @z的起始文本配置！检查配置顺序 "}));
  // Into an existing map the later line replaces without a message.
  log_.Clear();
  d = Lang::ParsetLanguage("@k=3\n", std::move(d));
  EXPECT_EQ(d->at("@k"), "3");
  EXPECT_TRUE(log_.Lines().empty());
  // Outside the editor the last line of a key wins, silently.
  Core::Logger::isEditor = false;
  EXPECT_EQ(Lang::ParsetLanguage("@k=1\n@k=2\n@c=\n", nullptr)->at("@k"), "2");
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(LangTest, DigitTestIsTheUnicodeDecimalClass) {
  for (char16_t c : {u'0', u'9', u'\u0660', u'\u06F5', u'\u0966', u'\uFF10', u'\uFF19', u'\uABF9'})
    EXPECT_TRUE(Lang::IsDecimalDigit(c)) << int(c);
  for (char16_t c : {u'a', u'/', u':', u'\u00B2', u'\u2460', u'\u4E00', u'\uFF1A', char16_t{0xD835}})
    EXPECT_FALSE(Lang::IsDecimalDigit(c)) << int(c);
  // A character outside the BMP is no digit even when it is one (its first unit is a surrogate).
  Lang::InitLanguage(std::string("@x=1\n@\xF0\x9D\x9F\x8Ex=2\n"));
  EXPECT_EQ(Lang::languageDic->at("@x"), "1");
  EXPECT_EQ(Lang::languageDic->at("@\xF0\x9D\x9F\x8Ex"), "2");
}

TEST_F(LangTest, LoadsMergeAndLookupsFormatSafely) {
  EXPECT_EQ(Lang::GetLang("@none"), "(@none)NotFind");  // before any load
  Lang::InitLanguage(std::string("@k=A\n@lv=Lv {0}\n@bad=Lv {1}\n@brace=}{\n"));
  Lang::InitLanguage(std::string("@lv=Level {0}\n@new=N\n"));
  EXPECT_EQ(Lang::GetLang("@k"), "A");
  EXPECT_EQ(Lang::GetLang("@new"), "N");
  EXPECT_EQ(Lang::GetLang("@lv", 5), "Level 5");
  EXPECT_EQ(Lang::GetLang("@lv", std::vector<std::string>{"7"}), "Level 7");
  EXPECT_EQ(Lang::GetLang("@none", 1), "(@none)NotFind");
  EXPECT_EQ(Lang::GetLang("@bad", 5), "Lv {1}");
  EXPECT_EQ(Lang::GetLang("@brace", 5), "}{");
  EXPECT_EQ(log_.Count("E:Lv {1} Core::FormatError: "), 1u);
  EXPECT_EQ(log_.Count("E:}{ Core::FormatError: "), 1u);
  // The package map is separate.
  EXPECT_EQ(Lang::Get("@k"), "(@k)NotFind");
  Lang::InitLanguagePackage(std::string("@k=P {0}"));
  EXPECT_EQ(Lang::Get("@k", "x"), "P x");
  EXPECT_EQ(Lang::GetLang("@k"), "A");
}

TEST_F(LangTest, BinaryFormLoadsWholeOrNotAtAll) {
  Lang::InitLanguage(Buffer(Fixture("lang.bin")));
  ASSERT_TRUE(Lang::languageDic);
  EXPECT_EQ(*Lang::languageDic, (Lang::Dictionary{{"@a", "x"}}));
  EXPECT_EQ(Fixture("lang.bin"), FromHex("01 00 00 00 82 40 00 61 00 00 81 78 00"));

  Lang::InitLanguage(Buffer(Fixture("lang_mixed.bin")));
  EXPECT_EQ(Lang::GetLang("@hello", "you"), "Hello you");
  EXPECT_EQ(Lang::languageDic->size(), 3u);

  // Every cut of the form raises and changes nothing.
  const Core::Bytes whole = Fixture("lang_mixed.bin");
  Lang::InitLanguage(std::string("@welcome=Old"));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    Core::Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(Lang::InitLanguage(Buffer(cut)), Core::IOError) << n;
    EXPECT_EQ(Lang::GetLang("@welcome"), "Old");
  }
  // A count of 2^32-1 with nothing behind it sizes nothing.
  EXPECT_THROW(Lang::InitLanguage(Buffer(FromHex("FF FF FF FF"))), Core::IOError);

  Lang::InitLanguagePackage(Buffer(FromHex("00 00 00 00")));
  ASSERT_TRUE(Lang::languagePackageDic);
  EXPECT_TRUE(Lang::languagePackageDic->empty());

  Lang::InitLanguage(Core::LanguageData{});
  Lang::InitLanguage(std::shared_ptr<Core::ByteBuffer>());
  EXPECT_EQ(log_.Count("E:Unknown"), 2u);
}

}  // namespace
}  // namespace config_test
