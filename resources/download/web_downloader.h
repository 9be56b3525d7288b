// WebDownloader: downloads a file of the current version by its relative path from the CDN bases
// in order, one transfer per path, answering every caller that asked for it, and appends the
// file's list line to the hot-update journal once it is there.
//
// A path is idle, held back (IgnoreDic: a request only parks its callback in the stored list,
// for the game code to serve), or downloading (one running transfer, or between two CDN
// attempts). A failed attempt moves on to the next base; after the last one every waiting
// callback gets false. A path whose Waiting line gives a size and/or MD5 is installed only when
// the file matches them (WebHelper). A relative path that would leave its folder (rooted, "..",
// '.', a backslash, an empty segment) is answered false without a transfer.
//
// Ownership: the static maps belong to the main thread; the callbacks are stored until answered.
// Failure: a throwing callback is logged as a warning and the next is called; a failed journal
// append is logged and the file stays downloaded.
// Thread-safety: main thread only, no locks.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/callback.h"
#include "net/http/http_request.h"

namespace Core {

class WebDownloader {
 public:
  WebDownloader() = delete;

  // CDN base addresses, tried in this order; null (or empty): every request is answered false.
  static inline std::optional<std::vector<std::string>> CDNAddress;
  // Relative paths queued for HandlerQueue.
  static inline std::vector<std::string> MissList;
  // Relative path -> its file-list line ("path|md5|size"), appended to the journal once there.
  static inline std::unordered_map<std::string, std::string> Waiting;
  // Paths held back: their callbacks wait here for the game code.
  static inline std::unordered_map<std::string, std::vector<CallBack<bool>>> IgnoreDic;

  // Downloads `url` (relative) into the local `fileName`, starting with CDN `cdnIndex`;
  // `callBack` (may be empty) gets the result.
  static void Download(const std::string& url, const std::string& fileName, CallBack<bool> callBack,
                       int cdnIndex);
  // Downloads every path of MissList (last first) into app data + "/GameRes/" + path, then
  // empties the list.
  static void HandlerQueue();
  // Calls each callback in order with the result (a throw is logged as a warning), then clears
  // the list. Null does nothing.
  static void HandleCompletedCallBack(std::vector<CallBack<bool>>* list, bool successfuly);
  // For a path in Waiting: records it with the resource manager, appends its line + "\n" to
  // app data + "/GameRes/list.settings" (through UpdateJournal, the pump's writer: one whole line
  // per write) and forgets it.
  static void DownFinishWriteList(const std::string& str);

  // Paths with a transfer running or between attempts (tests and diagnostics).
  static std::size_t DownloadingCount();
  // Forgets every map and list (tests, shutdown); running transfers are aborted.
  static void Reset();
};

}  // namespace Core
