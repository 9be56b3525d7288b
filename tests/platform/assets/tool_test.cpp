// The bundle packing tool: both writers agree, scrambled output, bad input writes no file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bundle_fixture.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::Memory;

// Runs the pack_bundle program and its Python counterpart as separate processes and compares the
// files they write byte for byte. The fixture fills a new temporary folder with a bundle
// description, its input files and a 256-byte table, and removes the folder afterwards. Spit and
// Slurp write and read whole files, Q quotes paths for the command line, and Shell returns the
// exit code that the tests check. The packed result is also loaded through AssetBundle, so
// agreement between the writers is not the only proof.
const fs::path kTool = fs::path(RT_BINARY_DIR) / "tools" / "pack_bundle";
const fs::path kPython = fs::path(RT_SOURCE_DIR) / "tools" / "hbndl.py";

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary and closes at the end of the statement, so the file is complete before
// another process reads it.
void Spit(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives the command's exit code, or -1 if it did not end by exiting, for instance when a signal
// stopped it. Its output is thrown away.
int Shell(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and shell characters in a path literal; the path itself must not
// contain a single quote.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

class PackToolTest : public testing::BundleTest {
 protected:
  void SetUp() override {
    BundleTest::SetUp();
    // The skip leaves SetUp before dir_ is set, which is why TearDown tests for an empty path
    // before removing anything.
    if (!fs::exists(kTool)) GTEST_SKIP() << "pack_bundle is not built";
    dir_ = test_support::MakeTempDir("bundles_tool_");
    Spit(dir_ / "tips.txt", "10\tHello\n");
    Spit(dir_ / "icon.json", R"({"texture": "atlas", "rect": [0, 0, 2, 2]})");
    Spit(dir_ / "logo.json", R"({"name": "logo", "components": []})");
    std::string table(256, '\0');
    // The remainder runs from 0 to 254, so adding 1 keeps every entry within 1 to 255. Entry 0 is
    // 13 + 1 = 14. A zero entry would make the tool refuse the table.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<char>((i * 7 + 13) % 255 + 1);
    Spit(dir_ / "table.bin", table);
    // "Text" and "text" are both used because the kind may be written in either case. File names
    // are relative to the folder of the description, not to the working directory.
    Spit(dir_ / "desc.json", R"({"assets": [
      {"kind": "Text", "name": "Config/LauncherTipConfig", "file": "tips.txt"},
      {"kind": "text", "name": "inline", "text": "abc"},
      {"kind": "Texture", "name": "atlas", "width": 4, "height": 4, "format": "RGBA32",
       "fill": [1, 2, 3, 255]},
      {"kind": "Sprite", "name": "icon", "file": "icon.json"},
      {"kind": "ObjectTemplate", "name": "Scenes/logo", "file": "logo.json"},
      {"kind": "Shader", "name": "ui/default", "json": {"name": "ui/default", "supported": true}},
      {"kind": "AudioClip", "name": "click", "frequency": 22050, "channels": 1, "frames": 4,
       "samples": [1, -2, 3, -4]}
    ]})");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    BundleTest::TearDown();
  }
  fs::path dir_;
};

TEST_F(PackToolTest, BothWritersAgreeAndTheBundleLoads) {
  const fs::path plain = dir_ / "plain.bytes", py = dir_ / "py.bytes";
  ASSERT_EQ(Shell(Q(kTool) + " " + Q(dir_ / "desc.json") + " " + Q(plain)), 0);
  ASSERT_EQ(Shell("/usr/bin/python3 " + Q(kPython) + " pack " + Q(dir_ / "desc.json") + " " + Q(py)), 0);
  const auto bytes = Slurp(plain);
  EXPECT_EQ(bytes, Slurp(py));

  auto bundle = AssetBundle::LoadFromStream(Memory(bytes));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset<TextAsset>("Config/LauncherTipConfig")->text(), "10\tHello\n");
  EXPECT_EQ(bundle->LoadAsset<Sprite>("icon")->rect().width, 2);
  // The fill of 1, 2, 3, 255 repeats for each pixel, so byte 3 is the alpha of the first one.
  EXPECT_EQ(bundle->LoadAsset<TextureAsset>("atlas")->texture()->rawData()[3], 255);
  EXPECT_TRUE(bundle->LoadAsset<ObjectTemplate>("scenes/logo"));
  EXPECT_EQ(bundle->LoadAsset<AudioClip>("click")->pcm()[3], -4);
}

TEST_F(PackToolTest, ScrambledOutputHidesTheSignatureAndUnscramblesBack) {
  const fs::path plain = dir_ / "plain.bytes", s1 = dir_ / "s1.bytes", s2 = dir_ / "s2.bytes",
                 back = dir_ / "back.bytes";
  const std::string table = " --table " + Q(dir_ / "table.bin");
  ASSERT_EQ(Shell(Q(kTool) + " " + Q(dir_ / "desc.json") + " " + Q(plain)), 0);
  ASSERT_EQ(Shell(Q(kTool) + " --scramble" + table + " " + Q(dir_ / "desc.json") + " " + Q(s1)), 0);
  ASSERT_EQ(Shell("/usr/bin/python3 " + Q(kPython) + " pack --scramble" + table + " " +
                Q(dir_ / "desc.json") + " " + Q(s2)), 0);
  const auto original = Slurp(plain);
  auto scrambled = Slurp(s1);
  EXPECT_EQ(scrambled, Slurp(s2));
  // Equal sizes are required here because the loop below indexes both files by the original's
  // length.
  ASSERT_EQ(scrambled.size(), original.size());
  EXPECT_FALSE(HasBundleSignature(scrambled.data(), scrambled.size()));
  // Only the first 2020 bytes change (the bundle here is shorter, so all of it may).
  std::size_t changed = 0;
  for (std::size_t i = 0; i < original.size(); ++i) changed += original[i] != scrambled[i];
  // Every byte in the range must differ, not just some: a bundle of 900 bytes has to show 900
  // changes.
  EXPECT_EQ(changed, std::min<std::size_t>(original.size(), 2020));
  // The engine refuses the scrambled file; descrambling it restores the bundle.
  EXPECT_FALSE(AssetBundle::LoadFromStream(Memory(scrambled)));
  // The same scramble command with the same table undoes itself, so there is no separate command
  // for the way back.
  ASSERT_EQ(Shell("/usr/bin/python3 " + Q(kPython) + " scramble " + Q(s1) + " " + Q(back) + table), 0);
  EXPECT_EQ(Slurp(back), original);
}

TEST_F(PackToolTest, BadInputFailsWithoutWritingAFile) {
  struct Case {
    const char* what;
    const char* desc;
  };
  // "a" and "A" clash because names ignore case. tips.txt exists but holds no JSON, whereas
  // nope.txt does not exist at all.
  const Case cases[] = {
      {"not json", "{"},
      {"no list", R"({"files": []})"},
      {"unknown kind", R"({"assets": [{"kind": "Movie", "name": "m"}]})"},
      {"duplicate", R"({"assets": [{"kind": "Text", "name": "a", "text": ""},
                                   {"kind": "Text", "name": "A", "text": ""}]})"},
      {"bad texture", R"({"assets": [{"kind": "Texture", "name": "t", "width": 2, "height": 2,
                                      "fill": [1]}]})"},
      {"bad json file", R"({"assets": [{"kind": "Sprite", "name": "s", "file": "tips.txt"}]})"},
      {"missing file", R"({"assets": [{"kind": "Text", "name": "s", "file": "nope.txt"}]})"},
  };
  for (const Case& c : cases) {
    Spit(dir_ / "bad.json", c.desc);
    const fs::path out = dir_ / "bad.bytes";
    // Exit code 1 stands for bad input; wrong use of the options further down gives 2.
    EXPECT_EQ(Shell(Q(kTool) + " " + Q(dir_ / "bad.json") + " " + Q(out)), 1) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
  std::string zeroTable(256, '\1');
  // A single zero among 256 entries is enough to refuse the table.
  zeroTable[17] = '\0';
  Spit(dir_ / "zero.bin", zeroTable);
  EXPECT_EQ(Shell(Q(kTool) + " --scramble --table " + Q(dir_ / "zero.bin") + " " +
                Q(dir_ / "desc.json") + " " + Q(dir_ / "z.bytes")), 1);
  EXPECT_EQ(Shell(Q(kTool) + " --table " + Q(dir_ / "table.bin") + " " + Q(dir_ / "desc.json") +
                  " " + Q(dir_ / "z.bytes")), 2);  // a table without --scramble
  // Both failed runs above were given this output path, so one check covers them.
  EXPECT_FALSE(fs::exists(dir_ / "z.bytes"));
  // The stand-in table scrambles too.
  ASSERT_EQ(Shell(Q(kTool) + " --scramble " + Q(dir_ / "desc.json") + " " + Q(dir_ / "s.bytes")), 0);
  const auto s = Slurp(dir_ / "s.bytes");
  EXPECT_FALSE(HasBundleSignature(s.data(), s.size()));
}

}  // namespace
}  // namespace platform
