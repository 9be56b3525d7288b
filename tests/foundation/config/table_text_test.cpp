// Text configuration tables: import, lazy rows, header matching, the malformed-text faults,
// searches and the language reload.
#include <gtest/gtest.h>

#include "foundation/config/config_manager.h"
#include "tests/support/config_fixtures.h"

namespace config_test {
namespace {

using Core::ConfigTypeOf;
using Core::ConfigValue;
using TextTableTest = ConfigTest;

// The exporter's form: CR LF, three header lines.
const char* kHeroes =
    "long\tstring\tint\r\n"
    "ID\tName\tHit points\r\n"
    "id\tname\thp\r\n"
    "1\tBob\t50\r\n"
    "\r\n"
    "2\t@welcome\t70\r\n";

// The id passed first is ignored. std::get throws if the cell is not an Int32, so this fits only
// columns of that type.
Core::ConfigManager::Compare HpIs(std::int32_t want) {
  return Core::ConfigManager::Compare::Lambda([want](std::int64_t, const ConfigValue& v) {
    return std::get<std::int32_t>(v) == want;
  });
}

TEST_F(TextTableTest, RowsAreIndexedAtImportAndBuiltOnFirstRequest) {
  Core::Lang::InitLanguage(std::string("@welcome=Welcome"));
  M().ImportStrInfo<HeroConfig>(kHeroes, "");
  const Core::ConfigData* d = M().GetData(ConfigTypeOf<HeroConfig>());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(M().GetCount<HeroConfig>(), 2);
  EXPECT_EQ(M().GetLoadedConfigNum(), 1);
  // The import only indexes: both rows are counted and found by id while no row object exists yet.
  EXPECT_TRUE(d->Configs.empty());
  EXPECT_EQ(d->RawPosition.at(1), 3 * 4);  // line 3 of a three-column table
  EXPECT_TRUE(M().Contains<HeroConfig>(2));
  EXPECT_FALSE(M().Contains<HeroConfig>(3));

  auto bob = M().GetConfig<HeroConfig>(1);
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->Id(), 1);
  EXPECT_EQ(bob->name, "Bob");
  EXPECT_EQ(bob->hp, 50);
  EXPECT_EQ(d->Configs.size(), 1u);
  // The same pointer comes back, so later requests share one object and see changes made to it.
  EXPECT_EQ(M().TryGetConfig<HeroConfig>(1), bob);  // built once
  EXPECT_EQ(M().GetConfig<HeroConfig>(2)->name, "Welcome");

  EXPECT_EQ(M().GetConfig<HeroConfig>(99), nullptr);
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"E:Can not find data, id:99 class:Game.HeroConfig"});
  // TryGetConfig misses silently, while GetConfig logs the same miss; the log therefore stays at
  // one line.
  EXPECT_EQ(M().TryGetConfig<HeroConfig>(99), nullptr);
  EXPECT_EQ(log_.Lines().size(), 1u);
}

TEST_F(TextTableTest, LineEndsBomBlankLinesShortLastRowAndHeaderOrder) {
  // All four texts put hp before name, unlike the other tables here, so cells must be matched to
  // fields by the header names and not by position.
  const std::string variants[] = {
      "\xEF\xBB\xBFlong\tint\tstring\r\nA\tB\tC\r\nid\thp\tname\r\n\r\n7\t5\tAnn\r\n\r\n8\t6\tBo\r\n\r\n",
      "long\tint\tstring\nA\tB\tC\nid\thp\tname\n7\t5\tAnn\n\n8\t6\tBo",       // LF only, no final line end
      "long\tint\tstring\rA\tB\tC\rid\thp\tname\r7\t5\tAnn\r8\t6\tBo\r",         // CR only
      "long\tint\tstring\r\nA\tB\tC\r\nid\thp\tname\r\n7\t5\tAnn\r\n8\t6\r\n",   // short last row
  };
  for (const auto& text : variants) {
    // Every variant imports the same class, and a second registration would raise DuplicateKey.
    Core::ConfigManager::Reset();
    M().ImportStrInfo<HeroConfig>(text, "");
    ASSERT_EQ(M().GetCount<HeroConfig>(), 2) << text;
    auto ann = M().GetConfig<HeroConfig>(7);
    auto bo = M().GetConfig<HeroConfig>(8);
    ASSERT_TRUE(ann && bo);
    EXPECT_EQ(ann->name, "Ann");
    EXPECT_EQ(ann->hp, 5);
    EXPECT_EQ(bo->hp, 6);
    // Only the last variant lacks the text Bo: its final row stops after hp, and the missing name
    // cell is read as empty.
    EXPECT_EQ(bo->name, text.find("Bo") == std::string::npos ? "" : "Bo");
  }
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(TextTableTest, MalformedTextsLeaveTheTableUnregistered) {
  // In the second case the id 9999999999999999999 exceeds the Int64 maximum of 9223372036854775807
  // and fails like a word would, and the good row before it is dropped too. The case with the row
  // 1, Bob has a short row that is not the last, which is an error, whereas a short last row is
  // accepted.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a\tb\tc\r\n\r\nid\tname\thp\r\nabc\tBob\t1\r\n", "E:Failed: long.TryParse(data[i], out long id):Game.HeroConfig"},
      {"a\tb\tc\r\n\r\nid\tname\thp\r\n1\tBob\t1\r\n9999999999999999999\tX\t1\r\n",
       "E:Failed: long.TryParse(data[i], out long id):Game.HeroConfig"},
      {"a\tb\r\n\r\nid\tname\r\n1\tBob\r\n", "E:Class Game.HeroConfig header has 2 columns, the class has 3."},
      {"a\tb\tc\td\r\n\r\nid\tname\thp\tmp\r\n", "E:Class Game.HeroConfig header has 4 columns, the class has 3."},
      {"a\tb\tc\r\n\r\nname\tid\thp\r\n1\tBob\t1\r\n", "E:Class Game.HeroConfig header does not begin with the column id."},
      {"a\tb\tc\r\nid\tname\thp\r\n", "E:Class Game.HeroConfig: the table has no header of three lines."},
      {"", "E:Class Game.HeroConfig: the table has no header of three lines."},
      {"a\tb\tc\r\n\r\nid\tname\thp\r\n1\tBob\r\n2\tAnn\t3\r\n",
       "E:Class Game.HeroConfig row of id 1 has 2 cells, the header has 3."},
      {"a\tb\tc\r\n\r\nid\tname\thp\r\n1\tBob\t1\t9\r\n", "E:Class Game.HeroConfig row of id 1 has 4 cells, the header has 3."},
  };
  for (const auto& c : cases) {
    // Only the log needs clearing between cases. The table needs no Reset, since a failed import
    // registers nothing.
    log_.Clear();
    M().ImportStrInfo<HeroConfig>(c.text, "");
    EXPECT_EQ(M().GetData(ConfigTypeOf<HeroConfig>()), nullptr) << c.text;
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{c.error}) << c.text;
  }
  // With the editor flag the id error carries the whole text.
  Core::Logger::isEditor = true;
  log_.Clear();
  const std::string bad = "a\tb\tc\r\n\r\nid\tname\thp\r\nabc\tBob\t1\r\n";
  M().ImportStrInfo<HeroConfig>(bad, "");
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"E:Failed: long.TryParse(data[i], out long id):Game.HeroConfig txt:" +
                                                   bad});
}

TEST_F(TextTableTest, DuplicatesUnknownColumnsAndSecondRegistrations) {
  const std::string dup = "a\tb\tc\r\n\r\nid\tname\thp\r\n1\tBob\t1\r\n1\tAnn\t2\r\n";
  // Without the editor flag a repeated id raises and the whole table is dropped, including the
  // first row with that id.
  EXPECT_THROW(M().ImportStrInfo<HeroConfig>(dup, ""), Core::DuplicateKey);
  EXPECT_EQ(M().GetLoadedConfigNum(), 0);
  Core::Logger::isEditor = true;
  M().ImportStrInfo<HeroConfig>(dup, "");
  EXPECT_EQ(M().GetConfig<HeroConfig>(1)->name, "Bob");  // the later row is ignored
  EXPECT_EQ(log_.Count("E:Game.HeroConfig Duplicate ID: 1"), 1u);
  // The editor flag relaxes repeated ids within one table, not a second import of a registered
  // class, which raises either way.
  EXPECT_THROW(M().ImportStrInfo<HeroConfig>(kHeroes, ""), Core::DuplicateKey);
  EXPECT_EQ(M().GetCount<HeroConfig>(), 1);  // the first table stays

  // A header name the class lacks: logged in the editor; its non-empty cells log when built.
  Core::ConfigManager::Reset();
  log_.Clear();
  // The header has the right number of columns, so the table is accepted although mana replaces
  // hp. The first message comes from the import, the second from the cell 9 when the row is built.
  M().ImportStrInfo<HeroConfig>("a\tb\tc\r\n\r\nid\tname\tmana\r\n1\tBob\t9\r\n", "");
  EXPECT_EQ(M().GetConfig<HeroConfig>(1)->hp, 0);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"E:Class Game.HeroConfig Can not find field mana Property.",
                                                    "E:Unsuported type:"}));
}

TEST_F(TextTableTest, MalformedCellsRaiseWhenTheRowIsBuiltAndKeepNothing) {
  // Only the third line has to name all the columns; the first holds a single cell and the second
  // is empty. In the cells, # separates elements and | separates the inner lists of a grid, so
  // 1#2||3 gives {1, 2}, {} and {3}.
  M().ImportStrInfo<MixedRow>(
      "x\r\n\r\nid\ttitle\thp\tpower\trate\tratio\tflag\tletter\tsmall\tbig\ttags\tbytes\tgrid\tcurve\tlevel\r\n"
      "1\tt\tx\t\t1.5\t\tTrue\tab\t\t\ta##b\t1#2\t1#2||3\t\t7\r\n"
      "2\t\t\t\t\t\t\t\t\t\t\t1##3\t\t\t\r\n",
      "");
  auto row = M().GetConfig<MixedRow>(1);
  ASSERT_TRUE(row);
  // The cell x is not a number, yet it gives 0 instead of raising. The two characters ab for
  // letter likewise give the zero character.
  EXPECT_EQ(row->hp, 0);
  EXPECT_EQ(row->rate, 1.5f);
  EXPECT_TRUE(row->flag);
  EXPECT_EQ(row->letter, u'\0');
  EXPECT_EQ(row->tags, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(row->grid, (std::vector<std::vector<std::int32_t>>{{1, 2}, {}, {3}}));
  EXPECT_EQ(row->level, 7);
  try {
    M().GetConfig<MixedRow>(2);
    ADD_FAILURE();
  } catch (const Core::FormatError& e) {
    // In row 2 the bytes cell is 1##3, whose middle element is empty. That is fine for strings, as
    // in a##b, but it is no number, so the build raises with the whole cell as its message.
    EXPECT_STREQ(e.what(), "1##3");
  }
  EXPECT_EQ(M().GetData(ConfigTypeOf<MixedRow>())->Configs.count(2), 0u);
  // The row remains indexed after the failed build: it can still be found by id, but no
  // half-filled object is stored.
  EXPECT_TRUE(M().Contains<MixedRow>(2));
}

TEST_F(TextTableTest, SearchReadsRawCellsInTableOrder) {
  Core::Lang::InitLanguage(std::string("@welcome=Welcome"));
  M().ImportStrInfo<HeroConfig>("a\tb\tc\r\n\r\nid\tname\thp\r\n5\tBob\t70\r\n2\t@welcome\t70\r\n3\tX\t50\r\n", "");
  // Rows 5 and 2 both have 70, and 5 wins because it stands first in the text.
  EXPECT_EQ(M().SearchConfig<HeroConfig>("hp", HpIs(70)), 5);
  EXPECT_EQ(M().SearchConfig<HeroConfig>("hp", HpIs(50)), 3);
  EXPECT_EQ(M().SearchConfig<HeroConfig>("hp", HpIs(1)), -1);
  EXPECT_EQ(M().SearchConfig<HeroConfig>("mana", HpIs(70)), -1);
  // The id column can be searched like the others, but its cells arrive as Int64, so the predicate
  // has to ask for that type.
  EXPECT_EQ(M().SearchConfig<HeroConfig>("id", Core::ConfigManager::Compare::Lambda([](std::int64_t, const ConfigValue& v) {
              return std::get<std::int64_t>(v) == 2;
            })),
            2);
  // Language keys are compared as their raw cells, built rows or not.
  M().GetConfig<HeroConfig>(2);
  EXPECT_EQ(M().SearchConfig<HeroConfig>("name", Core::ConfigManager::Compare::Lambda([](std::int64_t, const ConfigValue& v) {
              return std::get<std::string>(v) == "@welcome";
            })),
            2);
  EXPECT_EQ(M().SearchConfig<MixedRow>("hp", HpIs(70)), -1);  // not registered
  EXPECT_EQ(M().SearchConfig<HeroConfig>("hp", Core::ConfigManager::Compare()), -1);
  // Of all the searches above, only the one with an empty predicate logs. An unknown column or an
  // unregistered class just gives -1.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"E:Assert failed !"});
}

TEST_F(TextTableTest, ReloadLanguageUpdatesBuiltRowsAndGetConfigsKeepsTableOrder) {
  Core::Lang::InitLanguage(std::string("@welcome=Welcome"));
  M().ImportStrInfo<HeroConfig>("a\tb\tc\r\n\r\nid\tname\thp\r\n9\t@welcome\t1\r\n4\tplain\t2\r\n6\t@welcome\t3\r\n", "");
  // Only row 6 is built before the language changes, so it tests the update of an existing object,
  // while row 9 below tests a fresh build.
  auto held = M().GetConfig<HeroConfig>(6);
  EXPECT_EQ(held->name, "Welcome");
  Core::Lang::InitLanguage(std::string("@welcome=Bienvenue"));
  M().ReloadLanguage();
  EXPECT_EQ(held->name, "Bienvenue");
  EXPECT_EQ(M().GetConfig<HeroConfig>(9)->name, "Bienvenue");  // built after the reload
  std::vector<std::int64_t> ids;
  for (const auto& r : M().GetConfigs<HeroConfig>()) ids.push_back(r->Id());
  // Row 6 was built first and row 4 has the smallest id, yet the list follows the order of the
  // lines in the text.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 4, 6}));
  // Asking for the rows of a class without a table gives an empty list and one log line, not an
  // exception.
  EXPECT_TRUE(M().GetConfigs<MixedRow>().empty());
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"E:Can not find Config Game.MixedRow"});
}

TEST_F(TextTableTest, ParseAllBuildsTheRestAndResetForgetsEverything) {
  M().ImportStrInfo<HeroConfig>(kHeroes, "");
  auto first = M().GetConfig<HeroConfig>(1);
  M().ParseAll(false);  // one row already built: skipped, not a failure
  const Core::ConfigData* d = M().GetData(ConfigTypeOf<HeroConfig>());
  EXPECT_EQ(d->Configs.size(), 2u);
  // Row 1 is still the object built before ParseAll, so pointers handed out earlier stay current.
  EXPECT_EQ(M().TryGetConfig<HeroConfig>(1), first);
  EXPECT_EQ(M().TryGetConfig<HeroConfig>(2)->name, "@welcome");  // built without the language

  Core::ConfigManager::Reset();
  EXPECT_EQ(M().TryGetConfig<HeroConfig>(1), nullptr);
  EXPECT_EQ(M().GetLoadedConfigNum(), 0);
  // Reset only drops the manager's own hold on the row; the shared pointer here keeps the object
  // alive.
  EXPECT_EQ(first->name, "Bob");  // a holder keeps its row
  // After Reset the same class can be imported again without raising DuplicateKey.
  M().ImportStrInfo<HeroConfig>(kHeroes, "");
  EXPECT_EQ(M().GetCount<HeroConfig>(), 2);
}

}  // namespace
}  // namespace config_test
