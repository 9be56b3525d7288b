// Binary configuration tables: the 108-byte vector, every column kind from the independent
// encoder, searches and reloads through the offset block, and the malformed-table faults.
#include <gtest/gtest.h>

#include "foundation/config/config_manager.h"
#include "tests/support/config_fixtures.h"

namespace config_test {
namespace {

using Core::ConfigTypeOf;
using Core::ConfigValue;
using BinaryTableTest = ConfigTest;

// The first test compares the fixture file with this text byte for byte, so the two have to change
// together, and with them the row positions expected there.
const char* kTable108 =
    "83 82 69 00 64 00 00 85 49 00 6E 00 74 00 36 00 34 00 84 6E 00 61 00 6D 00 65 00 "
    "00 86 53 00 74 00 72 00 69 00 6E 00 67 00 82 68 00 70 00 00 85 49 00 6E 00 74 00 33 00 32 00 "
    "82 01 00 00 00 00 00 00 00 0C 00 02 00 00 83 42 00 6F 00 62 00 32 00 00 00 C7 CF "
    "02 00 00 00 00 00 00 00 09 00 02 00 01 48 00 00 00 46 00 00 00 E1 E6";

TEST_F(BinaryTableTest, TheVectorTableIndexesBuildsAndSearches) {
  const Core::Bytes bytes = Fixture("table108.bin");
  // The positions and values checked below hold for exactly these bytes, so the test stops here
  // when the file differs instead of adding failures that mislead.
  ASSERT_EQ(Hex(bytes), Hex(FromHex(kTable108)));
  M().ImportByteInfo<HeroConfig>(Buffer(bytes));
  const Core::ConfigData* d = M().GetData(ConfigTypeOf<HeroConfig>());
  ASSERT_NE(d, nullptr);
  // The import records where each row lies without building it. Both positions fall inside the 108
  // bytes, and comparing unordered maps ignores the order of the entries.
  EXPECT_EQ(d->RawPosition, (std::unordered_map<std::int64_t, std::int32_t>{{1, 69}, {2, 95}}));
  EXPECT_EQ(d->RawType, (std::vector<std::string>{"Int64", "String", "Int32"}));
  // Row 2 first: its name is a back-reference to row 1's, which was never read.
  auto two = M().GetConfig<HeroConfig>(2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->name, "Bob");
  EXPECT_EQ(two->hp, 70);
  EXPECT_EQ(M().GetConfig<HeroConfig>(1)->hp, 50);
  // std::get throws when the value holds another type, so this predicate suits only a column whose
  // cells are read as Int32.
  auto hp = [](std::int32_t want) {
    return Core::ConfigManager::Compare::Lambda(
        [want](std::int64_t, const ConfigValue& v) { return std::get<std::int32_t>(v) == want; });
  };
  EXPECT_EQ(M().SearchConfig<HeroConfig>("hp", hp(70)), 2);
  EXPECT_EQ(M().SearchConfig<HeroConfig>("hp", hp(50)), 1);
  // A value that no row has and, on the next line, a column the class lacks both give -1. The
  // empty log at the end shows that neither is reported as an error.
  EXPECT_EQ(M().SearchConfig<HeroConfig>("hp", hp(1)), -1);
  EXPECT_EQ(M().SearchConfig<HeroConfig>("mana", hp(70)), -1);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(BinaryTableTest, EveryColumnKindOfTheIndependentEncoder) {
  // The language has to be loaded before the rows are built, because a String cell such as
  // @welcome is turned into its text at that moment.
  Core::Lang::InitLanguage(std::string("@welcome=Welcome"));
  M().ImportByteInfo<MixedRow>(Buffer(Fixture("mixed.bin")));
  ASSERT_EQ(M().GetCount<MixedRow>(), 3);
  auto a = M().GetConfig<MixedRow>(10);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "Welcome");
  EXPECT_EQ(a->hp, 7);
  EXPECT_EQ(a->power, -5);  // stored as Int32, widened
  EXPECT_EQ(a->rate, 1.5f);
  // EXPECT_EQ compares doubles exactly. -0.1 has no exact binary form, so a detour through float
  // would change it and fail here, while the 1.5 above would survive one.
  EXPECT_EQ(a->ratio, -0.1);
  EXPECT_TRUE(a->flag);
  EXPECT_EQ(a->letter, u'中');
  EXPECT_EQ(a->small, -2);
  EXPECT_EQ(a->big, UINT64_MAX);
  // The empty string in the middle counts as an element, just as the empty inner list of grid does
  // below, so both keep a length of 3.
  EXPECT_EQ(a->tags, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(a->bytes, (std::vector<std::uint8_t>{1, 255}));
  EXPECT_EQ(a->grid, (std::vector<std::vector<std::int32_t>>{{1, 2}, {}, {3}}));
  EXPECT_EQ(a->curve, (std::vector<std::vector<float>>{{0.5f}, {0.25f, -1.0f}}));
  EXPECT_EQ(a->level, 42);  // a String stored for an Int32 column: logged, default kept
  // The whole log is compared: the import and the build of row 10 together may write this one line
  // and nothing else.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{
                              "E:Class Game.MixedRow column level: a stored String does not fit Int32; the default is kept."});

  auto b = M().GetConfig<MixedRow>(11);
  EXPECT_EQ(b->hp, INT32_MIN);
  EXPECT_EQ(b->power, INT32_MAX);
  // 1e300 is beyond the range of float, so it survives only if the value is read and kept as a
  // double.
  EXPECT_EQ(b->ratio, 1e300);
  EXPECT_FALSE(b->flag);
  EXPECT_TRUE(b->tags.empty());
  EXPECT_TRUE(b->grid.empty());
  // A negative id is an ordinary key, even though searches use -1 to say that nothing matched.
  auto c = M().GetConfig<MixedRow>(-3);
  EXPECT_EQ(c->tags, std::vector<std::string>{"@welcome"});  // array texts are never language keys
  EXPECT_EQ(c->title, "Welcome");

  // Searches read one column through the offset block, language keys raw.
  auto text = [](const char* want) {
    return Core::ConfigManager::Compare::Lambda(
        [want](std::int64_t, const ConfigValue& v) { return std::get<std::string>(v) == want; });
  };
  // Rows 10 and -3 both store @welcome. The answer is 10 because the first match in table order
  // wins, not the smallest id.
  EXPECT_EQ(M().SearchConfig<MixedRow>("title", text("@welcome")), 10);
  EXPECT_EQ(M().SearchConfig<MixedRow>("title", text("plain")), 11);
  // A search hands the predicate nothing for an empty grid, whereas the built row 11 holds an
  // empty vector.
  EXPECT_EQ(M().SearchConfig<MixedRow>("grid", Core::ConfigManager::Compare::Lambda([](std::int64_t, const ConfigValue& v) {
              return Core::IsNothing(v);
            })),
            11);

  // A reload re-reads the String columns of the built rows.
  Core::Lang::InitLanguage(std::string("@welcome=Bienvenue"));
  M().ReloadLanguage();
  // The pointers were taken before the reload, which writes into the same row objects, so holders
  // see the new text without asking for the row again.
  EXPECT_EQ(a->title, "Bienvenue");
  EXPECT_EQ(c->title, "Bienvenue");
  EXPECT_EQ(b->title, "plain");
}

TEST_F(BinaryTableTest, MalformedTablesRaiseAndRegisterNothing) {
  struct Case {
    const char* file;
    const char* error;
  } cases[] = {
      {"bad/negative_a.bin", "ImportByteInfo: Game.HeroConfig row of id 1 has a negative block length"},
      {"bad/negative_b.bin", "ImportByteInfo: Game.HeroConfig row of id 1 has a negative block length"},
      {"bad/overlong_a.bin", "Data out of bounds"},
      {"bad/unknown_column.bin", "ImportByteInfo: Game.HeroConfig has no column mana"},
      {"bad/unknown_type.bin", "ImportByteInfo: Game.HeroConfig column hp has the unknown type Decimal"},
      {"bad/id_not_first.bin", "ImportByteInfo: Game.HeroConfig does not store the id column first"},
      {"bad/huge_row_count.bin", "ImportByteInfo: Game.HeroConfig claims 536870911 rows in 49 bytes"},
      {"bad/duplicate_id.bin", "ImportByteInfo: Game.HeroConfig Duplicate ID: 1"},
  };
  // There is no Reset between the cases: each import starts clean only because the failed one
  // before it registered nothing.
  for (const auto& c : cases) {
    try {
      M().ImportByteInfo<HeroConfig>(Buffer(Fixture(c.file)));
      // Reached only when the import does not raise. The message is checked in the handler alone,
      // so an accepted table would otherwise skip that check.
      ADD_FAILURE() << c.file;
    } catch (const Core::IOError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.file;
    }
    EXPECT_EQ(M().GetLoadedConfigNum(), 0) << c.file;
  }
  // Every cut of the table raises while indexing.
  const Core::Bytes whole = Fixture("table108.bin");
  // The lengths run from 0, an empty buffer, to 107, one byte short. That last cut shows the
  // import checks the table as far as its final byte, although rows are built later.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    Core::Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(M().ImportByteInfo<HeroConfig>(Buffer(cut)), Core::IOError) << n;
    EXPECT_EQ(M().GetLoadedConfigNum(), 0);
  }
  // A back-reference past the end is found when the row is built; nothing of the row is kept.
  M().ImportByteInfo<HeroConfig>(Buffer(Fixture("bad/backref_past_end.bin")));
  EXPECT_THROW(M().GetConfig<HeroConfig>(2), Core::IOError);
  EXPECT_EQ(M().GetData(ConfigTypeOf<HeroConfig>())->Configs.count(2), 0u);
  // The failure is confined to row 2: the table stays registered and its other row still builds.
  EXPECT_EQ(M().GetConfig<HeroConfig>(1)->name, "Bob");
  // MixedRow is not registered in this test, so the null buffer is what raises. It gives
  // ArgumentError, unlike the empty buffer above, which gives IOError.
  EXPECT_THROW(M().ImportByteInfo<MixedRow>(nullptr), Core::ArgumentError);
}

}  // namespace
}  // namespace config_test
