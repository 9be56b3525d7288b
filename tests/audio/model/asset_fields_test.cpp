// The authored-asset field reader: type and range refusals, enums by name, unknown fields, and
// clips named by a file path inside the data folder (unsafe or broken paths refused).
#include "audio/model/asset_fields.h"

#include <unistd.h>

#include <filesystem>

#include "platform/app/app.h"
#include "platform/media/audio_clip_file.h"

#include "../audio_test_support.h"

namespace {

using Sonivo::AssetFieldError;
using Sonivo::AssetFields;

// Feeds in-memory JSON to the field reader and checks what it stores, throws or logs. SetUp builds
// a temporary data folder holding one short WAV and points the application's data path at it,
// since clip paths are resolved against that path. TearDown puts the old path back before it
// deletes the folder.
class AssetFieldsTest : public audio_test::AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("asset_fields_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "clips");
    std::string error;
    ASSERT_TRUE(platform::AudioClipFile::WriteWav((dir_ / "clips/click.wav").string(), 8000, 1,
                                                  std::vector<std::int16_t>(80, 7), error));
    // The data path is global to the process, so the old value is kept for TearDown.
    oldData_ = platform::App::dataPath();
    platform::App::SetDataPath(dir_.string());
  }
  void TearDown() override {
    platform::App::SetDataPath(oldData_);
    std::filesystem::remove_all(dir_);
    AudioTest::TearDown();
  }
  std::filesystem::path dir_;
  std::string oldData_;
};

TEST_F(AssetFieldsTest, WrongTypesAndRangesThrowNamingTheField) {
  // The values fail in different ways: 1 is no bool, 1.5 is no whole number, and 11 has the right
  // type but lies outside 0..10.
  const nlohmann::json fields = {{"b", 1}, {"i", 1.5}, {"f", "x"}, {"r", 11}, {"e", "Nope"}, {"s", 3}, {"ok", 2}};
  AssetFields f(fields, "Thing 'T'");
  bool b = false;
  int i = 0;
  float x = 0;
  std::string s;
  enum class Kind { A, B } e = Kind::A;
  EXPECT_THROW(f.Read("b", b), AssetFieldError);
  EXPECT_THROW(f.Read("i", i), AssetFieldError);
  EXPECT_THROW(f.Read("f", x), AssetFieldError);
  EXPECT_THROW(f.Read("r", x, 0, 10), AssetFieldError);
  EXPECT_THROW(f.ReadEnum("e", e, {"A", "B"}), AssetFieldError);
  EXPECT_THROW(f.Read("s", s), AssetFieldError);
  try {
    // Field 'r' is read again, now as an int, to check the full message: the label, the field and
    // the allowed range.
    f.Read("r", i, 0, 10);
    FAIL();
  } catch (const AssetFieldError& err) {
    EXPECT_STREQ(err.what(), "Thing 'T': field 'r' is out of range (0..10)");
  }
  f.Read("ok", x, 0, 10);
  EXPECT_EQ(x, 2);
  f.Read("missing", x);  // a missing field keeps its value
  EXPECT_EQ(x, 2);
  const nlohmann::json extra = {{"known", true}, {"typo", 1}};
  AssetFields g(extra, "Thing 'T'");
  g.Read("known", b);
  // Reading 'known' marks it as expected, so 'typo' is the one field left to report.
  g.WarnUnknown();
  EXPECT_EQ(log_.Messages(platform::LogType::Warning), std::vector<std::string>{"Thing 'T': unknown field 'typo' ignored"});
}

TEST_F(AssetFieldsTest, ClipsFromTheDataFolderOnly) {
  std::shared_ptr<platform::AudioClip> clip;
  const nlohmann::json ok = {{"Clip", "clips/click.wav"}, {"None", nullptr}};
  AssetFields f(ok, "SoundClip 'S'");
  f.ReadClip("Clip", clip);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->frequency(), 8000);
  EXPECT_EQ(clip->samples(), 80);
  // clip still holds the loaded sound here, so this shows that an explicit null clears it, unlike
  // a missing field.
  f.ReadClip("None", clip);
  EXPECT_FALSE(clip);
  // Among these are a parent step, an absolute path, a backslash, a doubled slash and a drive
  // letter. 'clips/click' lacks its extension and is refused although click.wav exists.
  for (const char* bad : {"../clips/click.wav", "/etc/click.wav", "clips\\click.wav", "clips//click.wav",
                          "C:/x.wav", "clips/missing.wav", "clips/click", ""}) {
    const nlohmann::json doc = {{"Clip", bad}};
    AssetFields b(doc, "SoundClip 'S'");
    EXPECT_THROW(b.ReadClip("Clip", clip), AssetFieldError) << bad;
  }
}

}  // namespace
