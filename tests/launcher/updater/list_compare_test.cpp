// The list comparison: the three-way table, voice rules, order and duplicates, bad lines.
#include "launcher/updater/list_compare.h"

#include <gtest/gtest.h>

#include <set>

namespace updater {
namespace {

// Repeats one hex digit 32 times as the MD5, so two lines differ in content exactly when their
// digits differ: Line("f", '1', 5) gives f, then 32 ones, then 5.
std::string Line(const std::string& path, char digit, int size) {
  return path + "|" + std::string(32, digit) + "|" + std::to_string(size);
}

// One row: built-in line, journal line, CDN line, whether the file is present, AAB; the outcome.
enum class Out { Current, Waiting, Queued };

// A CDN line equal to the known one leaves a present file alone. A missing one waits, or is queued
// at once under AAB. A line that differs from the known one, or has none, is queued.
TEST(ListCompareTest, ThreeWayTable) {
  struct Row {
    const char* name;
    std::string builtin, journal, cdn;
    bool present, aab;
    Out out;
  } rows[] = {
      {"same as built-in, present", Line("f", '1', 5), "", Line("f", '1', 5), true, false, Out::Current},
      {"same as built-in, missing", Line("f", '1', 5), "", Line("f", '1', 5), false, false, Out::Waiting},
      {"same as built-in, missing, AAB", Line("f", '1', 5), "", Line("f", '1', 5), false, true, Out::Queued},
      {"same as built-in, present, AAB", Line("f", '1', 5), "", Line("f", '1', 5), true, true, Out::Current},
      {"journal wins over built-in", Line("f", '1', 5), Line("f", '2', 6), Line("f", '2', 6), true, false, Out::Current},
      {"built-in equal but journal differs", Line("f", '1', 5), Line("f", '2', 6), Line("f", '1', 5), true, false, Out::Queued},
      {"new file", "", "", Line("f", '3', 7), false, false, Out::Queued},
      {"changed file", Line("f", '1', 5), "", Line("f", '3', 5), true, false, Out::Queued},
  };
  for (const auto& r : rows) {
    std::vector<std::string> lines;
    if (!r.builtin.empty()) lines.push_back(r.builtin);
    // The journal line goes in after the built-in one because BuildListMap keeps the last line for
    // a path. So with built-in '1', journal '2' and CDN '1', the file is queued although the CDN
    // matches the built-in line.
    if (!r.journal.empty()) lines.push_back(r.journal);
    const auto known = BuildListMap(lines, nullptr);
    ChannelFlags ch;
    ch.aab = r.aab;
    const bool present = r.present;
    // The callback answers whether the file is missing, hence the negation.
    auto res = CompareLists(known, {r.cdn}, {"http://a"}, ch, [&](const std::string&) { return !present; });
    ASSERT_TRUE(res.ok) << r.name << res.error;
    EXPECT_EQ(res.queue.size(), r.out == Out::Queued ? 1u : 0u) << r.name;
    // Both counts are checked in every row, so Current means neither queued nor waiting.
    EXPECT_EQ(res.waiting.size(), r.out == Out::Waiting ? 1u : 0u) << r.name;
    if (r.out == Out::Queued) {
      EXPECT_EQ(res.totalBytes, res.queue[0].Size) << r.name;
    }
  }
}

TEST(ListCompareTest, JournalRecordsCountOnlyForFilesOnDiskAsRecorded) {
  const std::unordered_map<std::string, std::int64_t> disk = {{"kept", 5}, {"short", 3}};
  std::unordered_map<std::string, std::string> known = {{"kept", Line("kept", '1', 4)},
                                                       {"gone", Line("gone", '1', 4)}};
  size_t dropped = 0;
  ApplyJournal(known,
               {Line("kept", '2', 5), Line("gone", '2', 5), Line("short", '2', 5), "../x|" + std::string(32, '2') + "|1",
                "no bar"},
               [&](const std::string& p) -> std::optional<std::int64_t> {
                 auto it = disk.find(p);
                 // An empty optional means no such file, which keeps it distinct from a file of
                 // zero bytes.
                 return it == disk.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
               },
               &dropped);
  // Five lines go in and one is applied, yet only three of the other four count as dropped.
  EXPECT_EQ(dropped, 3u);
  // The file on disk has 5 bytes, as the journal line says, so that line replaces the built-in one
  // with size 4.
  EXPECT_EQ(known.at("kept"), Line("kept", '2', 5));
  EXPECT_EQ(known.at("gone"), Line("gone", '1', 4));  // the built-in line stands
  // The disk has 3 bytes against the recorded 5, and with no built-in line to fall back on the
  // path stays unknown.
  EXPECT_EQ(known.count("short"), 0u);
}

// A flag can swap languages as well as add one: dessa lets zhhantcn in and shuts chinese out, and
// harlune does the same with arabic and english.
TEST(ListCompareTest, VoiceRulesPerChannel) {
  struct Case {
    const char* word;
    ChannelFlags ch;
    bool skipped;
  } cases[] = {
      {"zhhantcn", {}, true},          {"zhhantcn", {.dessa = true}, false},
      {"korean", {}, true},            {"korean", {.selta = true}, false},
      {"japanese", {}, true},          {"japanese", {.fenmar = true}, false},
      {"arabic", {}, true},            {"arabic", {.harlune = true}, false},
      {"chinese", {.dessa = true}, true}, {"english", {}, false},
      {"english", {.harlune = true}, true},
  };
  for (const auto& c : cases) {
    // The capitals here show that case is ignored; the next path shows that the language word may
    // be followed by more text instead of a slash.
    EXPECT_EQ(IsSkippedVoice(std::string("Audio/SoundBanks/") + c.word + "/x.bnk", c.ch), c.skipped) << c.word;
    EXPECT_EQ(IsSkippedVoice(std::string("audio/events/voice/") + c.word + "_1", c.ch), c.skipped) << c.word;
  }
  EXPECT_FALSE(IsSkippedVoice("audio/music/chinese", {}));
}

TEST(ListCompareTest, VoiceTextOrderSortAndDuplicates) {
  const std::vector<std::string> cdn = {
      Line("audio/soundbanks/korean/a", '1', 1), Line("big", '2', 300), Line("small", '3', 10),
      Line("audio/soundbanks/japanese/b", '4', 1), Line("mid", '5', 20), "no bar line",
      Line("small", '6', 11),  // the same key again: the last line wins, queued once
  };
  auto res = CompareLists({}, cdn, {"http://a", "http://b"}, {}, [](const std::string&) { return true; });
  ASSERT_TRUE(res.ok) << res.error;
  // Skipped voice lines are kept as text, after a first line with the bases joined by bars. They
  // come out sorted, japanese before korean, although the CDN lists them the other way round.
  EXPECT_EQ(res.voiceText, "http://a|http://b\n" + Line("audio/soundbanks/japanese/b", '4', 1) + "\n" +
                               Line("audio/soundbanks/korean/a", '1', 1) + "\n");
  // The line without a bar is passed over and doesn't make the list bad.
  ASSERT_EQ(res.queue.size(), 3u);
  EXPECT_EQ(res.queue[0].Path, "small");
  EXPECT_EQ(res.queue[0].Size, 11);
  EXPECT_EQ(res.queue[1].Path, "mid");
  EXPECT_EQ(res.queue[2].Path, "big");
  // 11 + 20 + 300: the replaced size 10 and the two voice files are not counted.
  EXPECT_EQ(res.totalBytes, 331);
}

TEST(ListCompareTest, OneBadLineMakesTheListBad) {
  for (std::string bad : {"../evil|" + std::string(32, 'a') + "|1", "x|" + std::string(32, 'a') + "|12 GB"}) {
    // The good line comes first, so an empty queue shows that a later bad line also discards what
    // was already accepted.
    auto res = CompareLists({}, {Line("ok", '1', 1), bad}, {"http://a"}, {}, [](const std::string&) { return true; });
    EXPECT_FALSE(res.ok) << bad;
    EXPECT_TRUE(res.queue.empty());
    EXPECT_EQ(res.totalBytes, 0);
  }
}

TEST(ListCompareTest, BuiltInDuplicatesKeepTheLastLine) {
  size_t dups = 0;
  auto map = BuildListMap({Line("a", '1', 1), "plain", Line("a", '2', 2)}, &dups);
  // The line without a bar is neither stored nor counted as a duplicate.
  EXPECT_EQ(dups, 1u);
  // The size is checked before the lookup below, since operator[] would add a missing key.
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map["a"], Line("a", '2', 2));
}

}  // namespace
}  // namespace updater
