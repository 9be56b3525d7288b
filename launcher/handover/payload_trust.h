// The digest check of downloaded game code at load time.
//
// A payload file (metadata image or game assembly bundle) that the resource manager would serve
// from the hot-update folder runs only when its MD5 equals the digest that the signed file list
// gave for its path; the folder can have changed since the download, so the file is hashed again
// right before it is loaded. Files served from the package are trusted (they came with the
// installed application). The updater fills the expected digests from the list it verified
// (SetExpectedDigests); with none set, every payload file of the hot-update folder is refused.
//
// Failure: Verify answers false with the reason in *why (no digest for the path, an unreadable
// file, a mismatch); it never throws.
// Thread-safety: SetExpectedDigests and Verify may be called from any thread (one lock); Verify
// reads files and the resource manager's state, which belong to the main thread.
#pragma once

#include <map>
#include <string>

class PayloadTrust {
 public:
  PayloadTrust() = delete;

  // Path as it stands in the file list ("plugins/quillon-demo.bytes") -> 32 hex digits.
  static void SetExpectedDigests(std::map<std::string, std::string> md5ByPath);
  static void ClearExpectedDigests();

  // `path` is the relative file path that the resource manager resolves.
  static bool Verify(const std::string& path, std::string* why = nullptr);
};
