// The editor functions of configuration tables: run-time rows, the text save and its round trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/config/config_manager.h"
#include "tests/support/config_fixtures.h"

namespace config_test {
namespace {

using Core::Config;
using Core::ConfigTypeOf;
using EditorTest = ConfigTest;

// The third line names the columns and the rows follow it. Row 2 holds a language key as its name,
// which the save test needs to tell the raw cell from the shown text.
const char* kHeroes =
    "long\tstring\tint\r\n"
    "ID\tName\tHit points\r\n"
    "id\tname\thp\r\n"
    "1\tBob\t50\r\n"
    "2\t@welcome\t70\r\n"
    "3\tCid\t5\r\n";

// Binary mode keeps CR LF and the byte order mark as they are in the file, so that the comparison
// covers them too. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(EditorTest, AddDeleteAndModifyRows) {
  M().ImportStrInfo<HeroConfig>(kHeroes, "");
  auto dup = Config::New<HeroConfig>(1);
  M().AddConfig(dup);
  // Adding an id that exists is refused with a log line rather than an exception, and the table
  // keeps its three rows.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"E:添加配置失败：已存在相同ID=1的配置"});
  EXPECT_EQ(M().GetCount<HeroConfig>(), 3);

  auto added = Config::New<HeroConfig>(10);
  added->name = "New";
  M().AddConfig(added);
  EXPECT_EQ(M().GetCount<HeroConfig>(), 4);
  // The pointers are equal: the table holds the very object that was added, not a copy.
  EXPECT_EQ(M().TryGetConfig<HeroConfig>(10), added);

  auto old = M().GetConfig<HeroConfig>(2);
  auto replaced = Config::New<HeroConfig>(2);
  replaced->hp = 99;
  M().ModifyAddConfig(replaced);
  EXPECT_EQ(M().TryGetConfig<HeroConfig>(2), replaced);
  EXPECT_EQ(old->hp, 70);  // an earlier holder keeps the old row
  // A replaced row no longer matches its cells in the imported text, and -1 marks that it has no
  // position there.
  EXPECT_EQ(M().GetData(ConfigTypeOf<HeroConfig>())->RawPosition.at(2), -1);

  M().DelConfig(*M().GetConfig<HeroConfig>(3));
  EXPECT_FALSE(M().Contains<HeroConfig>(3));
  std::vector<std::int64_t> ids;
  for (const auto& r : M().GetConfigs<HeroConfig>()) ids.push_back(r->Id());
  // The replaced row 2 keeps its place, the deleted row 3 is gone and the added row 10 comes last.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 10}));

  log_.Clear();
  // No MixedRow table was imported, so each of the four calls logs its own message and changes
  // nothing, and none of them raises.
  M().AddConfig(Config::New<MixedRow>(1));
  M().DelConfig(*Config::New<MixedRow>(1));
  M().ModifyAddConfig(Config::New<MixedRow>(1));
  EXPECT_FALSE(M().SaveConfig<MixedRow>());
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"E:添加配置失败：请检查配置是否载入", "E:删除配置失败：请检查配置是否载入",
                                                    "E:修改配置失败：请检查配置是否载入", "E:保存配置失败：请检查配置是否载入"}));
}

TEST_F(EditorTest, SaveWritesTheTextBackKeepingLanguageReferences) {
  const auto dir = std::filesystem::path(RT_BINARY_DIR) / "config_editor_test";
  std::filesystem::create_directories(dir);
  // The path carries no extension, because the save adds .txt to it.
  const std::string path = (dir / "heroes").string();
  Core::Lang::InitLanguage(std::string("@welcome=Welcome"));
  M().OpenEditorFunc = true;
  M().ImportStrInfo<HeroConfig>(kHeroes, path);
  // This also builds row 2, so its object now holds Welcome while the raw cell is still @welcome.
  // The save must write the raw cell, or the reference would be lost.
  EXPECT_EQ(M().GetConfig<HeroConfig>(2)->name, "Welcome");
  auto modified = Config::New<HeroConfig>(3);
  modified->name = "Cid II";
  modified->hp = 6;
  M().ModifyAddConfig(modified);
  auto added = Config::New<HeroConfig>(4);
  added->name = "Dee";
  M().AddConfig(added);
  ASSERT_TRUE(M().SaveConfig<HeroConfig>());
  // Row 1 was never built and still has to be written. Row 4 had no hp set and gets the default 0.
  EXPECT_EQ(ReadFile(path + ".txt"),
            "\xEF\xBB\xBF"
            "long\tstring\tint\r\n"
            "ID\tName\tHit points\r\n"
            "id\tname\thp\r\n"
            "1\tBob\t50\r\n"
            "2\t@welcome\t70\r\n"
            "3\tCid II\t6\r\n"
            "4\tDee\t0\r\n");
  // The table now reads from the saved text: positions are those of the new lines.
  const Core::ConfigData* d = M().GetData(ConfigTypeOf<HeroConfig>());
  EXPECT_EQ(d->RawPosition.at(3), 5 * 4);
  EXPECT_EQ(d->Cell(static_cast<std::size_t>(d->RawPosition.at(4)) + 1), "Dee");
  // The class is still registered, and a second import of it would raise DuplicateKey. Reset drops
  // the tables but not the language, so Welcome resolves again below.
  Core::ConfigManager::Reset();
  M().ImportStrInfo<HeroConfig>(ReadFile(path + ".txt"), path);
  EXPECT_EQ(M().GetConfig<HeroConfig>(3)->name, "Cid II");
  EXPECT_EQ(M().GetConfig<HeroConfig>(2)->name, "Welcome");
  std::filesystem::remove_all(dir);
}

TEST_F(EditorTest, SaveRefusesTablesWithoutAPathAndBinaryTables) {
  M().ImportStrInfo<HeroConfig>(kHeroes, "");
  EXPECT_FALSE(M().SaveConfig<HeroConfig>());
  // With an empty path, adding the extension would leave a file named just .txt in the working
  // directory.
  EXPECT_FALSE(std::filesystem::exists(".txt"));
  M().ImportByteInfo<MixedRow>(Buffer(Fixture("mixed.bin")));
  EXPECT_FALSE(M().SaveConfig<MixedRow>());
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"E:保存配置失败：Game.HeroConfig has no ConfigPath",
                                                    "E:保存配置失败：Game.MixedRow is a binary table"}));
}

}  // namespace
}  // namespace config_test
