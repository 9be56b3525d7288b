// The three-way comparison of the CDN list with the built-in list and the journal of downloaded
// files, and the voice-pack filter.
//
// A line is current when the built-in list, overridden line by line by the journal, holds the
// very same line for its key. Current files that are missing locally wait for download on demand
// (or, in AAB builds, are queued). Every other CDN line is queued. Voice packs of languages this
// channel does not ship are left out and listed in the voice text instead.
//
// Every CDN line with a '|' must be a well-formed list line (see file_list.h); one bad line makes
// the whole list bad, so a corrupt list never becomes a partial update. A key given twice in the
// CDN list is queued once (the last line in the file wins); a key given twice in the built-in
// list keeps its last line.
//
// Thread-safety: pure functions and plain values; `isMissing` is called on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher/updater/file_list.h"

namespace updater {

struct ChannelFlags {
  bool dessa = false;
  bool selta = false;
  bool fenmar = false;
  bool harlune = false;
  bool aab = false;
};

// The line starts with "audio/soundbanks/" + word or "audio/events/voice/" + word, ignoring case.
bool IsStrStartsWithAudio(std::string_view line, std::string_view word);

// True when the line is a voice pack this channel leaves out.
bool IsSkippedVoice(std::string_view line, const ChannelFlags& channel);

// Key -> line of every line with a '|'; later lines replace earlier ones. *duplicates counts the
// replaced keys (may be null).
std::unordered_map<std::string, std::string> BuildListMap(const std::vector<std::string>& lines,
                                                          size_t* duplicates);

// Applies the journal's lines over `known` (the built-in list by key). A line counts only when its
// file is there with the size the line gives: `localSize(path)` answers the size of the file in
// the hot-update folder, or nullopt when there is none. A record of a file deleted or cut short
// since is left out, so the file is not current and is fetched again. Lines that do not parse
// are left out too; *dropped counts every line left out (may be null).
void ApplyJournal(std::unordered_map<std::string, std::string>& known, const std::vector<std::string>& journal,
                  const std::function<std::optional<std::int64_t>(const std::string&)>& localSize,
                  size_t* dropped);

struct CompareResult {
  bool ok = true;
  std::string error;                       // the first bad line, when !ok
  std::vector<FileAssetInfo> queue;        // sorted by Size ascending
  std::int64_t totalBytes = 0;
  std::unordered_map<std::string, std::string> waiting;  // key -> line, for download on demand
  std::string voiceText;                   // the content of "VoicePackage.settings"
  std::map<std::string, std::string> digests;  // path -> MD5 of every entry of the list
};

// `known`: the built-in list by key, with the journal's lines already applied over it.
// `isMissing(key)`: the current file is neither built in nor downloaded.
CompareResult CompareLists(const std::unordered_map<std::string, std::string>& known,
                           const std::vector<std::string>& cdnLines,
                           const std::vector<std::string>& cdnBases, const ChannelFlags& channel,
                           const std::function<bool(const std::string&)>& isMissing);

}  // namespace updater
