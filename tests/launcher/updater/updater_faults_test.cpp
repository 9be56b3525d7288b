// The download pump against a misbehaving CDN: each case scripts the fault server (cut mid-body,
// Content-Length shorter or longer than the body, also on a connection kept open, Range ignored,
// 404, a dropped connection, a file whose bytes change between attempts), once or on every
// request of one of two bases, and
// the update must still end with the file installed whole and right, one journal line for it,
// the byte counter exact, and the old file left alone until the new one is verified.
#include <cstdio>
#include <cstdlib>

#include "tests/launcher/updater/updater_fixture.h"

namespace {

using namespace updater_test;

struct FaultCase {
  const char* name;
  const char* steps;      // the file's script entry (JSON): a list of steps, or one for every request
  bool secondBase;        // the fault server is the second of two bases (nginx first): rotation
  int failures;           // transfers that fail before the file is in
  const char* requests;   // the fault server's log, "|"-separated, with N for the file's size
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

constexpr int kSize = 100000;

// Files leave the queue from the second base on (the list took the first): with two bases the
// first transfer goes to the fault server, the second to nginx, and so on.
const FaultCase kCases[] = {
    {"CutMidBodyThenResumed", R"(["cut=40000"])", false, 1, "f.bin bytes=0- cut=40000|f.bin bytes=40000- -"},
    {"CutOnOneBaseResumedFromTheOther", R"("cut=40000")", true, 1, "f.bin bytes=0- cut=40000"},
    {"LengthShorterThanTheBody", R"(["short=1000"])", false, 1, "f.bin bytes=0- short=1000|f.bin bytes=0- -"},
    {"LengthShorterOnAKeptConnection", R"(["short=1000,keep"])", false, 1,
     "f.bin bytes=0- short=1000,keep|f.bin bytes=0- -"},
    {"LengthLongerThanTheBody", R"(["long=1000"])", false, 2,
     "f.bin bytes=0- long=1000|f.bin bytes=N- -|f.bin bytes=0- -"},
    {"RangeIgnoredRewritesFromZero", R"(["cut=40000","norange"])", false, 1,
     "f.bin bytes=0- cut=40000|f.bin bytes=40000- norange"},
    {"NotFoundOnce", R"(["status=404"])", false, 1, "f.bin bytes=0- status=404|f.bin bytes=0- -"},
    {"NotFoundAlwaysOnOneBase", R"("status=404")", true, 1, "f.bin bytes=0- status=404"},
    // Closed before any answer: the HTTP client sends the request again by itself.
    {"DroppedBeforeAnswering", R"(["drop"])", false, 0, "f.bin bytes=0- drop|f.bin bytes=0- -"},
    {"ChangedBetweenAttempts", R"(["from=old/f.bin,cut=40000"])", false, 2,
     "f.bin bytes=0- from=old/f.bin,cut=40000|f.bin bytes=40000- -|f.bin bytes=0- -"},
};

std::string Bytes(int n, int seed) {
  std::string s(static_cast<std::size_t>(n), '\0');
  for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((i * 131 + seed * 17 + i / 253) & 0xFF);
  return s;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const auto bar = s.find('|', at);
    std::string part = s.substr(at, bar - at);
    if (const auto n = part.find("bytes=N-"); n != std::string::npos) part.replace(n, 8, "bytes=" + std::to_string(kSize) + "-");
    out.push_back(part);
    if (bar == std::string::npos) return out;
    at = bar + 1;
  }
}

class UpdaterFaultTest : public UpdaterStallTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  std::vector<std::string> RequestLog() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ + "/requests.log");
    for (std::string l; std::getline(in, l);)
      if (l.rfind("f.bin ", 0) == 0) lines.push_back(l);  // not the list and its signature
    return lines;
  }
};

TEST_P(UpdaterFaultTest, FileEndsInstalledWholeAndCountedExactly) {
  const FaultCase& c = GetParam();
  const std::string data = Bytes(kSize, 1);
  const std::string installed = "the version before this update";
  ServeFile("f.bin", data);
  ServeFile("old/f.bin", Bytes(kSize, 2));  // what the CDN served before the file changed
  ServeList(Line("f.bin", data) + "\n");
  WriteFile(root_ + "/script.json", std::string(R"({"f.bin":)") + c.steps + "}");
  const std::string faults = StartFaults(root_ + "/script.json", root_ + "/requests.log");
  ASSERT_FALSE(faults.empty());
  if (c.secondBase) {
    ServeVersionAnswer(std::vector<std::string>{base_ + "/cdn", faults});
  } else {
    ServeVersionAnswer(faults);
  }
  const std::string game = root_ + "/data/GameRes/";
  WriteFile(game + "f.bin", installed);
  // Forget what earlier cases announced to the resource manager.
  const auto updatePath = Core::ResourceManager::UPDATE_PATH;
  Core::ResourceManager::Dispose();
  Core::ResourceManager::UPDATE_PATH = updatePath;
  ASSERT_NE(Core::ResourceManager::GetFullUrlPath("f.bin"), *updatePath + "f.bin");

  int completed = 0;
  LauncherUpdater* u = Start(&completed);
  std::int64_t counted = -1, total = -1, maxSeen = 0, minSeen = 0;
  int failures = -1;
  u->OnUpdateCompleted = Core::CallBack<>::Lambda(std::weak_ptr<int>(life_), [&, u] {
    counted = u->downloadedSizeValue();
    total = u->downloadTotalBytesValue();
    failures = u->failedTransfers();
    ++completed;
  });
  bool sawFailure = false;
  ASSERT_TRUE(Until([&] {
    if (completed > 0) return true;
    const std::int64_t now = u->downloadedSizeValue();
    maxSeen = std::max(maxSeen, now);
    minSeen = std::min(minSeen, now);
    if (u->failedTransfers() > 0 && !sawFailure) {
      sawFailure = true;
      // A failed attempt never replaces the installed file.
      EXPECT_EQ(Read(game + "f.bin"), installed);
    }
    // Nothing running and a file waiting: its retry pause runs on real time.
    if (u->downloadThreadLimitValue() > 0 && u->runningCount() == 0 && u->queuedCount() > 0)
      platform::Time::AdvanceRealtime(0.5);
    return false;
  }));
  EXPECT_EQ(sawFailure, c.failures > 0);
  EXPECT_EQ(Read(game + "f.bin"), data);
  EXPECT_EQ(Md5(Read(game + "f.bin")), Md5(data));
  EXPECT_FALSE(fs::exists(game + "f.bin.tmp"));
  EXPECT_EQ(updater::UpdateJournal::ReadLines(game + "list.settings"), std::vector<std::string>{Line("f.bin", data)});
  EXPECT_EQ(Core::ResourceManager::GetFullUrlPath("f.bin"), *updatePath + "f.bin");  // announced
  EXPECT_EQ(total, kSize);
  EXPECT_EQ(counted, kSize);
  EXPECT_LE(maxSeen, kSize);
  EXPECT_GE(minSeen, 0);
  EXPECT_EQ(failures, c.failures);
  EXPECT_EQ(RequestLog(), Split(c.requests));
}

INSTANTIATE_TEST_SUITE_P(Faults, UpdaterFaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace updater_test;

// Every fault at once, on two bases, with as many transfers as the limit allows and a stalled one
// that the watchdog restarts (with every other running transfer): each file still lands whole and
// once in the journal, and the counter ends at the total without ever passing it.
TEST_F(UpdaterStallTest, EveryFaultAtOnceOnTwoBases) {
  // Files leave the queue largest first and take the bases in turn: the odd ones go to the fault
  // server first.
  const char* steps[] = {R"(["cut=7000"])",      R"(["short=10"])",  R"(["long=10"])",
                         R"(["cut=7000","norange"])", R"(["status=404"])", R"("status=404")",
                         R"(["drop"])",          R"(["from=old/f15.bin,cut=7000"])", R"(["stall=16384"])",
                         R"("cut=3000")"};
  constexpr int kFiles = 2 * static_cast<int>(std::size(steps));
  std::string script = "{", list;
  std::vector<std::string> lines;
  std::int64_t total = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    const std::string data = Bytes(20000 + i * 7919, i);
    ServeFile(name, data);
    ServeFile("old/" + name, Bytes(20000 + i * 7919, i + 100));
    if (i % 2 == 1) script += std::string(i > 1 ? "," : "") + "\"" + name + "\":" + steps[i / 2];
    lines.push_back(Line(name, data));
    list += lines.back() + "\n";
    total += static_cast<std::int64_t>(data.size());
  }
  WriteFile(root_ + "/script.json", script + "}");
  ServeList(list);
  const std::string faults = StartFaults(root_ + "/script.json");
  ASSERT_FALSE(faults.empty());
  ServeVersionAnswer(std::vector<std::string>{base_ + "/cdn", faults});

  int completed = 0;
  LauncherUpdater* u = Start(&completed);
  std::int64_t counted = -1, maxSeen = 0, minSeen = 0;
  int failures = 0;
  u->OnUpdateCompleted = Core::CallBack<>::Lambda(std::weak_ptr<int>(life_), [&, u] {
    counted = u->downloadedSizeValue();
    failures = u->failedTransfers();
    ++completed;
  });
  std::int64_t last = -1;
  ASSERT_TRUE(Until(
      [&] {
        if (completed > 0) return true;
        const std::int64_t now = u->downloadedSizeValue();
        maxSeen = std::max(maxSeen, now);
        minSeen = std::min(minSeen, now);
        // Real time passes on frames without new bytes: the stall and the retry pauses, not a
        // busy machine's slow transfers.
        if (now == last) platform::Time::AdvanceRealtime(0.1);
        last = now;
        return false;
      },
      60000));
  const std::string game = root_ + "/data/GameRes/";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    EXPECT_EQ(Read(game + name), Bytes(20000 + i * 7919, i)) << name;
    EXPECT_FALSE(fs::exists(game + name + ".tmp")) << name;
  }
  auto journal = updater::UpdateJournal::ReadLines(game + "list.settings");
  std::sort(journal.begin(), journal.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(journal, lines);
  EXPECT_EQ(counted, total);
  EXPECT_LE(maxSeen, total);
  EXPECT_GE(minSeen, 0);
  EXPECT_GE(failures, 11);  // at least once per fault, twice for a longer length and changed bytes
  EXPECT_TRUE(Logged("Aborted: "));
}

std::vector<std::string> ServedNames(const std::string& log) {
  std::vector<std::string> names;
  std::ifstream in(log);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("list.settings", 0) != 0) names.push_back(l.substr(0, l.find(' ')));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<int> Milestones() {
  std::vector<int> out;
  const std::string key = "&loading_step=ON_UPDATE_DOWNLOAD_";
  for (const auto& r : ReportSDKV1::ReportSDK::GetInstance().Queue()) {
    const auto at = r.find(key);
    if (at != std::string::npos) out.push_back(std::atoi(r.c_str() + at + key.size()));
    if (r.find("&loading_step=ON_UPDATE_FINISH&") != std::string::npos) out.push_back(-1);
  }
  return out;
}

// Files leave the queue largest first and take the bases in turn (the list took the first base);
// the tenths of the progress are reported once each, in order, before the finish.
TEST_F(UpdaterStallTest, LargestFirstOnTheBasesInTurnAndEveryTenthOnce) {
  ReportSDKV1::ReportSDK::ResetForTests();
  ReportSDKV1::ReportSDK::GetInstance().ReportUrl = "https://127.0.0.1:9/clientlog";  // refused: kept
  const int sizes[] = {30000, 50000, 10000, 40000, 20000};  // listed out of order
  std::string list;
  for (int size : sizes) {
    const std::string name = "s" + std::to_string(size / 10000) + ".bin";
    const std::string data = Bytes(size, size);
    ServeFile(name, data);
    list += Line(name, data) + "\n";
  }
  ServeList(list);
  test_support::FaultServer second;
  const std::string a = StartFaults("", root_ + "/a.log");
  const std::string b = StartFaults("", root_ + "/b.log", &second);
  ASSERT_FALSE(a.empty() || b.empty());
  ServeVersionAnswer(std::vector<std::string>{a, b});
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  EXPECT_EQ(ServedNames(root_ + "/b.log"), (std::vector<std::string>{"s1.bin", "s3.bin", "s5.bin"}));
  EXPECT_EQ(ServedNames(root_ + "/a.log"), (std::vector<std::string>{"s2.bin", "s4.bin"}));
  const std::vector<int> reports = Milestones();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), -1);  // the finish comes last
  EXPECT_EQ(std::vector<int>(reports.begin(), reports.end() - 1),
            (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  ReportSDKV1::ReportSDK::ResetForTests();
  second.Stop();
}

}  // namespace
