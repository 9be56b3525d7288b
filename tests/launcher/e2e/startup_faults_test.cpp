// The start-up road when the CDN misbehaves: a transfer that stalls, a list or a patch file
// changed after it was signed, and a client killed in the middle of its download. Each case runs
// its own local services (sample/services.py) and its own app data folder.
#include "tests/launcher/e2e/startup_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <set>

#include "launcher/updater/file_list.h"
#include "launcher/updater/launcher_updater.h"
#include "launcher/updater/update_journal.h"
#include "platform/base/time.h"
#include "platform/ui/ui_object.h"
#include "platform/ui/ui_widgets.h"
#include "sdk/sdk_tools.h"

namespace {

using namespace startup_test;

constexpr const char* kDemo = "plugins/quillon-demo.bytes";  // the patched game code, the largest file
constexpr int kStallBytes = 65536;

class StartupFaultsTest : public StartupRoadTest {
 protected:
  // A fresh folder of this case's own.
  static std::string Folder(const std::string& name) {
    const fs::path dir = fs::path(root_) / "faults" / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
  }
  // A copy of the sample's CDN folder that a case may change.
  static std::string CopyCdn(const std::string& dir) {
    const std::string cdn = dir + "/cdn";
    fs::copy(root_ + "/sample/cdn", cdn, fs::copy_options::recursive);
    return cdn;
  }
  static ClientOptions On(const Services& s, const std::string& dir) {
    ClientOptions o;
    o.dataFolder = dir + "/data";
    o.versionBases = {s.versionBase, s.versionBase, s.versionBase};
    return o;
  }
  // The Range headers of the CDN requests for `path`, in order, from services.py's request log.
  static std::vector<std::string> Ranges(const std::string& log, const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      const auto j = nlohmann::json::parse(line);
      if (j.at("path") == path) out.push_back(j.at("range").get<std::string>());
    }
    return out;
  }
  static std::set<std::string> RequestedPaths(const std::string& log) {
    std::set<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) out.insert(nlohmann::json::parse(line).at("path"));
    return out;
  }
  static std::string AlertMessage() {
    platform::GObject* o = platform::GRoot::inst().FindDescendant("n2");
    return o && o->asTextField() ? o->asTextField()->text : std::string();
  }
  // The lines of the sample's CDN list that the package does not already hold: what a fresh
  // install downloads.
  static std::vector<std::string> PatchLines() {
    const auto builtin = updater::SplitListText(ReadAll(root_ + "/sample/stage/assets/list.settings"));
    std::vector<std::string> out;
    for (const auto& line : updater::SplitListText(ReadAll(root_ + "/sample/cdn/v2/list.settings")))
      if (std::find(builtin.begin(), builtin.end(), line) == builtin.end()) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  }
  static LauncherUpdater* Updater() { return platform::Engine::FindObjectOfType<LauncherUpdater>(); }
  // The client executable's settings, as scripts/run.sh writes them; answers the file's path.
  static std::string WriteSettings(const std::string& dir, const std::string& versionBase, int maxSeconds) {
    const std::string path = dir + "/settings.json";
    std::ofstream(path) << nlohmann::json{{"package", root_ + "/sample/package.zip"},
                                          {"dataFolder", dir + "/data"},
                                          {"versionBases", {versionBase, versionBase, versionBase}},
                                          {"listPublicKey", root_ + "/sample/keys/list_key.pub.pem"},
                                          {"maxSeconds", maxSeconds}}
                               .dump();
    return path;
  }
};

TEST_F(StartupFaultsTest, StalledTransferIsAbortedByTheWatchdogAndResumesByRange) {
  const std::string dir = Folder("stall");
  const std::string requests = dir + "/requests.jsonl";
  Services cdn;
  ASSERT_TRUE(cdn.Start(root_ + "/sample/cdn", dir,
                        {"--stall", std::string("v2/") + kDemo + ":" + std::to_string(kStallBytes),
                         "--request-log", requests}));
  ClientOptions o = On(cdn, dir);
  o.eachFrame = [] {
    // The real-time clock is virtual once bytes flow: a tenth of a second a frame, while the
    // smoothed speed decays to nothing and the watchdog waits its ten seconds.
    LauncherUpdater* u = Updater();
    if (u && u->downloadedSizeValue() > 0) platform::Time::AdvanceRealtime(0.1);
    return false;
  };
  platform::LogCapture capture;
  ASSERT_TRUE(StartClient(capture, o));
  EXPECT_EQ(capture.Count(platform::LogType::Log, "Aborted: "), 1u);
  EXPECT_TRUE(capture.Contains("Aborted: " + cdn.cdnBase + "/v2/" + kDemo));
  EXPECT_EQ(Ranges(requests, std::string("v2/") + kDemo),
            (std::vector<std::string>{"bytes=0-", "bytes=" + std::to_string(kStallBytes) + "-"}));
  EXPECT_EQ(ReadAll(dir + "/data/GameRes/" + kDemo), ReadAll(root_ + "/sample/cdn/v2/" + kDemo));
  EXPECT_TRUE(capture.Contains("Main v2 started"));
}

TEST_F(StartupFaultsTest, TamperedListIsRefusedAndNothingOfItIsCachedFetchedOrLoaded) {
  const std::string signer = std::string(RT_BINARY_DIR) + "/tools/sign_list";
  const std::string key = root_ + "/sample/keys/list_key.pem";
  struct Case {
    const char* name;
    std::function<void(const std::string& v2)> tamper;
  } cases[] = {
      {"bytes changed after signing",
       [](const std::string& v2) {
         std::string list = ReadAll(v2 + "/list.settings");
         const auto at = list.find(std::string(kDemo) + "|");
         ASSERT_NE(at, std::string::npos);
         char& digit = list[at + std::string(kDemo).size() + 1];
         digit = digit == '0' ? '1' : '0';
         std::ofstream(v2 + "/list.settings", std::ios::binary | std::ios::trunc) << list;
       }},
      {"the signature of another list",
       [&](const std::string& v2) {
         // A list signed with the right key, but not this one: the first line alone.
         const std::string other = v2 + "/../other.settings";
         const auto lines = updater::SplitListText(ReadAll(v2 + "/list.settings"));
         std::ofstream(other, std::ios::binary) << lines.at(0) << "\n";
         ASSERT_EQ(std::system((signer + " " + key + " " + other + " " + v2 + "/list.settings.sig").c_str()), 0);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Folder("list" + std::to_string(n++));
    const std::string requests = dir + "/requests.jsonl";
    const std::string cdnRoot = CopyCdn(dir);
    c.tamper(cdnRoot + "/v2");
    Services cdn;
    ASSERT_TRUE(cdn.Start(cdnRoot, dir, {"--request-log", requests}));
    ClientOptions o = On(cdn, dir);
    o.eachFrame = [] { return AlertMessage().find("Could not reach the server") != std::string::npos; };
    platform::LogCapture capture;
    EXPECT_FALSE(StartClient(capture, o));
    EXPECT_NE(AlertMessage().find("Could not reach the server"), std::string::npos);  // the list-failure alert
    EXPECT_TRUE(capture.Contains(platform::LogType::Error, "signature does not verify"));
    // Only the list and its signature were asked for; nothing of the list was kept.
    EXPECT_EQ(RequestedPaths(requests), (std::set<std::string>{"v2/list.settings", "v2/list.settings.sig"}));
    const fs::path game = dir + "/data/GameRes";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(game, ec), end; !ec && it != end; it.increment(ec))
      EXPECT_TRUE(it->is_directory()) << "written: " << it->path();
    EXPECT_FALSE(capture.Contains("LoadGameAssemblyDll"));
    EXPECT_FALSE(capture.Contains("Main v"));
  }
}

TEST_F(StartupFaultsTest, TamperedPatchFileIsRefusedAndItsCodeNeverLoads) {
  const std::string dir = Folder("file");
  const std::string cdnRoot = CopyCdn(dir);
  {
    // The same length, other bytes; the signed list is left as it was.
    const std::string path = cdnRoot + "/v2/" + kDemo;
    std::string bytes = ReadAll(path);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x5a;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  Services cdn;
  ASSERT_TRUE(cdn.Start(cdnRoot, dir));
  ClientOptions o = On(cdn, dir);
  o.eachFrame = [] {
    // Virtual real time during the download, so that the paused retry comes round too.
    LauncherUpdater* u = Updater();
    if (!u || u->downloadThreadLimitValue() <= 0) return false;
    platform::Time::AdvanceRealtime(0.1);
    return u->failedTransfers() >= 2 && u->runningCount() == 0;
  };
  platform::LogCapture capture;
  EXPECT_FALSE(StartClient(capture, o));
  ASSERT_NE(Updater(), nullptr);
  EXPECT_GE(Updater()->failedTransfers(), 2);
  EXPECT_EQ(Updater()->queuedCount(), 1u);  // still waiting for a good copy: the pump has no end
  EXPECT_GE(capture.Count(platform::LogType::Error, "Download check failed"), 2u);
  const std::string game = dir + "/data/GameRes/";
  EXPECT_FALSE(fs::exists(game + kDemo));
  EXPECT_FALSE(fs::exists(game + kDemo + ".tmp"));
  // The good files of the patch are installed and journaled; the refused one is not.
  auto journal = updater::UpdateJournal::ReadLines(game + "list.settings");
  std::sort(journal.begin(), journal.end());
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].rfind("config/heroconfig.bytes|", 0), 0u);
  EXPECT_EQ(journal[1].rfind("config/launchertipconfig.bytes|", 0), 0u);
  // The hand-over never began: neither the refused code nor the built-in one was loaded.
  EXPECT_FALSE(capture.Contains("OnUpdateCompleted"));
  EXPECT_FALSE(capture.Contains("LoadGameAssemblyDll"));
  EXPECT_FALSE(capture.Contains("Main v"));
}

// The real client executable, run with a settings file like scripts/run.sh writes, its output
// going to a file.
class ClientProcess {
 public:
  bool Start(const std::string& settings, const std::string& log) {
    const std::string exe = std::string(RT_BINARY_DIR) + "/launcher/client";
    test_support::ChildOptions o;
    o.outputFile = log;
    o.deathSignal = SIGKILL;  // the client dies with the test
    return child_.Start({exe, "--settings", settings}, o);
  }
  // Waits, bounded, until `ready` answers true or the process has ended; answers `ready`'s answer.
  bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      if (ready()) return true;
      if (child_.Exited()) return ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling files, bounded
    }
    return ready();
  }
  // Answers the exit status once the process has ended within `bound`, or -1 (then it is killed).
  int WaitExit(std::chrono::seconds bound) {
    WaitFor([] { return false; }, bound);
    if (!child_.Exited()) child_.Kill();
    const int status = child_.Status();
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() { child_.Kill(); }
  bool KilledBySignal() const { return child_.KilledBySignal(SIGKILL); }

 private:
  test_support::Child child_;
};

TEST_F(StartupFaultsTest, ClientKilledMidDownloadFinishesOnTheNextStart) {
  STARTUP_REQUIRE(fs::exists(std::string(RT_BINARY_DIR) + "/launcher/client"), "client not built");
  const std::string resume = "bytes=" + std::to_string(kStallBytes) + "-";
  struct Case {
    const char* name;
    bool damagePartialFile;  // the bytes the kill left behind are not the file's
    std::vector<std::string> demoRanges;
  } cases[] = {
      {"the partial file as the kill left it", false, {"bytes=0-", resume}},
      // The resumed file fails its digest as a whole; its partial file is dropped and the next
      // attempt starts from the first byte.
      {"the partial file damaged", true, {"bytes=0-", resume, "bytes=0-"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Folder("killed" + std::to_string(n++));
    const std::string requests = dir + "/requests.jsonl";
    Services cdn;
    ASSERT_TRUE(cdn.Start(root_ + "/sample/cdn", dir,
                          {"--stall", std::string("v2/") + kDemo + ":" + std::to_string(kStallBytes),
                           "--request-log", requests}));
    const std::string settings = WriteSettings(dir, cdn.versionBase, 30);
    const std::string game = dir + "/data/GameRes/";
    const std::string tmp = game + kDemo + ".tmp";
    {
      // Killed while the largest file hangs part-way, its first bytes written, once the small
      // files of the patch are installed and journaled.
      ClientProcess first;
      ASSERT_TRUE(first.Start(settings, dir + "/first.log"));
      std::error_code ec;
      ASSERT_TRUE(first.WaitFor([&] {
        return fs::file_size(tmp, ec) == static_cast<std::uintmax_t>(kStallBytes) &&
               updater::UpdateJournal::ReadLines(game + "list.settings").size() == PatchLines().size() - 1;
      }, std::chrono::seconds(20))) << ReadAll(dir + "/first.log");
      first.Kill();
      EXPECT_TRUE(first.KilledBySignal());
      EXPECT_FALSE(fs::exists(game + kDemo));
    }
    if (c.damagePartialFile) {
      std::string bytes = ReadAll(tmp);
      bytes[bytes.size() / 2] ^= 0x5a;
      std::ofstream(tmp, std::ios::binary | std::ios::trunc) << bytes;
    }
    ClientProcess second;
    ASSERT_TRUE(second.Start(settings, dir + "/second.log"));
    const int status = second.WaitExit(std::chrono::seconds(40));
    const std::string output = ReadAll(dir + "/second.log");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Main v2 started"), std::string::npos) << output;
    EXPECT_NE(output.find("Game row 1: Bob, hp 55, the Brave"), std::string::npos) << output;
    // The second start went on from the bytes the first one had, and kept the file it finished.
    EXPECT_EQ(Ranges(requests, std::string("v2/") + kDemo), c.demoRanges);
    EXPECT_EQ(Ranges(requests, "v2/config/launchertipconfig.bytes").size(), 1u);
    EXPECT_FALSE(fs::exists(tmp));

    // One whole line per file in the journal, and every installed file is the one listed.
    const std::string journal = ReadAll(game + "list.settings");
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), '\n');
    std::vector<std::string> lines = updater::SplitListText(journal);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, PatchLines());
    for (const auto& line : lines) {
      std::string error;
      const auto info = updater::ParseListLine(line, &error);
      ASSERT_TRUE(info) << error;
      const std::string bytes = ReadAll(game + info->Path);
      EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), info->Size) << info->Path;
      EXPECT_EQ(SDKModule::SDKTools::CalcMD5Hash(bytes), info->MD5) << info->Path;
    }
  }
}

TEST_F(StartupFaultsTest, ClientThatCannotFinishGivesUpAfterItsGuardTime) {
  STARTUP_REQUIRE(fs::exists(std::string(RT_BINARY_DIR) + "/launcher/client"), "client not built");
  const std::string dir = Folder("guard");
  // Every version request answers 404: the retry alert waits for a click that never comes.
  const std::string settings = WriteSettings(dir, services_.cdnBase + "/no-version-service", 1);
  ClientProcess client;
  ASSERT_TRUE(client.Start(settings, dir + "/client.log"));
  EXPECT_EQ(client.WaitExit(std::chrono::seconds(20)), 1);
  const std::string output = ReadAll(dir + "/client.log");
  EXPECT_NE(output.find("the start-up did not finish in time"), std::string::npos) << output;
  EXPECT_EQ(output.find("the game has started"), std::string::npos) << output;
}

}  // namespace
