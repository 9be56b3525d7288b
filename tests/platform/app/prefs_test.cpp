// Preferences: typed values across reloads, defaults, torn or corrupt files, failed saves, threads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/app/app.h"
#include "platform/base/log.h"
#include "platform/app/prefs.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::MakeTempDir("rt_prefs_");
    App::SetPersistentDataPath(dir_.string());
    Prefs::Reload();
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
    App::Reset();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(PrefsTest, TypedValuesSurviveSaveAndReload) {
  Prefs::SetString("USING_LANGUAGE", "40");
  Prefs::SetInt("count", -7);
  Prefs::SetFloat("MUSIC_VOLUME", 55.5f);
  Prefs::SetFloat("odd", std::numeric_limits<float>::infinity());
  Prefs::SetString("utf8", "\xE4\xB8\xAD\xE6\x96\x87");
  ASSERT_TRUE(Prefs::Save());
  Prefs::SetInt("unsaved", 1);
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetString("USING_LANGUAGE"), "40");
  EXPECT_EQ(Prefs::GetInt("count"), -7);
  EXPECT_EQ(Prefs::GetFloat("MUSIC_VOLUME", 100), 55.5f);
  EXPECT_TRUE(std::isinf(Prefs::GetFloat("odd")));
  EXPECT_EQ(Prefs::GetString("utf8"), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_FALSE(Prefs::HasKey("unsaved"));
}

TEST_F(PrefsTest, DefaultsTypesAndDeletion) {
  EXPECT_EQ(Prefs::GetString("missing", "dflt"), "dflt");
  EXPECT_EQ(Prefs::GetFloat("missing", 100.0f), 100.0f);
  Prefs::SetInt("k", 3);
  EXPECT_EQ(Prefs::GetString("k", "x"), "x");  // other type: default
  EXPECT_EQ(Prefs::GetFloat("k", 2.0f), 2.0f);
  Prefs::SetString("k", "now text");  // replaces the int
  EXPECT_EQ(Prefs::GetInt("k", 9), 9);
  Prefs::DeleteKey("k");
  EXPECT_FALSE(Prefs::HasKey("k"));
  Prefs::SetInt("a", 1);
  Prefs::SetInt("b", 2);
  Prefs::DeleteAll();
  EXPECT_FALSE(Prefs::HasKey("a"));
  ASSERT_TRUE(Prefs::Save());
  Prefs::Reload();
  EXPECT_FALSE(Prefs::HasKey("b"));
}

TEST_F(PrefsTest, LeftoverTempFileFromTornWriteIsIgnored) {
  Prefs::SetString("token", "kept");
  ASSERT_TRUE(Prefs::Save());
  // A crash in the middle of the next save leaves a half-written temporary file behind.
  Write("prefs.json.tmp", "{\"version\":1,\"values\":{\"token\":{\"s\":\"hal");
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetString("token"), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "prefs.json.tmp"));
}

TEST_F(PrefsTest, CorruptOrMalformedFileStartsEmptyWithError) {
  const char* bad[] = {
      "{\"version\":1,\"values\":{\"a\":{\"s\":\"x\"}",         // cut short
      "\x01\x02garbage",                                       // not JSON
      "[1,2,3]",                                               // wrong shape
      "{\"values\":{\"a\":{\"i\":99999999999}}}",              // int out of range
      "{\"values\":{\"a\":{\"f\":\"not-a-number\"}}}",         // bad float text
      "{\"values\":{\"a\":{\"i\":1,\"s\":\"two\"}}}",          // two types
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Write("prefs.json", text);
    LogCapture cap;
    Prefs::Reload();
    EXPECT_FALSE(Prefs::HasKey("a"));
    EXPECT_EQ(cap.Count(LogType::Error), 1u);
  }
  // The store still works and the next save replaces the bad file.
  Prefs::SetInt("a", 5);
  ASSERT_TRUE(Prefs::Save());
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetInt("a"), 5);
}

// A save writes a new file and renames it over the old one: whoever holds the old file (here a
// second name for it) keeps the old content whole, never a half-written mix.
TEST_F(PrefsTest, SaveReplacesTheFileInsteadOfWritingIntoIt) {
  Prefs::SetString("v", std::string(5000, '1'));
  ASSERT_TRUE(Prefs::Save());
  const fs::path file = Prefs::FilePath();
  const fs::path held = dir_ / "held";
  fs::create_hard_link(file, held);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = read(file);
  Prefs::SetString("v", "2");
  ASSERT_TRUE(Prefs::Save());
  EXPECT_EQ(read(held), before);
  EXPECT_NE(read(file), before);
  EXPECT_NE(read(file).find("\"2\""), std::string::npos);
}

TEST_F(PrefsTest, FailedSaveKeepsPreviousFile) {
  if (::geteuid() == 0) {
    // root ignores directory permissions; use a folder path that is a file instead.
    Prefs::SetInt("v", 1);
    ASSERT_TRUE(Prefs::Save());
    Write("blocker", "x");
    App::SetPersistentDataPath((dir_ / "blocker").string());
  } else {
    Prefs::SetInt("v", 1);
    ASSERT_TRUE(Prefs::Save());
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  Prefs::SetInt("v", 2);
  LogCapture cap;
  EXPECT_FALSE(Prefs::Save());
  EXPECT_TRUE(cap.Contains(LogType::Error, "cannot save"));
  fs::permissions(dir_, fs::perms::owner_all);
  App::SetPersistentDataPath(dir_.string());
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetInt("v"), 1);
}

TEST_F(PrefsTest, KeyReadsFollowEveryChangeOfTheStore) {
  static const Prefs::Key key("AUDIO_SOUND");
  // Each step changes the store, then the key must answer as the string read does.
  const std::vector<std::function<void()>> steps = {
      [] {},
      [] { Prefs::SetInt("AUDIO_SOUND", 0); },
      [] { Prefs::SetInt("other", 5); },
      [] { Prefs::SetInt("AUDIO_SOUND", -3); },
      [] { Prefs::SetString("AUDIO_SOUND", "1"); },  // another kind: the default
      [] { Prefs::SetFloat("AUDIO_SOUND", 1.0f); },
      [] { Prefs::SetInt("AUDIO_SOUND", 0); },
      [] { Prefs::DeleteKey("AUDIO_SOUND"); },
      [] { Prefs::SetInt("AUDIO_SOUND", 0); },
      [] { Prefs::DeleteAll(); },
      [] { Prefs::SetInt("AUDIO_SOUND", 0); },
      [] { ASSERT_TRUE(Prefs::Save()); Prefs::SetInt("AUDIO_SOUND", 7); },
      [] { Prefs::Reload(); },  // back to the saved 0
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i]();
    for (int def : {1, 9}) {
      EXPECT_EQ(Prefs::GetInt(key, def), Prefs::GetInt("AUDIO_SOUND", def)) << "step " << i;
      EXPECT_EQ(Prefs::GetInt(key, def), Prefs::GetInt("AUDIO_SOUND", def)) << "step " << i << " again";
    }
  }
  EXPECT_EQ(Prefs::GetInt(key, 1), 0);
  // A key made before the store is first read (another app data folder) sees the loaded file.
  Write("prefs.json", R"({"version":1,"values":{"AUDIO_SOUND":{"i":4}}})");
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetInt(key, 1), 4);
}

TEST_F(PrefsTest, KeyReadOnThreadsWhileAnotherWrites) {
  const Prefs::Key key("switch");
  Prefs::SetInt("switch", 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const int v = Prefs::GetInt(key, -1);
        if (v < 0 || v > 1000) ++bad;
      }
    });
  }
  for (int i = 1; i <= 1000; ++i) {
    Prefs::SetInt("switch", i);
    Prefs::SetInt("noise", i);
    EXPECT_GE(Prefs::GetInt(key, -1), i);  // this thread's own write is seen at once
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(Prefs::GetInt(key, -1), 1000);
}

TEST_F(PrefsTest, SaveFromAnotherThreadWhileMainThreadWrites) {
  std::thread saver([] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Prefs::Save());
  });
  for (int i = 0; i < 500; ++i) Prefs::SetInt("k" + std::to_string(i % 50), i);
  saver.join();
  ASSERT_TRUE(Prefs::Save());
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetInt("k49"), 499);
}

}  // namespace
}  // namespace platform
