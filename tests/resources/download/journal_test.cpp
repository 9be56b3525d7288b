// The hot-update journal: torn tails, one whole line per write, link refusal, atomic whole-file
// writes, one path spelling, and the pump's writer and the on-demand downloader appending at once.
#include "resources/download/update_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "foundation/logger.h"
#include "platform/app/app.h"
#include "resources/download/web_downloader.h"
#include "resources/manager/resource_manager.h"
#include "tests/support/temp_folder_test.h"

namespace Core {
namespace {

namespace fs = std::filesystem;

class JournalTest : public test_support::TempFolderTest {
 protected:
  JournalTest() : TempFolderTest("journal_") {}
};

TEST_F(JournalTest, TornLastLineIsIgnoredAndRepairedOnOpen) {
  const auto path = P("list.settings");
  Put(path, "a|m|1\nb|m|2\nc|m|");  // a crash cut the third record
  EXPECT_EQ(UpdateJournal::ReadLines(path), (std::vector<std::string>{"a|m|1", "b|m|2"}));
  UpdateJournal j;
  ASSERT_TRUE(j.Open(path));
  ASSERT_TRUE(j.Append("d|m|4"));
  j.Close();
  EXPECT_EQ(Get(path), "a|m|1\nb|m|2\nc|m|\nd|m|4\n");
  EXPECT_EQ(UpdateJournal::ReadLines(path), (std::vector<std::string>{"a|m|1", "b|m|2", "c|m|", "d|m|4"}));
  // The one-record writer repairs a torn tail the same way.
  Put(path, "e|m|");
  ASSERT_TRUE(UpdateJournal::AppendLine(path, "f|m|6"));
  EXPECT_EQ(Get(path), "e|m|\nf|m|6\n");
}

TEST_F(JournalTest, AppendsCreateAndRefuseEmbeddedNewlinesAndLinks) {
  const auto path = P("j");
  UpdateJournal j;
  ASSERT_TRUE(j.Open(path));
  EXPECT_TRUE(j.Append("x|m|1"));
  EXPECT_FALSE(j.Append("y\nz"));
  j.Close();
  EXPECT_FALSE(j.Append("late"));
  EXPECT_EQ(Get(path), "x|m|1\n");
  EXPECT_TRUE(UpdateJournal::ReadLines(P("missing")).empty());
  fs::create_symlink(path, P("link"));
  EXPECT_FALSE(j.Open(P("link")));
  EXPECT_FALSE(UpdateJournal::AppendLine(P("link"), "z|m|1"));
  EXPECT_EQ(Get(path), "x|m|1\n");
}

TEST_F(JournalTest, AtomicWriteReplacesWholeAndLeavesNoTemp) {
  const auto path = P("list.settings.abc");
  Put(path, "old");
  ASSERT_TRUE(WriteFileAtomically(path, "\xEF\xBB\xBFnew"));
  EXPECT_EQ(Get(path), "\xEF\xBB\xBFnew");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_FALSE(WriteFileAtomically(P("no/such/dir/f"), "x"));
}

TEST_F(JournalTest, EverySpellingOfTheFolderNamesOneFile) {
  for (const char* folder : {"/d/GameRes/", "/d/GameRes//", "/d/GameRes", "/d//GameRes/"}) {
    EXPECT_EQ(UpdateJournal::JournalPath(folder), "/d/GameRes/list.settings") << folder;
  }
}

// The pump holds the journal open on one thread while the on-demand downloader appends its own
// lines: every record ends up whole, once, on a line of its own, after the torn tail of a crash.
TEST_F(JournalTest, PumpAndDownloaderInterleavingLeaveOnlyWholeLines) {
  platform::App::SetPersistentDataPath(P("data"));
  fs::create_directories(P("data/GameRes"));
  const std::string journal = P("data/GameRes/list.settings");
  Put(journal, "torn|");
  WebDownloader::Reset();
  Logger::OnLog = Logger::Sink::Lambda([](const std::string& line) { ADD_FAILURE() << line; });
  constexpr int kEach = 300;
  // Long records: a writer that split a record in pieces would be caught between them.
  auto line = [](char who, int i) {
    return std::string(1, who) + std::to_string(i) + "|" + std::string(3000 + i % 7 * 1000, who) + "|" +
           std::to_string(i);
  };
  UpdateJournal pump;
  ASSERT_TRUE(pump.Open(UpdateJournal::JournalPath(P("data/GameRes//"))));
  std::atomic<bool> go{false};
  std::thread writer([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(pump.Append(line('p', i)));
  });
  go = true;
  for (int i = 0; i < kEach; ++i) {
    const std::string key = "w" + std::to_string(i);
    WebDownloader::Waiting[key] = line('w', i);
    WebDownloader::DownFinishWriteList(key);
  }
  writer.join();
  pump.Close();
  Logger::OnLog.Clear();
  EXPECT_TRUE(WebDownloader::Waiting.empty());
  const std::string text = Get(journal);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::set<std::string> want{"torn|"}, got;
  for (int i = 0; i < kEach; ++i) {
    want.insert(line('p', i));
    want.insert(line('w', i));
  }
  const auto lines = UpdateJournal::ReadLines(journal);
  for (const auto& l : lines) EXPECT_TRUE(got.insert(l).second) << "repeated: " << l.substr(0, 20);
  EXPECT_EQ(lines.size(), want.size());
  EXPECT_TRUE(got == want);
  WebDownloader::Reset();
  ResourceManager::Dispose();
}

}  // namespace
}  // namespace Core
