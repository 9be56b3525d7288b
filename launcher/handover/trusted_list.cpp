// PayloadTrust::TrustVerifiedList: which signed list names the game code allowed to run.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/logger.h"
#include "launcher/handover/payload_trust.h"
#include "launcher/updater/file_list.h"
#include "launcher/updater/cached_list.h"

namespace {

// The CDN lists cached in the hot-update folder by earlier starts ("list.settings." + 32 hex
// digits), newest first.
std::vector<std::string> CachedListsNewestFirst(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string prefix = "list.settings.";
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 32 || name.rfind(prefix, 0) != 0) continue;
    if (!std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; }))
      continue;
    std::error_code tec;
    if (!it->is_regular_file(tec)) continue;
    found.emplace_back(it->last_write_time(tec), it->path().string());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// The digests of a cached list whose signature verifies, or nothing.
std::optional<std::map<std::string, std::string>> ReadCachedList(const std::string& cache) {
  std::string list;
  if (updater::ReadCachedList(cache, &list) != updater::CachedListState::Verified) return std::nullopt;
  std::map<std::string, std::string> digests;
  for (const std::string& line : updater::SplitListText(list)) {
    std::string error;
    if (auto info = updater::ParseListLine(line, &error)) digests[info->Path] = info->MD5;
  }
  return digests;
}

}  // namespace

void PayloadTrust::TrustVerifiedList(const std::map<std::string, std::string>* verified,
                                     const std::string& folder) {
  if (verified != nullptr) {
    SetExpectedDigests(*verified);
    return;
  }
  // No list this start: the folder may have changed since an earlier start cached one, so its
  // signature is checked again before it counts.
  if (!folder.empty()) {
    for (const std::string& cache : CachedListsNewestFirst(folder)) {
      if (auto digests = ReadCachedList(cache)) {
        SetExpectedDigests(std::move(*digests));
        return;
      }
    }
  }
  ClearExpectedDigests();
  Core::Logger::LogWarning("LauncherLoader: no verified file list; downloaded game code is refused");
}
