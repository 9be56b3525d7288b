// LauncherUpdater: the component that keeps the client's files current before the hand-over. It
// asks the version services which app versions are current (all bases at once, the first answer
// that parses and validates whole wins), takes the server parameters the game receives, decides
// between the forced-update alert, no update and an update, fetches (or reuses the cached copy
// of) the CDN's signed file list, compares it with the built-in list and the journal, leaves out
// the voice packs of other languages, gates the download on free disk space and, above 5 MiB, on
// the player's consent, and then downloads the queued files in parallel in its per-frame step.
//
// Trust: a CDN list counts only when its detached Ed25519 signature ("list.settings.sig" beside
// it) verifies with the deployment's public key (ListSignature::SetPublicKey), and only when every
// line is well-formed with a path that stays inside the hot-update folder; otherwise the list
// failure alert (TIPS_2) is shown and nothing is cached. Every finished file is checked against
// its listed size and MD5 before it replaces the old one, enters the journal or is announced.
//
// Bounds: the version answer, the list and its signature are capped (kMax...Bytes, as received and
// as decoded), and a version or list request idle for AskIdleSeconds is aborted; either is a
// failed attempt with the retry or list-failure alert.
//
// Ends: it quits the app (alerts), skips the update (OnUpdateCompleted, then destroys itself), or
// pumps until every file is in (OnUpdateCompleted, then destroys itself at the end of the frame).
// A failed file is tried again without limit, after a pause that grows from 1 s to 30 s while its
// attempts bring no bytes, and starts again from 1 s after one that did.
//
// Ownership: the engine owns the component. Completions and alert answers that arrive after it
// is gone do nothing; destruction aborts every transfer and closes the journal.
// Thread-safety: main thread only, except the transfers' byte counts, which the network threads
// add atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/callback.h"
#include "launcher/handover/server_values.h"
#include "launcher/updater/file_list.h"
#include "launcher/updater/pump_logic.h"
#include "launcher/updater/update_journal.h"
#include "launcher/updater/version_answer.h"
#include "platform/engine/component.h"

namespace Core {
class HTTPRequest;
}

class LauncherUpdater : public platform::Component {
 public:
  using FileAssetInfo = updater::FileAssetInfo;

  // Bounds of the version service's answer and of the CDN list (and its signature): far above
  // what a real service sends, so a bigger or endlessly expanding answer is a failed attempt.
  static constexpr std::int64_t kMaxVersionAnswerBytes = 1 << 20;
  static constexpr std::int64_t kMaxListBytes = 16 << 20;
  static constexpr std::int64_t kMaxSignatureBytes = 4096;
  // A version or list request that receives nothing for this long is given up (a failed
  // attempt, with its log line). Tests shorten it.
  static inline double AskIdleSeconds = 20.0;

  LauncherUpdater();
  ~LauncherUpdater() override;

  void Run(std::vector<std::string> urls, std::string opGameId, std::string opId);
  void DoDownloadCDNSettingFile();
  void RemoveOlderTmpFiled();
  void OnCDNSettingFileDownloaded(const std::string& cdnSettings);
  void OnAllSettingFileDownloaded(std::unordered_map<std::string, std::string> dic, const std::string& cdnSettings);
  static bool IsStrStartsWithAudio(const std::string& url, const std::string& platformStr);
  void OmnigateReportNetworkError(const std::string& host, const std::string& desc, const std::string& errScoket);

  Core::CallBack<> OnUpdateCompleted;
  Core::CallBack<float, std::string> OnProgress;

  // From the version answer, for the hand-over.
  const ServerHandOverValues& serverValues() const { return server_; }
  // Path -> MD5 of the CDN list verified this start (the code allowed to run), or null when none
  // was (no list for this version, or the update was skipped).
  const std::map<std::string, std::string>* verifiedDigests() const {
    return verifiedDigests_ ? &*verifiedDigests_ : nullptr;
  }

  // --- observation (tests and diagnostics) ---
  int downloadThreadLimitValue() const { return downloadThreadLimit; }
  std::int64_t downloadTotalBytesValue() const { return downloadTotalBytes; }
  std::int64_t downloadedSizeValue() const { return downloadedSize->load(); }
  std::size_t queuedCount() const { return downloadWaiting.size(); }
  int runningCount() const { return progrossingCount; }
  int failedTransfers() const { return failedTransfers_; }
  const std::vector<std::string>& cdnAddressValue() const { return cdnAddress; }
  int cdnAddressIndexValue() const { return cdnAddressIndex; }
  void SetCdnAddressIndex(int index) { cdnAddressIndex = index; }
  // The cached list of the current first CDN base.
  std::string CachedListPath() const;

  void Update() override;
  void OnDestroy() override;

 private:
  struct Transfer;

  void OnVersionAnswer(const std::shared_ptr<struct VersionAttempt>& attempt, Core::HTTPRequest& req);
  void ApplyVersionAnswer(const updater::VersionAnswer& answer);
  void OnListFailure(const std::string& url, const std::string& state, const std::string& text);
  void OnListFetched(const std::string& base, const std::string& url, const std::string& list);
  void ShowListCorrupt();
  void Finish();
  void InternalDownload();
  void OnTransferCompleted(const std::shared_ptr<Transfer>& t, bool success, std::int64_t length);
  void AbortAll();
  // Sends a version or list request with its body bound, kept (weakly) so that destruction and
  // the idle deadline can abort it; `what` names it in the log.
  void SendAsk(const std::shared_ptr<Core::HTTPRequest>& req, std::int64_t maxBytes, std::string what);
  void AbortIdleAsks();

  // Constant after construction.
  std::string SETTING_FILE_PATH;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // callbacks hold it weakly

  // Main thread.
  std::vector<std::string> lastUrls_;
  std::string lastOpGameId_, lastOpId_;
  std::vector<std::shared_ptr<Transfer>> requests;
  struct Ask {
    std::weak_ptr<Core::HTTPRequest> request;
    std::string what;
  };
  std::vector<Ask> asks_;  // version and list requests in flight
  ServerHandOverValues server_;
  std::optional<std::map<std::string, std::string>> verifiedDigests_;
  std::vector<std::string> cdnAddress;
  int cdnAddressIndex = 0;
  int downloadThreadLimit = 0;
  std::vector<FileAssetInfo> downloadWaiting;
  std::int64_t downloadTotalBytes = 0;
  // Shared with the transfers, whose network threads may still add to it while the component dies.
  std::shared_ptr<std::atomic<std::int64_t>> downloadedSize = std::make_shared<std::atomic<std::int64_t>>(0);
  int progrossingCount = 0;
  updater::UpdateJournal list;
  updater::SpeedSampler sampler_;
  int prevPercentForBI = -10;
  updater::StallWatchdog watchdog_;
  std::unordered_map<std::string, updater::RetryBackoff> failures_;  // path -> its failed attempts
  std::unordered_map<std::string, double> retryAfter_;  // path -> real time before which it waits
  bool finished_ = false;
  int failedTransfers_ = 0;
};
