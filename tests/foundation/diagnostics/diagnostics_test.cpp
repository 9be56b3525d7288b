// Diagnostics: the record log, its LZ4 export, concurrency, I/O failures, FPS sampler, prefs facade.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/errors.h"
#include "foundation/file_logger.h"
#include "foundation/fps_sampler.h"
#include "foundation/global_settings.h"
#include "foundation/player_prefs.h"
#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/base/log.h"
#include "platform/app/prefs.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"

namespace Core {
namespace {

namespace fs = std::filesystem;

// Every digit as '9', so a time stamp's layout can be compared whatever the time.
std::string MaskDigits(std::string s) {
  for (char& c : s) {
    if (c >= '0' && c <= '9') c = '9';
  }
  return s;
}

// Reads in binary so that bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gives each test its own directory, named after the test, and points the persistent data path
// there. That has to happen before a logger is added, because the logger opens log.txt under the
// path in force at that moment.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::EngineLog::Reset();
    platform::Time::Reset();
    dir_ = fs::path(RT_BINARY_DIR) / "tmp" /
           (std::string("diag_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::App::SetPersistentDataPath(dir_.string());
  }
  void TearDown() override {
    platform::Engine::Reset();
    platform::App::Reset();
    platform::Time::Reset();
    fs::remove_all(dir_);
  }
  // Adds a logger to a new scene object. Callers that read the file back ask for the holder, since
  // destroying it is what flushes and closes the log.
  FileLogger* NewLogger(platform::SceneObject** holder = nullptr) {
    auto* obj = platform::SceneObject::Create("logger");
    if (holder) *holder = obj;
    return obj->AddComponent<FileLogger>();
  }
  fs::path dir_;
};

TEST_F(DiagnosticsTest, RecordLayoutAndRestartEmptiesFile) {
  platform::SceneObject* obj = nullptr;
  NewLogger(&obj);
  platform::EngineLog::Warning("a");
  platform::EngineLog::Log(platform::LogType::Error, "two\nlines", "at X\nat Y");
  platform::Engine::DestroyImmediate(obj);  // flushes and closes
  const std::string text = ReadFile(dir_ / "log.txt");
  // A record is a header line, the message and the stack, each ended by a newline. The warning has
  // no stack, which leaves the blank line after "a".
  EXPECT_EQ(MaskDigits(text),
            "9999-99-99 99:99:99.999 Warning:\na\n\n"
            "9999-99-99 99:99:99.999 Error:\ntwo\nlines\nat X\nat Y\n");
  platform::EngineLog::Warning("after");  // no longer subscribed

  // A new logger (a restart) empties the file; exporting the empty file gives nothing.
  FileLogger* second = NewLogger();
  EXPECT_EQ(fs::file_size(dir_ / "log.txt"), 0u);
  Bytes out{0x42};
  EXPECT_FALSE(second->CompressToLZ4Stream(out));
  // A failed export leaves the caller's buffer as it was.
  EXPECT_EQ(out, Bytes{0x42});
}

TEST_F(DiagnosticsTest, ExportIsAStandardLz4FrameOfTheLog) {
  if (std::system("command -v lz4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "lz4 tool not installed";
  platform::SceneObject* obj = nullptr;
  FileLogger* logger = NewLogger(&obj);
  // The messages alone come to 96,890 bytes, more than the write buffer holds, so the export has
  // to cover both what has reached the file and what is still buffered.
  for (int i = 0; i < 2000; ++i) platform::EngineLog::Info("line " + std::to_string(i) + std::string(40, 'x'));
  Bytes out;
  ASSERT_TRUE(logger->CompressToLZ4Stream(out));
  platform::EngineLog::Info("written after the export");
  // Closes the log first, so that the comparison below sees all of it.
  platform::Engine::DestroyImmediate(obj);
  {
    std::ofstream f(dir_ / "export.lz4", std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  }
  const std::string cmd = "lz4 -d -q -f '" + (dir_ / "export.lz4").string() + "' '" + (dir_ / "export.txt").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string exported = ReadFile(dir_ / "export.txt");
  const std::string log = ReadFile(dir_ / "log.txt");
  // Strictly shorter, because the last record was written after the export.
  ASSERT_LT(exported.size(), log.size());
  EXPECT_EQ(log.substr(0, exported.size()), exported);  // the whole log up to the export
  EXPECT_NE(log.find("written after the export"), std::string::npos);  // writing went on after it
}

// Records logged from several threads at once arrive whole (run under the Tsan build too).
TEST_F(DiagnosticsTest, ConcurrentRecordsStayWhole) {
  platform::SceneObject* obj = nullptr;
  FileLogger* logger = NewLogger(&obj);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Each thread repeats its own letter, for instance "t2 " and a hundred times 'c', so a mix
      // of two records would show.
      for (int i = 0; i < 200; ++i) platform::EngineLog::Info("t" + std::to_string(t) + " " + std::string(100, 'a' + t));
    });
  }
  Bytes out;
  // The result is ignored: an early export may find the log still empty and return false.
  for (int i = 0; i < 5; ++i) logger->CompressToLZ4Stream(out);  // exports interleave with writes
  // All writers must be done before the logger is destroyed, or their last records would miss the
  // file.
  for (auto& th : threads) th.join();
  platform::Engine::DestroyImmediate(obj);
  std::istringstream in(ReadFile(dir_ / "log.txt"));
  std::string header, message, stack;
  int records = 0;
  while (std::getline(in, header)) {
    // The messages have no line breaks and the stacks are empty, so a record is exactly three
    // lines.
    ASSERT_TRUE(std::getline(in, message) && std::getline(in, stack));
    ASSERT_EQ(MaskDigits(header), "9999-99-99 99:99:99.999 Log:");
    const char c = message[1];
    // Rebuilds the expected text from the thread digit in the message itself: '2' gives 'a' + 2 =
    // 'c'.
    EXPECT_EQ(message, std::string("t") + c + " " + std::string(100, 'a' + (c - '0')));
    EXPECT_EQ(stack, "");
    ++records;
  }
  // 4 threads * 200 records, none lost to the exports running in between.
  EXPECT_EQ(records, 800);
}

TEST_F(DiagnosticsTest, OpenFailureAndWriteFailureNeverReachTheCaller) {
  platform::LogCapture capture;
  // The parent directories do not exist, so opening log.txt fails.
  platform::App::SetPersistentDataPath((dir_ / "missing" / "deeper").string());
  FileLogger* logger = NewLogger();
  EXPECT_FALSE(logger->IsOpen());
  ASSERT_EQ(capture.Count(platform::LogType::Error), 1u);
  const std::string line = capture.Messages(platform::LogType::Error)[0];
  // rfind from position 0 is a prefix test; the text after the newline is left open and only
  // printed on failure.
  EXPECT_EQ(line.rfind("Unable to open file:" + (dir_ / "missing" / "deeper" / "log.txt").string() + "\n", 0), 0u) << line;

  // /dev/full accepts the open and fails every write: reported once, then the logger is off.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_directories(dir_ / "full");
  // The link lets the logger open its usual file name while the writes go to the device.
  fs::create_symlink("/dev/full", dir_ / "full" / "log.txt");
  platform::App::SetPersistentDataPath((dir_ / "full").string());
  capture.Clear();
  FileLogger* full = NewLogger();
  ASSERT_TRUE(full->IsOpen());
  std::string big(70 * 1024, 'z');  // more than the write buffer: the write reaches the device
  EXPECT_NO_THROW(platform::EngineLog::Info(big));
  // The second message finds the logger already off, so the count of reports below stays at 1.
  EXPECT_NO_THROW(platform::EngineLog::Info(big));
  EXPECT_FALSE(full->IsOpen());
  EXPECT_EQ(capture.Count(platform::LogType::Error, "FileLogger: writing"), 1u);
}

TEST_F(DiagnosticsTest, FpsSamplerSteadyRatesAndGuards) {
  auto* obj = platform::SceneObject::Create("fps");
  auto* fps = obj->AddComponent<FPSSampler>();
  fps->StopSample();  // without BeginSample
  EXPECT_EQ(fps->AverageFPS, 0);

  // The expected averages fit rate * rate / target and not the plain rate: 60 * 60 / 60 = 60, but
  // 30 * 30 / 60 = 15.
  struct Case {
    int rate;
    int expected;
  } cases[] = {{60, 60}, {30, 15}};
  for (const Case& c : cases) {
    platform::Time::SetTargetFrameRate(60);
    platform::Time::SetRealtime(10);
    fps->BeginSample();
    const float dt = 1.0f / static_cast<float>(c.rate);
    // Four seconds of frames at either rate: 240 steps or 120.
    for (int i = 0; i < c.rate * 4; ++i) {
      // Real time moves before the step, so the sampler sees the frame's duration when it is
      // updated.
      platform::Time::AdvanceRealtime(dt);
      platform::Engine::Step(dt);
    }
    fps->StopSample();
    EXPECT_NEAR(fps->AverageFPS, c.expected, 1) << c.rate;
    EXPECT_LE(fps->MinFPS, 60);
  }
  // A target of 0 cannot divide anything: 0, never an undefined conversion.
  platform::Time::SetTargetFrameRate(0);
  platform::Time::SetRealtime(20);
  fps->BeginSample();
  for (int i = 0; i < 80; ++i) {
    platform::Time::AdvanceRealtime(0.02);
    platform::Engine::Step(0.02f);
  }
  fps->StopSample();
  EXPECT_EQ(fps->AverageFPS, 0);
}

TEST_F(DiagnosticsTest, PlayerPrefsFacadeAndReplacement) {
  platform::Prefs::Reload();
  PlayerPrefs::DeleteAll();
  PlayerPrefs::SetString("USING_LANGUAGE", "10");
  PlayerPrefs::SetInt("AUDIO_SOUND", 1);
  PlayerPrefs::SetFloat("SOUND_VOLUME", 55.5f);
  EXPECT_EQ(PlayerPrefs::GetString("USING_LANGUAGE", ""), "10");
  EXPECT_EQ(PlayerPrefs::GetInt("AUDIO_SOUND", 0), 1);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("SOUND_VOLUME", 0), 55.5f);
  EXPECT_TRUE(PlayerPrefs::HasKey("AUDIO_SOUND"));
  PlayerPrefs::DeleteKey("AUDIO_SOUND");
  EXPECT_FALSE(PlayerPrefs::HasKey("AUDIO_SOUND"));
  PlayerPrefs::Save();
  // Reading the store again shows that Save kept the value beyond the copy in memory.
  platform::Prefs::Reload();
  EXPECT_EQ(PlayerPrefs::GetString("USING_LANGUAGE", "none"), "10");

  PlatformAPI::PlayerPrefs_GetString = CallBackT<std::string, const std::string&, const std::string&>::Lambda(
      [](const std::string&, const std::string&) { return std::string("fixed"); });
  EXPECT_EQ(PlayerPrefs::GetString("anything"), "fixed");
  EXPECT_EQ(PlayerPrefs::GetString("USING_LANGUAGE", "x"), "fixed");
  // With no function bound, a call raises instead of being dropped.
  PlatformAPI::PlayerPrefs_Save.Clear();
  EXPECT_THROW(PlayerPrefs::Save(), InvalidOperation);
  PlatformAPI::ResetToEngine();
  // The replacement answered without touching the engine's store, so the old value is still there.
  EXPECT_EQ(PlayerPrefs::GetString("USING_LANGUAGE"), "10");

  // A key read goes to whatever store is bound, and back to the engine's once it is rebound.
  static const PlayerPrefs::Key key("AUDIO_SOUND");
  PlayerPrefs::SetInt("AUDIO_SOUND", 0);
  // The stored 0 differs from the default 1, so a key that exists with value zero is not taken for
  // a missing one.
  EXPECT_EQ(PlayerPrefs::GetInt(key, 1), 0);
  std::vector<std::string> asked;
  PlatformAPI::PlayerPrefs_GetInt = CallBackT<int, const std::string&, int>::Lambda([&](const std::string& k, int) {
    asked.push_back(k);
    return 42;
  });
  EXPECT_EQ(PlayerPrefs::GetInt(key, 1), 42);
  EXPECT_EQ(PlayerPrefs::GetInt("AUDIO_SOUND", 1), 42);
  // Both overloads, by key object and by plain text, hand the replacement the same name.
  EXPECT_EQ(asked, (std::vector<std::string>{"AUDIO_SOUND", "AUDIO_SOUND"}));
  // The engine's own function added to another target list is a replacement too.
  const auto asking = PlatformAPI::PlayerPrefs_GetInt;
  PlatformAPI::ResetToEngine();
  // Both targets run in order. The replacement records the key and returns 42, but the engine's
  // function comes last and its 0 is the result.
  PlatformAPI::PlayerPrefs_GetInt = asking + PlatformAPI::PlayerPrefs_GetInt;
  EXPECT_EQ(PlayerPrefs::GetInt(key, 1), 0);  // the last target answers: the engine's store
  EXPECT_EQ(asked.size(), 3u);
  PlatformAPI::PlayerPrefs_GetInt.Clear();
  EXPECT_THROW(PlayerPrefs::GetInt(key, 1), InvalidOperation);
  // The bindings are static, so they are restored for whatever runs next.
  PlatformAPI::ResetToEngine();
  PlayerPrefs::DeleteKey("AUDIO_SOUND");
  // With the entry deleted, the default comes back.
  EXPECT_EQ(PlayerPrefs::GetInt(key, 1), 1);
  EXPECT_TRUE(GlobalSettings::IsEnabledBloom.load());
}

}  // namespace
}  // namespace Core
