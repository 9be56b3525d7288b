/*
 * Brings the game's resource files up to date at launch. Run asks all version addresses, the first
 * usable answer fills the server settings and the CDN addresses, and the signed file list is then
 * taken from the cache or fetched. Comparing it with the built-in list and the journal yields the
 * download queue, which Update works off with parallel transfers until Finish announces
 * completion. Callbacks that touch the updater are bound to life_, so resetting it silences them.
 * The byte counter is shared with the transfers, and the queue, slots and counts change together.
 */
#include "launcher/updater/launcher_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "foundation/logger.h"
#include "launcher/screens/launcher_alert.h"
#include "launcher/sdk_hooks/sdk_bi_event.h"
#include "launcher/sdk_hooks/sdk_report_name.h"
#include "launcher/updater/cached_list.h"
#include "launcher/updater/list_compare.h"
#include "launcher/updater/list_signature.h"
#include "launcher/updater/version_answer.h"
#include "launcher/utils/launcher_utils.h"
#include "net/http/http_request.h"
#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/base/random.h"
#include "platform/base/time.h"
#include "resources/archive/bundle_system.h"
#include "resources/download/web_downloader.h"
#include "resources/download/web_helper.h"
#include "resources/manager/resource_manager.h"
#include "sdk/report_sdk.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_tools.h"

using Core::Logger;

namespace {

std::string StateName(Core::HTTPRequestState s) { return Core::ToString(s); }

void Report(SDKReportName name) { SubmitSDKReport(name); }

void Funnel(SdkBIEventName e, int depth, const std::string& link) {
  SDKBIEvent::Report(std::string(SdkBIEventNameText(e)), depth, link);
}

std::string UpdatePath() { return Core::ResourceManager::UPDATE_PATH.value_or(""); }

bool ReadStreamText(platform::Stream& s, std::string* out) {
  const std::int64_t len = s.Length();
  // A negative length or one above the cap is refused before memory is set aside. The cast to 32
  // bits below relies on kMaxListBytes staying within 2^31-1.
  if (len < 0 || len > LauncherUpdater::kMaxListBytes) return false;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(len));
  const std::int32_t n = buf.empty() ? 0 : s.ReadFully(buf, 0, static_cast<std::int32_t>(len));
  out->assign(buf.begin(), buf.begin() + n);
  return true;
}

// Every version request of an attempt failed: the retry alert. The answer is dropped once the
// updater (`life`) is gone.
void ShowVersionRetry(const std::weak_ptr<int>& life, std::function<void()> retry) {
  Report(SDKReportName::ON_UPDATE_HTTP_ERROR);
  LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_1,
                           Core::CallBack<int>::Lambda(life, [retry = std::move(retry)](int button) {
                             if (button == 1) {
                               Report(SDKReportName::ON_PLAYER_SELECT_RETRY_1);
                               retry();
                             } else {
                               Report(SDKReportName::ON_PLAYER_SELECT_CANCEl_1);
                               LauncherUtils::Quit();
                             }
                           }));
}

}  // namespace

// Bookkeeping for the requests of one Run, shared by their completion callbacks. With three bases
// of which one is malformed, completed starts at 1 and reaches total after two failed answers,
// which brings the retry alert; once success is set, later answers return early.
struct VersionAttempt {
  int completed = 0;
  bool success = false;
  std::size_t total = 0;
};

// One file on its way. The slot in requests owns it, while the callbacks handed to the downloader
// hold only weak pointers, which avoids an ownership cycle through request.
struct LauncherUpdater::Transfer {
  explicit Transfer(std::shared_ptr<std::atomic<std::int64_t>> counter) : total(std::move(counter)), bytes(total.get()) {}
  // Must stay declared before bytes: members are built in declaration order, and bytes takes its
  // raw counter pointer from this one. Sharing the counter keeps it valid even when a transfer
  // outlives the updater.
  std::shared_ptr<std::atomic<std::int64_t>> total;
  FileAssetInfo info;
  std::string url;
  std::shared_ptr<Core::HTTPRequest> request;
  updater::TransferBytes bytes;
  std::int64_t startLength = 0;  // the temporary file's length when the attempt began
  bool done = false;
};

LauncherUpdater::LauncherUpdater() {
  // Only a starting point: each use takes it modulo the number of addresses, and each list or file
  // request moves it on. Starting at 1 with two addresses gives address 1, then 0, then 1, so a
  // retry of the list asks the next address.
  cdnAddressIndex = platform::Random::Range(0, 2);
  // One spelling of the journal's path, shared with the on-demand downloader.
  SETTING_FILE_PATH = Core::UpdateJournal::JournalPath(UpdatePath());
  requests.reserve(8);
}

LauncherUpdater::~LauncherUpdater() {
  life_.reset();
  AbortAll();
}

void LauncherUpdater::OnDestroy() {
  life_.reset();
  AbortAll();
  // The version and list requests still out end now rather than finishing for nobody.
  auto asks = std::move(asks_);
  asks_.clear();
  for (auto& ask : asks)
    if (auto req = ask.request.lock()) req->Abort();
}

void LauncherUpdater::SendAsk(const std::shared_ptr<Core::HTTPRequest>& req, std::int64_t maxBytes,
                              std::string what) {
  // Finished requests leave expired weak pointers behind; they are dropped here. The size cap is
  // set before Send, because data may begin to arrive as soon as the request is out.
  std::erase_if(asks_, [](const Ask& a) { return a.request.expired(); });
  req->MaxBodyLength = maxBytes;
  asks_.push_back({req, std::move(what)});
  req->Send();
}

void LauncherUpdater::AbortIdleAsks() {
  // Abort completes through the main-thread queue, never inside this loop; copied all the same.
  const auto asks = asks_;
  for (const auto& ask : asks) {
    auto req = ask.request.lock();
    if (!req || req->Disposed() || req->IdleSeconds() <= AskIdleSeconds) continue;
    const auto state = req->State();
    if (state != Core::HTTPRequestState::CONNECTING && state != Core::HTTPRequestState::PROCESSING) continue;
    Logger::LogWarning(ask.what + ": nothing received for " + std::to_string(static_cast<int>(AskIdleSeconds)) +
                       " s, giving up: " + req->Uri().ToString());
    // The abort ends in the request's own OnComplete, so a stalled version request counts as a
    // failed one and a stalled list request brings the retry alert.
    req->Abort();
  }
}

void LauncherUpdater::AbortAll() {
  list.Close();
  // Abort may complete synchronously; the completions see life_ gone and do nothing.
  auto slots = std::move(requests);
  requests.clear();
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    if (*it && (*it)->request) {
      (*it)->done = true;
      (*it)->request->Abort();
    }
  }
  downloadWaiting.clear();
}

bool LauncherUpdater::IsStrStartsWithAudio(const std::string& url, const std::string& platformStr) {
  return updater::IsStrStartsWithAudio(url, platformStr);
}

void LauncherUpdater::Run(std::vector<std::string> urls, std::string opGameId, std::string opId) {
  lastUrls_ = urls;
  lastOpGameId_ = opGameId;
  lastOpId_ = opId;
  Report(SDKReportName::ON_RUN_UPDATE);
  Funnel(SdkBIEventName::ON_RUN_UPDATE, 2, "");
  auto attempt = std::make_shared<VersionAttempt>();
  attempt->total = urls.size();
  std::weak_ptr<int> life = life_;
  // Every request is made before any is sent, so the bad bases are counted before an answer
  // (which may come at once) looks at the count.
  std::vector<std::shared_ptr<Core::HTTPRequest>> asks;
  for (const auto& base : urls) {
    try {
      asks.push_back(Core::HTTPRequest::Create(base + "/" + opGameId + "/" + opId));
    } catch (const std::exception& e) {
      // A base that is no address (an unset deployment setting) is one failed request; it must
      // not keep the other bases from being asked, nor the retry alert from coming.
      Logger::LogWarningFormat("Get version failed, state:{0} url:{1} code:{2} rep:{3}", "NOTSTARTED", base, -1,
                               e.what());
      attempt->completed++;
    }
  }
  // No request could be made at all, so no completion will come to show the alert; it has to be
  // shown here.
  if (asks.empty()) {
    if (urls.empty()) Logger::LogError("Get version failed: no version service address");
    ShowVersionRetry(life, [this] { Run(lastUrls_, lastOpGameId_, lastOpId_); });
    return;
  }
  for (auto& req : asks) {
    req->OnComplete = Core::CallBack<Core::HTTPRequest&>::Lambda(
        life, [this, attempt](Core::HTTPRequest& r) { OnVersionAnswer(attempt, r); });
    SendAsk(req, kMaxVersionAnswerBytes, "Get version");
  }
}

void LauncherUpdater::OnVersionAnswer(const std::shared_ptr<VersionAttempt>& attempt, Core::HTTPRequest& req) {
  // Counted before anything else, also for answers that come after a success, so completed is the
  // true number of ended requests. After the first usable answer the others return below and
  // cannot apply their settings over it.
  attempt->completed++;
  if (IsDestroyed() || IsPendingDestroy() || attempt->success) return;
  std::string text;
  bool failed = true;
  if (!req.IsSuccess()) {
    Logger::LogWarningFormat("Get version failed, state:{0} url:{1} code:{2} rep:{3}", StateName(req.State()),
                             req.Uri().ToString(), req.StatusCode(), req.GetDownloadedText(""));
  } else {
    text = req.GetDownloadedText("");
    if (!text.empty()) {
      // The answer is not logged whole: it carries the server list and addresses.
      Logger::Log("WWWReq: " + std::to_string(text.size()) + " bytes");
      std::string error;
      const std::string appVersion = platform::App::version();
      auto answer = updater::ParseVersionAnswer(text, appVersion, &LauncherUtils::CheckHasNewVersion, &error);
      if (answer) {
        failed = false;
        attempt->success = true;
        Report(SDKReportName::ON_UPDATE_HTTP_1_SUCCESS);
        Funnel(SdkBIEventName::ON_UPDATE_HTTP_1_SUCCESS, 2, "");
        ApplyVersionAnswer(*answer);
        return;
      }
      Logger::LogWarningFormat("Get version content error {0} \n{1} ", std::to_string(text.size()) + " bytes", error);
    }
  }
  // Also reached when a successful request brought an empty or unusable text. The alert waits for
  // the last request: with three bases, two failures leave completed at 2 and nothing is shown
  // yet.
  if (failed && !attempt->success && static_cast<std::size_t>(attempt->completed) >= attempt->total)
    ShowVersionRetry(life_, [this] { Run(lastUrls_, lastOpGameId_, lastOpId_); });
}

void LauncherUpdater::ApplyVersionAnswer(const updater::VersionAnswer& answer) {
  const std::string appVersion = platform::App::version();
  // The result serves as the up-to-date flag: true is passed to DecideVersion as up to date,
  // whatever the function's name suggests.
  const bool upToDate = LauncherUtils::CheckHasNewVersion(answer.version);
  auto d = updater::DecideVersion(answer, appVersion, platform::App::identifier(), upToDate);
  server_.WhiteIPList = d.WhiteIPList;
  server_.MaintainNoticeUrl = d.MaintainNoticeUrl;
  server_.WebSocketAddress = d.WebSocketAddress;
  server_.UdpSocketAddress = d.UdpSocketAddress;
  server_.GM_ServerStateMaintenance = d.GM_ServerStateMaintenance;
  server_.GM_ServerStateAll = d.GM_ServerStateAll;
  server_.GM_ServerStateIdList = d.GM_ServerStateIdList;
  // Up to date, the decision leaves the store address empty: the game sees no address.
  server_.AppStoreURL = d.AppStoreURL.empty() ? std::nullopt : std::optional<std::string>(d.AppStoreURL);
  if (d.next == updater::VersionDecision::Next::ForceUpdate) {
    Report(SDKReportName::ON_ALERT_FOUND_NEWVERSION);
    const std::string store = d.AppStoreURL;
    // Captures only a copy of the address and not the updater, so the buttons work even after the
    // updater is gone. Both choices end in Quit; the store page opens only for button 1 with a
    // known address.
    LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_5, Core::CallBack<int>::Lambda([store](int button) {
      if (button == 1) {
        Report(SDKReportName::ON_PLAYER_SELECT_UPDATE_NEWVERSION);
        if (!store.empty()) platform::App::OpenURL(store);
      } else {
        Report(SDKReportName::ON_PLAYER_SELECT_NOUPDATE_NEWVERSION);
      }
      LauncherUtils::Quit();
    }));
    return;
  }
  server_.IsCompatibleVersion = d.IsCompatibleVersion;
  if (d.opGameId) SDKModule::SDKTools::opGameId = *d.opGameId;
  if (d.next == updater::VersionDecision::Next::Skip) {
    OnUpdateCompleted();
    platform::Engine::Destroy(this);
    return;
  }
  cdnAddress = d.cdnAddress;
  Core::WebDownloader::CDNAddress = cdnAddress;
  DoDownloadCDNSettingFile();
}

std::string LauncherUpdater::CachedListPath() const {
  // Named after the first address, not the rotating one, so the same answer finds its cache
  // whichever address served the list. Without addresses there is nothing to name it after, and
  // the result is empty.
  if (cdnAddress.empty()) return {};
  return UpdatePath() + "/list.settings." + SDKModule::SDKTools::CalcMD5Hash(cdnAddress[0]);
}

void LauncherUpdater::DoDownloadCDNSettingFile() {
  if (platform::App::persistentDataPath().empty()) {
    Report(SDKReportName::ON_NO_DEVICE_READ_ACCESS);
    LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_7,
                             Core::CallBack<int>::Lambda([](int) { LauncherUtils::Quit(); }));
    return;
  }
  if (cdnAddress.empty()) return;
  const std::string base = cdnAddress[static_cast<std::size_t>(cdnAddressIndex) % cdnAddress.size()];
  cdnAddressIndex++;
  const std::string url = base + "/list.settings";
  Logger::Log("list.settings:" + url);

  const std::string cache = CachedListPath();
  std::string cached;
  const updater::CachedListState state = updater::ReadCachedList(cache, &cached);
  // A verified cache ends the step here: no request goes out and RemoveOlderTmpFiled does not run,
  // so partly downloaded .tmp files stay and their transfers can resume.
  if (state == updater::CachedListState::Verified) {
    Logger::Log("list.settings: exists");
    OnCDNSettingFileDownloaded(cached);
    return;
  }
  if (state == updater::CachedListState::Unverified) {
    Logger::LogWarning("list.settings: cached list does not verify, fetching again");
    ::unlink(cache.c_str());
    ::unlink((cache + ".sig").c_str());
  }

  RemoveOlderTmpFiled();
  Report(SDKReportName::ON_LOAD_CDN_SETTING_FILE);
  Funnel(SdkBIEventName::ON_LOAD_CDN_SETTING_FILE, 2, base);
  std::weak_ptr<int> life = life_;
  auto req = Core::HTTPRequest::Create(url);
  req->OnComplete = Core::CallBack<Core::HTTPRequest&>::Lambda(life, [this, base, url](Core::HTTPRequest& r) {
    const std::string state = StateName(r.State());
    Logger::Log("list.settings download state: " + state);
    const std::string text = r.IsSuccess() ? r.GetDownloadedText("") : std::string();
    if (!r.IsSuccess() || text.empty() || static_cast<std::int64_t>(text.size()) > kMaxListBytes) {
      OnListFailure(url, state, r.IsSuccess() ? std::string() : r.GetDownloadedText(""));
      return;
    }
    OnListFetched(base, url, text);
  });
  SendAsk(req, kMaxListBytes, "list.settings");
}

// Second half of the fetch: the callback carries the list text by value until its signature
// arrives, and nothing uses the list before it verifies. base is passed along for the funnel
// event.
void LauncherUpdater::OnListFetched(const std::string& base, const std::string& url, const std::string& listText) {
  std::weak_ptr<int> life = life_;
  auto req = Core::HTTPRequest::Create(url + ".sig");
  req->OnComplete = Core::CallBack<Core::HTTPRequest&>::Lambda(
      life, [this, base, url, listText](Core::HTTPRequest& r) {
        int pos = 0, len = 0;
        // A failed request leaves bytes null and sig empty, and so takes the same verification
        // step as a signature that arrived. pos and len mark the body within the returned buffer.
        const std::uint8_t* bytes = r.IsSuccess() ? r.GetDownloadedBytes(pos, len) : nullptr;
        const std::string sig = bytes ? std::string(reinterpret_cast<const char*>(bytes) + pos, len) : std::string();
        if (!updater::VerifyListSignature(listText, sig, updater::ListSignature::PublicKey())) {
          Logger::LogError("list.settings: signature does not verify: " + url);
          OnListFailure(url, StateName(r.State()), "signature");
          return;
        }
        Report(SDKReportName::ON_LOAD_CDN_SETTING_FILE_SUCCESS);
        Funnel(SdkBIEventName::ON_LOAD_CDN_SETTING_FILE_SUCCESS, 3, base);
        const std::string cache = CachedListPath();
        if (!updater::WriteCachedList(cache, listText, sig)) Logger::LogWarning("list.settings: cannot write the cache " + cache);
        OnCDNSettingFileDownloaded(listText);
      });
  SendAsk(req, kMaxSignatureBytes, "list.settings.sig");
}

// Shared end of a failed fetch, a signature that does not verify and a corrupt list. The network
// report is sent once the player has chosen, before the retry or the quit, and a retry goes
// through the cache check again.
void LauncherUpdater::OnListFailure(const std::string& url, const std::string& state, const std::string& text) {
  Report(SDKReportName::ON_LOAD_CDN_SETTING_FILE_ERROR);
  Logger::LogWarning("http connect failed: " + state);
  std::weak_ptr<int> life = life_;
  LauncherAlert::ShowAlert(LauncherAlert::AlertID::TIPS_2,
                           Core::CallBack<int>::Lambda(life, [this, url, state, text](int button) {
                             OmnigateReportNetworkError(url, state, text);
                             if (button == 1) {
                               Report(SDKReportName::ON_PLAYER_SELECT_RETRY_2);
                               DoDownloadCDNSettingFile();
                             } else {
                               Report(SDKReportName::ON_PLAYER_SELECT_CANCEl_2);
                               LauncherUtils::Quit();
                             }
                           }));
}

// The list verified but could not be used. Its cache must go first, otherwise the retry would find
// it Verified and run into the same error without asking the CDN.
void LauncherUpdater::ShowListCorrupt() {
  const std::string cache = CachedListPath();
  if (!cache.empty()) {
    ::unlink(cache.c_str());
    ::unlink((cache + ".sig").c_str());
  }
  const std::string url = cdnAddress.empty() ? std::string() : cdnAddress[0] + "/list.settings";
  OnListFailure(url, "CORRUPT", "");
}

void LauncherUpdater::RemoveOlderTmpFiled() {
  const std::string root = platform::App::persistentDataPath();
  if (root.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::path(root) / "GameRes";
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto st = it->symlink_status(ec);
    if (ec) break;
    // A failed removal does not end the walk, because increment writes ec anew before the loop
    // tests it.
    if (fs::is_regular_file(st) && it->path().extension() == ".tmp") fs::remove(it->path(), ec);
  }
}

// Builds the map of what the package ships and passes it on to the comparison. When the built-in
// list is absent or cannot be read the map stays empty, and the update goes on without it.
void LauncherUpdater::OnCDNSettingFileDownloaded(const std::string& cdnSettings) {
  const std::string builtin = platform::App::streamingAssetsPath() + "/list.settings";
  std::unordered_map<std::string, std::string> dic;
  dic.reserve(4096);
  if (Core::BundleSystem::Exists(builtin)) {
    std::string text;
    try {
      // The callback fills the local text by reference, so it has to run before LoadAssetStream
      // returns.
      Core::ResourceManager::LoadAssetStream(
          builtin, Core::CallBack<std::shared_ptr<platform::Stream>>::Lambda([&text](std::shared_ptr<platform::Stream> s) {
            if (!s) return;
            ReadStreamText(*s, &text);
            s->Dispose();
          }),
          false);
    } catch (const std::exception& e) {
      Logger::LogWarning(std::string("list.settings: built-in list unreadable: ") + e.what());
    }
    size_t dups = 0;
    dic = updater::BuildListMap(updater::SplitListText(text), &dups);
    if (dups) Logger::LogWarning("list.settings: built-in list repeats " + std::to_string(dups) + " keys");
  }
  OnAllSettingFileDownloaded(std::move(dic), cdnSettings);
}

// Turns three sources into a queue: the built-in map is passed through ApplyJournal and then
// compared with the CDN lines. After that it checks the disk space and either asks the player or
// starts the pump. A list error leaves before the queue, the Waiting map or the voice file is
// touched.
void LauncherUpdater::OnAllSettingFileDownloaded(std::unordered_map<std::string, std::string> dic,
                                                 const std::string& cdnSettings) {
  const std::string appData = platform::App::persistentDataPath();
  size_t stale = 0;
  updater::ApplyJournal(dic, updater::UpdateJournal::ReadLines(SETTING_FILE_PATH),
                        [&](const std::string& path) -> std::optional<std::int64_t> {
                          struct stat st {};
                          if (::stat((appData + "/GameRes/" + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                            return std::nullopt;
                          return static_cast<std::int64_t>(st.st_size);
                        },
                        &stale);
  if (stale) Logger::LogWarning("list.settings: " + std::to_string(stale) + " journal entries are not on disk as recorded");
  const std::string streaming = platform::App::streamingAssetsPath();
  updater::ChannelFlags ch;
  ch.dessa = LauncherUtils::IsDessa();
  ch.selta = LauncherUtils::IsSelta();
  ch.fenmar = LauncherUtils::IsFenmar();
  ch.harlune = LauncherUtils::IsHarlune();
  ch.aab = LauncherUtils::IsAAB();
  auto result = updater::CompareLists(dic, updater::SplitListText(cdnSettings), cdnAddress, ch,
                                      [&](const std::string& key) {
                                        // True means the file is missing: it is neither in the
                                        // package nor under GameRes.
                                        if (Core::BundleSystem::Exists(streaming + "/" + key)) return false;
                                        struct stat st {};
                                        return ::stat((appData + "/GameRes/" + key).c_str(), &st) != 0;
                                      });
  if (!result.ok) {
    Logger::LogError("list.settings: bad list: " + result.error);
    ShowListCorrupt();
    return;
  }
  verifiedDigests_ = std::move(result.digests);
  for (auto& [k, v] : result.waiting) Core::WebDownloader::Waiting[k] = v;
  const std::string voice = appData + "/GameRes/VoicePackage.settings";
  std::error_code ec;
  std::filesystem::create_directories(appData + "/GameRes", ec);
  if (!updater::WriteFileAtomically(voice, result.voiceText))
    Logger::LogWarning("cannot write " + voice);

  downloadWaiting = std::move(result.queue);
  downloadTotalBytes = result.totalBytes;
  if (!downloadWaiting.empty() && !list.Open(SETTING_FILE_PATH))
    Logger::LogWarning("cannot open the journal " + SETTING_FILE_PATH);

  const std::string disk = ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size;
  Logger::Log("Availabel_disk_size:" + disk);
  std::int64_t free = 0;
  const auto [end, perr] = std::from_chars(disk.data(), disk.data() + disk.size(), free);
  // The size comes as text and counts only when all of it is a non-negative number; otherwise the
  // check is skipped. "1000" with 4000 bytes to fetch brings the alert, while "1000 MB" is unknown
  // and the download goes on.
  const bool known = perr == std::errc() && end == disk.data() + disk.size() && free >= 0;
  if (known && free < downloadTotalBytes) {
    Report(SDKReportName::ON_SHOW_DISK_SPACE_NOT_ENOUGH_TIP);
    LauncherAlert::ShowSizeUneoughAlert(LauncherUtils::FormatSize(downloadTotalBytes, true),
                                        Core::CallBack<int>::Lambda([](int) { LauncherUtils::Quit(); }));
    return;
  }
  const int limit = updater::DownloadThreadLimit(static_cast<unsigned>(std::max(0, platform::App::processorCount())));
  // Strictly above 5242880 bytes (5 * 1024 * 1024) the player is asked; exactly that amount, or
  // less, starts by itself.
  if (downloadTotalBytes > 5242880) {
    Report(SDKReportName::ON_SHOW_DOWNLOAD_TIP);
    std::weak_ptr<int> life = life_;
    LauncherAlert::ShowSizeAlert(LauncherUtils::FormatSize(downloadTotalBytes, true),
                                 Core::CallBack<int>::Lambda(life, [this, limit](int button) {
                                   if (button == 1) {
                                     Report(SDKReportName::ON_PLAYER_SELECT_DOWNLOAD);
                                     downloadThreadLimit = limit;
                                   } else {
                                     Report(SDKReportName::ON_PLAYER_SELECT_CANCEl_3);
                                     LauncherUtils::Quit();
                                   }
                                 }));
    return;
  }
  Report(SDKReportName::ON_AUTO_SELECT_DOWNLOAD);
  // A positive limit is what lets Update past its early return, so this assignment starts the
  // pump. An empty queue takes this way too, and the next Update finishes it.
  downloadThreadLimit = limit;
}

void LauncherUpdater::OmnigateReportNetworkError(const std::string& host, const std::string& desc,
                                                 const std::string& errScoket) {
  if (!SDKModule::SDKManager::IsUseSDK || host.empty()) return;
  std::string name;
  std::string_view rest = host;
  // Finds the host as the first non-empty part between slashes that does not start with "http":
  // "https:" and the empty part after it are passed over and the third part is taken. An address
  // without such a part sends nothing.
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && !LauncherUtils::StrStartsWith(part, "http")) {
      name = std::string(part);
      break;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (name.empty()) return;
  nlohmann::ordered_json params = {{"event_id", "game"},
                                   {"event_label", "collect_sdk_network_info"},
                                   {"desc", "VH Game Report:" + desc},
                                   {"stack", ""},
                                   {"extra", {{"host", name}, {"error", errScoket}}}};
  SDKModule::SDKManager::Invoke("stats", "reportNetworkInfo", params);
}

// --- the pump ---

void LauncherUpdater::InternalDownload() {
  const double now = platform::Time::realtimeSinceStartup();
  // The last file whose retry pause is over (normally the last one: the largest, or one just put back).
  auto pick = downloadWaiting.end();
  for (auto it = downloadWaiting.rbegin(); it != downloadWaiting.rend(); ++it) {
    const auto r = retryAfter_.find(it->Path);
    if (r == retryAfter_.end() || r->second <= now) {
      // A reverse iterator's base() points one element further on, so next(it).base() is the
      // element that it refers to. In [A, B, C] with C pausing, it stands at B, it.base() is C and
      // pick becomes B.
      pick = std::next(it).base();
      break;
    }
  }
  if (pick == downloadWaiting.end()) return;
  auto t = std::make_shared<Transfer>(downloadedSize);
  t->info = std::move(*pick);
  downloadWaiting.erase(pick);
  const std::string base = cdnAddress[static_cast<std::size_t>(cdnAddressIndex) % cdnAddress.size()];
  cdnAddressIndex++;
  t->url = base + "/" + updater::EncodeUrlPath(t->info.Path);
  const auto target = updater::JoinInside(UpdatePath(), t->info.Path);
  size_t slot = 0;
  while (slot < requests.size() && requests[slot]) ++slot;
  if (slot == requests.size()) requests.push_back(nullptr);
  requests[slot] = t;
  // Counted before the downloader is called, since the completion, or the early return below,
  // takes it off again.
  progrossingCount++;
  if (!target) {  // never reached: every queued path passed the list check
    OnTransferCompleted(t, false, 0);
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(*target).parent_path(), ec);
  struct stat st {};
  // The length left by an earlier attempt lets OnTransferCompleted tell resumed bytes from new
  // ones; without a temporary file it stays 0.
  if (::lstat((*target + ".tmp").c_str(), &st) == 0) t->startLength = st.st_size;
  std::weak_ptr<Transfer> weak = t;
  Core::DownloadExpectation expect;
  expect.size = t->info.Size;
  expect.md5 = t->info.MD5;
  std::weak_ptr<int> life = life_;
  t->request = Core::WebHelper::DownloadBinrary(
      t->url, *target, Core::CallBack<std::int64_t>::Lambda([weak](std::int64_t n) {
        if (auto tr = weak.lock()) tr->bytes.Add(n);
      }),
      Core::CallBack<bool, std::int64_t>::Lambda(life, [this, weak](bool ok, std::int64_t length) {
        if (auto tr = weak.lock()) OnTransferCompleted(tr, ok, length);
      }),
      expect);
}

// Settles a transfer once: it frees the slot, then either records the file or puts it back in the
// queue. progrossingCount drops in both cases. A success with a length other than the listed size
// counts as a failure.
void LauncherUpdater::OnTransferCompleted(const std::shared_ptr<Transfer>& t, bool success, std::int64_t length) {
  if (t->done) return;
  t->done = true;
  for (auto& slot : requests)
    if (slot == t) slot = nullptr;
  if (success && length == t->info.Size) {
    Logger::LogFormat("Download Success ({0}) ", t->url);
    Core::ResourceManager::AddHotfixDownloadedFile(t->info.FullStr);
    // The journal gets the original list line, and only after the file has arrived in full;
    // recorded earlier, it would name a file that is not there yet.
    if (!list.Append(t->info.FullStr)) Logger::LogWarning("cannot write the journal " + SETTING_FILE_PATH);
    failures_.erase(t->info.Path);
    retryAfter_.erase(t->info.Path);
    // Whatever the transfer counted beyond the file (a rewrite from 0) is taken back.
    const std::int64_t extra = t->bytes.Counted() - t->info.Size;
    // A Size of 1000 with 1400 bytes counted leaves extra at 400; subtracting it makes this file
    // add exactly its own size to the total.
    if (extra > 0) downloadedSize->fetch_sub(extra);
  } else {
    // A resumed attempt counts the bytes it found first: only what came beyond them is progress.
    const bool moved = t->bytes.Counted() > t->startLength;
    // With 600 bytes found at the start, 600 counted is no progress and 900 is. moved is worked
    // out first, while the attempt's count is still there.
    t->bytes.Revoke();
    failedTransfers_++;
    // Failed answers the pause in seconds, which is added to the present time; InternalDownload
    // passes over the file until then.
    retryAfter_[t->info.Path] =
        platform::Time::realtimeSinceStartup() + failures_[t->info.Path].Failed(moved);
    // Back at the end of the queue, where the search from behind looks first, so the file is tried
    // again soon after its pause is over.
    downloadWaiting.push_back(t->info);
  }
  progrossingCount--;
}

// Last step of a completed download. finished_ is set first, so a further Update returns early;
// the journal is closed before OnUpdateCompleted runs, and Destroy comes last.
void LauncherUpdater::Finish() {
  finished_ = true;
  list.Close();
  SubmitSDKReport(SDKReportName::ON_UPDATE_FINISH);
  Funnel(SdkBIEventName::ON_UPDATE_FINISH, 2, "");
  OnUpdateCompleted();
  platform::Engine::Destroy(this);
}

void LauncherUpdater::Update() {
  // Comes before the thread-limit test, because the version and list requests are out before a
  // limit is set and would otherwise not be watched.
  if (!asks_.empty()) AbortIdleAsks();
  if (downloadThreadLimit <= 0 || finished_) return;
  const std::int64_t done = downloadedSize->load();
  const int percent = updater::DownloadPercent(done, downloadTotalBytes);
  // Progress is passed on only when the sampler answers true and there is something to download.
  // 50 percent done is passed on as 40, and 100 percent as 80.
  if (sampler_.Step(platform::Time::deltaTime(), done) && downloadTotalBytes > 0) {
    OnProgress(static_cast<float>(percent) * 0.8f,
               updater::ProgressText(LauncherUtils::FormatSize(done, false),
                                     LauncherUtils::FormatSize(downloadTotalBytes, false),
                                     LauncherUtils::FormatSize(sampler_.speed, false)));
  }
  // Milestones come before the finish test, so those reached by the last bytes are still reported.
  // The number is appended to the text: 50 would give "ON_UPDATE_DOWNLOAD_50".
  for (int m : updater::TakeMilestones(&prevPercentForBI, percent)) {
    SubmitSDKReport(SDKReportName::ON_UPDATE_DOWNLOAD_, std::to_string(m));
    const std::string link =
        cdnAddress.empty() ? std::string() : cdnAddress[static_cast<std::size_t>(cdnAddressIndex) % cdnAddress.size()];
    SDKBIEvent::Report(std::string(SdkBIEventNameText(SdkBIEventName::ON_UPDATE_DOWNLOAD_)) + std::to_string(m), 3,
                       link);
  }
  // Both tests are needed: an empty queue can still have transfers running, and one that fails
  // goes back into the queue.
  if (progrossingCount <= 0 && downloadWaiting.empty()) {
    Finish();
    return;
  }
  while (!downloadWaiting.empty() && progrossingCount < downloadThreadLimit && !cdnAddress.empty()) {
    // The queue length is compared around the call: if it did not shrink, nothing was started or
    // the file came straight back, and going on could spin inside this one Update.
    const std::size_t before = downloadWaiting.size();
    InternalDownload();
    if (downloadWaiting.size() >= before) break;  // every queued file is pausing
  }
  const float now = static_cast<float>(platform::Time::realtimeSinceStartup());
  if (watchdog_.Step(sampler_.speed, now)) {
    // Abort may complete at once and clear slots: walk by index.
    for (std::size_t i = requests.size(); i-- > 0;) {
      if (i >= requests.size()) continue;
      auto t = requests[i];
      if (!t || !t->request) continue;
      Logger::Log("Aborted: " + t->url);
      requests[i] = nullptr;
      t->request->Abort();
    }
  }
}
