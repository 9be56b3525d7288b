/*
 * Works out which files of a CDN list must be fetched, by comparing its lines with a map of lines
 * already known. That map is built from list lines by BuildListMap and then overlaid by
 * ApplyJournal, so it must be complete before CompareLists reads it. Voice lines ruled out by the
 * channel flags go to a text instead of the queue. Nothing here keeps state between calls; disk
 * checks come in as callbacks.
 */
#include "launcher/updater/list_compare.h"

#include <algorithm>
#include <unordered_set>

namespace updater {
namespace {

// Folds ASCII letters only; the length test keeps s[i] in range.
bool StartsWithNoCase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(s[i]) != lower(p[i])) return false;
  }
  return true;
}

}  // namespace

bool IsStrStartsWithAudio(std::string_view line, std::string_view word) {
  const std::string banks = "audio/soundbanks/" + std::string(word);
  const std::string voice = "audio/events/voice/" + std::string(word);
  return StartsWithNoCase(line, banks) || StartsWithNoCase(line, voice);
}

// "chinese" is skipped whatever the flags say, and "english" is kept only when none of the four
// flags is set.
bool IsSkippedVoice(std::string_view line, const ChannelFlags& c) {
  if (IsStrStartsWithAudio(line, "zhhantcn") && !c.dessa) return true;
  if (IsStrStartsWithAudio(line, "korean") && !c.selta) return true;
  if (IsStrStartsWithAudio(line, "japanese") && !c.fenmar) return true;
  if (IsStrStartsWithAudio(line, "arabic") && !c.harlune) return true;
  if (IsStrStartsWithAudio(line, "chinese")) return true;
  if (IsStrStartsWithAudio(line, "english") && (c.dessa || c.selta || c.fenmar || c.harlune)) return true;
  return false;
}

std::unordered_map<std::string, std::string> BuildListMap(const std::vector<std::string>& lines,
                                                          size_t* duplicates) {
  std::unordered_map<std::string, std::string> map;
  map.reserve(lines.size());
  size_t dups = 0;
  for (const auto& line : lines) {
    if (line.find('|') == std::string::npos) continue;
    auto [it, added] = map.try_emplace(std::string(ListKey(line)), line);
    if (!added) {
      // The last line of a key wins, matching the backward walk in CompareLists.
      it->second = line;
      ++dups;
    }
  }
  if (duplicates) *duplicates = dups;
  return map;
}

void ApplyJournal(std::unordered_map<std::string, std::string>& known, const std::vector<std::string>& journal,
                  const std::function<std::optional<std::int64_t>(const std::string&)>& localSize,
                  size_t* dropped) {
  size_t left = 0;
  for (const auto& line : journal) {
    if (line.find('|') == std::string::npos) continue;
    std::string why;
    const auto info = ParseListLine(line, &why);
    const auto size = info ? localSize(info->Path) : std::nullopt;
    // A journal line counts only while the file on disk still has its listed size; otherwise the
    // line already in known, if any, stays in force.
    if (!size || *size != info->Size) {
      ++left;
      continue;
    }
    known[info->Path] = line;
  }
  if (dropped) *dropped = left;
}

CompareResult CompareLists(const std::unordered_map<std::string, std::string>& known,
                           const std::vector<std::string>& cdnLines,
                           const std::vector<std::string>& cdnBases, const ChannelFlags& channel,
                           const std::function<bool(const std::string&)>& isMissing) {
  CompareResult r;
  for (size_t i = 0; i < cdnBases.size(); ++i) {
    if (i) r.voiceText.push_back('|');
    r.voiceText += cdnBases[i];
  }
  r.voiceText.push_back('\n');
  r.queue.reserve(cdnLines.size() / 2);

  std::unordered_set<std::string_view> seen;
  seen.reserve(cdnLines.size());
  // Walking backwards makes the last of duplicate lines win, and fills voiceText in reverse list
  // order.
  for (auto it = cdnLines.rbegin(); it != cdnLines.rend(); ++it) {
    const std::string& line = *it;
    if (line.find('|') != std::string::npos) {
      std::string why;
      auto info = ParseListLine(line, &why);
      if (!info) {
        // One malformed line discards everything gathered so far, so no partial queue gets out.
        r = CompareResult{};
        r.ok = false;
        r.error = why;
        return r;
      }
      if (!seen.insert(ListKey(line)).second) continue;  // an earlier line of the same key
      // Recorded before the skips below, so digests also cover voice files left out and files
      // already current.
      r.digests[info->Path] = info->MD5;
      if (IsSkippedVoice(line, channel)) {
        r.voiceText += line;
        r.voiceText.push_back('\n');
        continue;
      }
      const auto k = known.find(info->Path);
      // The whole line is compared, so any change in it queues the file again.
      if (k != known.end() && k->second == line) {
        if (!isMissing(info->Path)) continue;
        // An unchanged but missing file is put in waiting, outside totalBytes; with aab set it
        // falls through to the queue.
        if (!channel.aab) {
          r.waiting[info->Path] = line;
          continue;
        }
      }
      r.totalBytes += info->Size;
      r.queue.push_back(std::move(*info));
    } else if (IsSkippedVoice(line, channel)) {
      r.voiceText += line;
      r.voiceText.push_back('\n');
    }
  }
  // Smallest first: sizes 30, 10, 20 become 10, 20, 30.
  std::stable_sort(r.queue.begin(), r.queue.end(),
                   [](const FileAssetInfo& a, const FileAssetInfo& b) { return a.Size < b.Size; });
  return r;
}

}  // namespace updater
