// Variants of the client's road end to end: every version request failing (retry, then quit), no
// CDN list for this app version (straight to the hand-over with the built-in game), and a patch
// above 5 MiB that waits for the player's consent before it downloads, and the audio switched off
// in the client's settings. The game's "Main" is checked for the 21 start values it receives.
#include <algorithm>
#include <map>
#include <numeric>

#include "launcher/utils/launcher_utils.h"
#include "platform/media/audio_action_log.h"
#include "tests/launcher/e2e/startup_fixture.h"

namespace {

using namespace startup_test;
using AlertID = LauncherAlert::AlertID;

// "path|md5|size" lines by path.
struct ListEntry {
  std::string md5;
  std::int64_t size = 0;
};
std::map<std::string, ListEntry> ReadList(const fs::path& p) {
  std::map<std::string, ListEntry> out;
  std::string text = ReadAll(p);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto a = line.find('|');
    const auto b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos) continue;
    out[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), std::stoll(line.substr(b + 1))};
  }
  return out;
}

// Files below the hot-update folder that hold game content (not the journal or list caches).
std::vector<std::string> InstalledFiles(const fs::path& gameRes) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(gameRes, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(gameRes, ec)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), gameRes).generic_string();
    if (rel.rfind("list.settings", 0) == 0 || rel == "VoicePackage.settings" || rel == "prefs.json") continue;
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The 21 values as the sample game renders them, for the sample services' version answer.
std::string ExpectedStartValues(const std::string& versionBase) {
  const bool boldFont = fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") ||
                        fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  const std::string base = "\"" + versionBase + "\"";
  const std::vector<std::string> v = {
      "false",                               // 1 IsDropSend
      "false",                               // 2 IsDropRecv
      "false",                               // 3 IsUseGMRechange
      "true",                                // 4 IsCloseGuide (default on)
      "false",                               // 5 IsUseIMSDK
      "true",                                // 6 constant
      "false",                               // 7 IsTuoGuanLogin
      "\"\"",                                // 8 GuideInfo
      "[" + base + "," + base + "," + base + "]",  // 9 webAddress
      "\"\"",                                // 10 WhiteIPList: "whiteList" is there, empty
      "false",                               // 11 IsSaveGuideRequest, not in the editor
      "\"\"",                                // 12 MaintainNoticeUrl: "qaUrl" empty
      "\"127.0.0.1:9000\"",                  // 13 WebSocketAddress
      "false",                               // 14 IsCompatibleVersion: up to date
      "null",                                // 15 AppStoreURL: up to date, no address
      "\"\"",                                // 16 UdpSocketAddress: "udpSocket" empty
      "false",                               // 17 EditorIsNotGetMergerServer
      boldFont ? "true" : "false",           // 18 isFontInit
      "false",                               // 19 GM_ServerStateMaintenance ("0")
      "false",                               // 20 GM_ServerStateAll
      "\"\"",                                // 21 GM_ServerStateIdList
  };
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
  return "21 values: " + out;
}

// What the sample game logged about its start values ("21 values: ..."), or "".
std::string StartValuesLogged(const platform::LogCapture& capture, const std::string& version) {
  const std::string head = "Main " + version + " started (";
  for (const auto& m : capture.Messages(platform::LogType::Log)) {
    if (m.rfind(head, 0) != 0) continue;
    const auto at = m.find(") with ");
    return at == std::string::npos ? std::string() : m.substr(at + 7);
  }
  return {};
}

// Steps frames until the game's Main has run its start step (it starts a frame after the values).
bool WaitForMainStart(const platform::LogCapture& capture, const std::string& version) {
  return platform::Engine::StepUntil([&] { return !StartValuesLogged(capture, version).empty(); }, 10);
}

TEST_F(StartupRoadTest, AllVersionRequestsFailingOfferRetryThenQuitOnTheSecondButton) {
  ReportsToNowhere reports;
  ClientOptions o;
  o.dataFolder = root_ + "/data-noversion";
  // Two closed ports and a path the local services answer with 404.
  o.versionBases = {"http://127.0.0.1:" + std::to_string(ClosedPort()),
                    "http://127.0.0.1:" + std::to_string(ClosedPort()), services_.cdnBase + "/no-such-service"};
  const std::string tip = SampleTipMessage(AlertID::TIPS_1);
  ASSERT_FALSE(tip.empty());
  int shown = 0;
  const LauncherAlert* last = nullptr;
  std::vector<std::string> others;  // messages of any other alert
  o.eachFrame = [&] {
    LauncherAlert* a = TopAlert();
    if (!a || a == last) return false;
    last = a;
    if (AlertMessage(a) != tip) {
      others.push_back(AlertMessage(a));
      return true;
    }
    // The first alert: retry (a new round of requests, failing again); the second: quit.
    (++shown == 1 ? a->sureBtn : a->cancleBtn)->FireClick();
    return false;
  };
  platform::LogCapture capture;
  EXPECT_FALSE(StartClient(capture, o));
  EXPECT_TRUE(others.empty()) << others.front();
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(platform::App::quitRequested());
  EXPECT_FALSE(capture.Contains("Main v1 created"));
  EXPECT_FALSE(capture.Contains("Main v2 created"));
  EXPECT_TRUE(InstalledFiles(fs::path(o.dataFolder) / "GameRes").empty());
  const auto steps = ReportSteps();
  auto count = [&](const char* s) { return std::count(steps.begin(), steps.end(), s); };
  EXPECT_EQ(count("ON_RUN_UPDATE"), 2);
  EXPECT_EQ(count("ON_UPDATE_HTTP_ERROR"), 2);
  EXPECT_EQ(count("ON_PLAYER_SELECT_RETRY_1"), 1);
  EXPECT_EQ(count("ON_PLAYER_SELECT_CANCEl_1"), 1);
  EXPECT_EQ(count("ON_UPDATE_HTTP_1_SUCCESS"), 0);
  EXPECT_EQ(count("ON_LOAD_CDN_SETTING_FILE"), 0);
  EXPECT_EQ(count("ON_LOAD_DLL_FINISH"), 0);
}

TEST_F(StartupRoadTest, NoCdnListForThisVersionGoesStraightToTheBuiltInGame) {
  Services noList;
  fs::create_directories(root_ + "/nolist");
  ASSERT_TRUE(noList.Start(root_ + "/sample/cdn", root_ + "/nolist", {"--no-cdn-list"}));
  ReportsToNowhere reports;
  ClientOptions o;
  o.dataFolder = root_ + "/data-nolist";
  o.versionBases = {noList.versionBase, noList.versionBase, noList.versionBase};
  platform::LogCapture capture;
  ASSERT_TRUE(StartClient(capture, o));
  ASSERT_TRUE(WaitForMainStart(capture, "v1"));
  EXPECT_EQ(StartValuesLogged(capture, "v1"), ExpectedStartValues(noList.versionBase));
  EXPECT_FALSE(capture.Contains("Main v2"));
  EXPECT_TRUE(InstalledFiles(fs::path(o.dataFolder) / "GameRes").empty());
  const auto steps = ReportSteps();
  auto count = [&](const char* s) { return std::count(steps.begin(), steps.end(), s); };
  EXPECT_EQ(count("ON_UPDATE_HTTP_1_SUCCESS"), 1);
  EXPECT_EQ(count("ON_LOAD_CDN_SETTING_FILE"), 0);
  EXPECT_EQ(count("ON_UPDATE_FINISH"), 0);
  EXPECT_EQ(count("ON_LOAD_DLL_FINISH"), 1);
}

TEST_F(StartupRoadTest, AudioSwitchedOffInTheSettingsLeavesTheMiddlewareOffAndTheGameSilent) {
  ClientOptions o;
  o.dataFolder = root_ + "/data-silent";
  o.audio.disableAudio = true;
  platform::LogCapture capture;
  ASSERT_TRUE(StartClient(capture, o));
  ASSERT_TRUE(platform::Engine::StepUntil([&] { return capture.Contains("Game row 1: "); }, 300));
  platform::Engine::StepFrames(60);  // a second for anything that would sound
  EXPECT_FALSE(AudioInitSettings::Initialized);
  EXPECT_TRUE(AudioManager::DisableAudio);
  EXPECT_FALSE(capture.Contains("Init SoundBankConfig"));
  EXPECT_FALSE(capture.Contains("is Loading"));
  EXPECT_FALSE(capture.Contains("Game sound"));
  EXPECT_TRUE(platform::AudioActionLog::Entries().empty());
}

TEST_F(StartupRoadTest, NoCdnListAfterAnEarlierPatchStartsThePatchedGame) {
  ClientOptions o;
  o.dataFolder = root_ + "/data-patched-nolist";
  {
    platform::LogCapture capture;
    ASSERT_TRUE(StartClient(capture, o));
    ASSERT_TRUE(capture.Contains("Main v2 started"));
  }
  Services noList;
  fs::create_directories(root_ + "/nolist2");
  ASSERT_TRUE(noList.Start(root_ + "/sample/cdn", root_ + "/nolist2", {"--no-cdn-list"}));
  o.versionBases = {noList.versionBase, noList.versionBase, noList.versionBase};
  platform::LogCapture capture;
  // The installed patch still runs: its digests come from the signed list cached by the start
  // that downloaded it.
  ASSERT_TRUE(StartClient(capture, o));
  ASSERT_TRUE(WaitForMainStart(capture, "v2"));
  EXPECT_EQ(StartValuesLogged(capture, "v2"), ExpectedStartValues(noList.versionBase));
  EXPECT_FALSE(capture.Contains(platform::LogType::Error, "refused"));

  // A changed installed file is still refused, whichever list vouches for it.
  const fs::path demo = fs::path(o.dataFolder) / "GameRes" / "plugins" / "quillon-demo.bytes";
  std::string bytes = ReadAll(demo);
  ASSERT_FALSE(bytes.empty());
  bytes[bytes.size() / 3] ^= 0x21;
  std::ofstream(demo, std::ios::binary | std::ios::trunc) << bytes;
  platform::LogCapture tampered;
  EXPECT_FALSE(StartClient(tampered, o));
  EXPECT_TRUE(tampered.Contains(platform::LogType::Error, "quillon-demo.bytes"));
  EXPECT_FALSE(tampered.Contains("Main v2 started"));
}

TEST_F(StartupRoadTest, PatchAboveFiveMebibytesAsksForConsentAndInstallsEveryFileIntactOnceGiven) {
  const std::string big = root_ + "/big";
  ASSERT_TRUE(BuildSample(big, {"--big-patch", "6000000"}));
  Services services;
  ASSERT_TRUE(services.Start(big + "/cdn", big));
  ReportsToNowhere reports;

  // What is due: every file of the patch's list whose digest differs from the package's list.
  const auto packageList = ReadList(fs::path(big) / "stage" / "assets" / "list.settings");
  const auto patchList = ReadList(fs::path(big) / "cdn" / "v2" / "list.settings");
  std::int64_t due = 0;
  std::vector<std::string> changed;
  for (const auto& [path, e] : patchList) {
    auto it = packageList.find(path);
    if (it == packageList.end() || it->second.md5 != e.md5) {
      due += e.size;
      changed.push_back(path);
    }
  }
  ASSERT_GT(due, 5 * 1024 * 1024);
  std::string tip = SampleTipMessage(AlertID::TIPS_3);
  ASSERT_NE(tip.find("{0}"), std::string::npos);
  tip.replace(tip.find("{0}"), 3, LauncherUtils::FormatSize(due, true));

  ClientOptions o;
  o.package = big + "/package.zip";
  o.listKey = big + "/keys/list_key.pub.pem";
  o.dataFolder = root_ + "/data-big";
  o.versionBases = {services.versionBase, services.versionBase, services.versionBase};
  const fs::path gameRes = fs::path(o.dataFolder) / "GameRes";
  int consents = 0;
  bool accept = false;
  bool downloadedBeforeConsent = false;
  std::vector<std::string> others;
  const LauncherAlert* last = nullptr;
  o.eachFrame = [&] {
    LauncherAlert* a = TopAlert();
    if (!a || a == last) return false;
    last = a;
    if (AlertMessage(a) != tip) {
      others.push_back(AlertMessage(a));
      return true;
    }
    downloadedBeforeConsent = downloadedBeforeConsent || !InstalledFiles(gameRes).empty();
    ++consents;
    (accept ? a->sureBtn : a->cancleBtn)->FireClick();
    return false;
  };
  {
    // Declined: the client quits and nothing of the patch is installed.
    platform::LogCapture declined;
    EXPECT_FALSE(StartClient(declined, o));
    EXPECT_TRUE(platform::App::quitRequested());
    EXPECT_EQ(consents, 1);
    EXPECT_TRUE(InstalledFiles(gameRes).empty());
    const auto steps = ReportSteps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "ON_PLAYER_SELECT_CANCEl_3"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "ON_UPDATE_DOWNLOAD_0"), 0);
  }
  // Started again and accepted: the same question, then the download.
  consents = 0;
  accept = true;
  last = nullptr;
  platform::LogCapture capture;
  ASSERT_TRUE(StartClient(capture, o));
  EXPECT_TRUE(others.empty()) << others.front();
  EXPECT_EQ(consents, 1);
  EXPECT_FALSE(downloadedBeforeConsent);
  ASSERT_TRUE(WaitForMainStart(capture, "v2"));
  EXPECT_EQ(StartValuesLogged(capture, "v2"), ExpectedStartValues(services.versionBase));

  // Milestones of the download, each once, ascending, from 0 to 100.
  std::vector<int> milestones;
  const std::string prefix = "ON_UPDATE_DOWNLOAD_";
  const auto steps = ReportSteps();
  for (const auto& s : steps)
    if (s.rfind(prefix, 0) == 0) milestones.push_back(std::stoi(s.substr(prefix.size())));
  std::vector<int> want(11);
  std::iota(want.begin(), want.end(), 0);
  for (int& m : want) m *= 10;
  EXPECT_EQ(milestones, want);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "ON_SHOW_DOWNLOAD_TIP"), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "ON_PLAYER_SELECT_DOWNLOAD"), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "ON_AUTO_SELECT_DOWNLOAD"), 0);

  // Exactly the changed files are installed, each with the digest and size of the signed list,
  // and the journal records each of them.
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(InstalledFiles(gameRes), changed);
  const auto journal = ReadList(gameRes / "list.settings");
  for (const std::string& path : changed) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadAll(gameRes / path);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), patchList.at(path).size);
    EXPECT_EQ(SDKModule::SDKTools::CalcMD5Hash(bytes), patchList.at(path).md5);
    ASSERT_EQ(journal.count(path), 1u);
    EXPECT_EQ(journal.at(path).md5, patchList.at(path).md5);
  }
  EXPECT_NE(std::find(changed.begin(), changed.end(), "sample/big_patch.bytes"), changed.end());
}

}  // namespace
