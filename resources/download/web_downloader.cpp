/*
 * Fetches files by relative path, trying one CDN base after another, and shares one transfer among
 * the callers of the same path. Download() keeps an entry per path in a static map; the completion
 * of an attempt either calls Download() again with the next base or removes the entry and answers
 * its callbacks. After a success the path's line in Waiting goes to the journal. CDNAddress has to
 * be filled before the first request, and Waiting before a path's request if its size and MD5 are
 * to be checked.
 */
#include "resources/download/web_downloader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "platform/app/app.h"
#include "resources/download/safe_path.h"
#include "resources/download/update_journal.h"
#include "resources/download/web_helper.h"
#include "resources/manager/resource_manager.h"

namespace Core {
namespace {

struct Entry {
  std::shared_ptr<HTTPRequest> request;  // null between two CDN attempts
  bool running = false;                  // an attempt is under way (its completion is due)
  std::vector<CallBack<bool>> callbacks;
};

std::unordered_map<std::string, Entry>& Downloading() {
  static std::unordered_map<std::string, Entry> map(8);
  return map;
}

// Goes through the shared callback runner so that a throwing callback is logged here too.
void Answer(const CallBack<bool>& cb, bool value) {
  std::vector<CallBack<bool>> one{cb};
  WebDownloader::HandleCompletedCallBack(&one, value);
}

}  // namespace

void WebDownloader::Download(const std::string& url, const std::string& fileName,
                             CallBack<bool> callBack, int cdnIndex) {
  if (!CDNAddress || CDNAddress->empty()) {
    if (!callBack.IsEmpty()) Answer(callBack, false);
    return;
  }
  if (!IsSafeRelativePath(url)) {
    Logger::LogError("Download refused, unsafe path:" + url);
    if (!callBack.IsEmpty()) Answer(callBack, false);
    return;
  }
  if (auto it = IgnoreDic.find(url); it != IgnoreDic.end()) {
    if (!callBack.IsEmpty()) it->second.push_back(std::move(callBack));
    return;
  }
  // Creates the entry on the first request; a retry finds the old one, with the callbacks still
  // waiting in it.
  Entry& entry = Downloading()[url];
  if (!callBack.IsEmpty()) entry.callbacks.push_back(std::move(callBack));
  // The joining caller's fileName and cdnIndex are not used; the file goes where the first request
  // put it.
  if (entry.running) return;  // joined the running transfer

  const int bases = static_cast<int>(CDNAddress->size());
  if (cdnIndex >= 0 && cdnIndex < bases) {
    DownloadExpectation expect;
    if (auto w = Waiting.find(url); w != Waiting.end()) expect = DownloadExpectation::FromListLine(w->second);
    auto completion = CallBack<bool, std::int64_t>::Lambda([url, fileName, cdnIndex](bool ok, std::int64_t) {
      // Looked up again by key, because the entry may have been erased since the attempt began.
      auto it = Downloading().find(url);
      if (it == Downloading().end()) return;  // forgotten by Reset
      it->second.request.reset();
      it->second.running = false;
      if (!ok) {
        // With two bases, a failure at 0 tries 1, and a failure there calls with 2, which is out
        // of range and answers false below. The null callback adds no waiter.
        Download(url, fileName, nullptr, cdnIndex + 1);
        return;
      }
      std::vector<CallBack<bool>> list = std::move(it->second.callbacks);
      // Erased before the callbacks run, so one that asks for the same path again starts a new
      // transfer instead of joining a finished one.
      Downloading().erase(it);
      HandleCompletedCallBack(&list, true);
      DownFinishWriteList(url);
    });
    // Set before the transfer starts, so a completion that ran during the call could clear it
    // without being overwritten.
    entry.running = true;
    std::shared_ptr<HTTPRequest> request =
        WebHelper::DownloadBinrary((*CDNAddress)[cdnIndex] + "/" + url, fileName, nullptr, completion, expect);
    // `entry` is not used after the call, since a completion may have erased it.
    auto it = Downloading().find(url);
    if (it != Downloading().end()) it->second.request = std::move(request);
    return;
  }
  // Reached when the bases are used up, or at once for an index outside the list.
  auto it = Downloading().find(url);
  std::vector<CallBack<bool>> list = std::move(it->second.callbacks);
  Downloading().erase(it);
  HandleCompletedCallBack(&list, false);
}

void WebDownloader::HandlerQueue() {
  const std::string root = platform::App::persistentDataPath() + "/GameRes/";
  // Counts down with an unsigned index: the test comes before the decrement takes effect in the
  // body, so an empty list runs no round.
  for (std::size_t i = MissList.size(); i-- > 0;) {
    std::string path = MissList[i];
    Download(path, root + path, nullptr, 0);
  }
  MissList.clear();
  MissList.shrink_to_fit();
}

void WebDownloader::HandleCompletedCallBack(std::vector<CallBack<bool>>* list, bool successfuly) {
  if (list == nullptr) return;
  for (const CallBack<bool>& cb : *list) {
    try {
      if (!cb.IsEmpty()) cb(successfuly);
    } catch (const std::exception& e) {
      Logger::LogWarning(e.what());
    } catch (...) {
      Logger::LogWarning("unknown exception in a download callback");
    }
  }
  list->clear();
}

void WebDownloader::DownFinishWriteList(const std::string& str) {
  auto it = Waiting.find(str);
  if (it == Waiting.end()) return;
  try {
    // If this throws, the journal line is not written either.
    ResourceManager::AddHotfixDownloadedFile(str);
    // The pump may hold the journal open at the same time: both write whole lines through it.
    const std::string journal = UpdateJournal::JournalPath(platform::App::persistentDataPath() + "/GameRes/");
    if (!UpdateJournal::AppendLine(journal, it->second)) {
      throw IOError("cannot write " + journal + ": " + std::strerror(errno));
    }
  } catch (const std::exception& e) {
    Logger::Log(e.what());
  }
  // Forgotten after a failure as well, so a later download of the path writes no line unless
  // Waiting is filled again.
  Waiting.erase(str);
}

std::size_t WebDownloader::DownloadingCount() { return Downloading().size(); }

void WebDownloader::Reset() {
  // The map is emptied before the aborts, so a completion they set off finds no entry and neither
  // retries nor answers.
  auto map = std::move(Downloading());
  Downloading().clear();
  for (auto& [path, entry] : map) {
    if (entry.request) entry.request->Abort();
  }
  CDNAddress.reset();
  MissList.clear();
  Waiting.clear();
  IgnoreDic.clear();
}

}  // namespace Core
