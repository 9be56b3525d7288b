// The CDN list cached in the hot-update folder by the start that fetched it: the list with a UTF-8
// byte-order mark in front of the signed bytes, and its detached signature beside it (path +
// ".sig"). The updater reads it back instead of fetching the list again, and the hand-over falls
// back to it when no list was verified this start; both read, strip and verify it here.
//
// The folder is writable by more than this component, so a cached list counts only when its
// signature verifies again at the time it is read.
// Failure: answered by the return value; nothing throws.
// Thread-safety: pure functions over the file system; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace updater {

enum class CachedListState {
  Missing,     // no list file (or it cannot be read)
  Unverified,  // the list is there, but its signature is missing or does not verify
  Verified,    // the list verifies; *list holds the signed bytes
};

// Reads the cached list at `path`; *list is set only when the answer is Verified.
CachedListState ReadCachedList(const std::string& path, std::string* list);

// Stores a verified list and its signature (each written atomically); false when either write
// fails.
bool WriteCachedList(const std::string& path, std::string_view list, std::string_view signature);

}  // namespace updater
