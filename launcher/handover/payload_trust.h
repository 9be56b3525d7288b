// The trust decision for downloaded game code, and the digest check at load time.
//
// Which code may run: the digests of the signed file list. TrustVerifiedList takes them from the
// list the updater verified this start; when it verified none (no list for this version, or no
// update), from the newest list an earlier start cached in the hot-update folder whose signature
// still verifies (the one that start's downloads were checked against). With neither, every
// payload file of the hot-update folder is refused.
//
// The check: a payload file (metadata image or game assembly bundle) that the resource manager
// would serve from the hot-update folder is read once, whole, and its bytes are handed on only
// when their MD5 equals the digest that list gave for its path. The caller loads exactly those
// bytes, so a file changed after the check is never what runs. Files served from the package
// are trusted (they came with the installed application) and read the same way.
//
// Failure: Read answers null with the reason in *why (no digest for the path, a missing or
// unreadable file, a file larger than kMaxPayloadBytes, a mismatch); it never throws.
// Thread-safety: SetExpectedDigests, ClearExpectedDigests and Read may be called from any thread
// (one lock guards the digests); Read and TrustVerifiedList read files and the resource
// manager's state, which belong to the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PayloadTrust {
 public:
  PayloadTrust() = delete;

  // Game code is a few MiB; a file claiming more is not read into memory.
  static constexpr std::int64_t kMaxPayloadBytes = 256ll << 20;

  // Path as it stands in the file list ("plugins/quillon-demo.bytes") -> 32 hex digits.
  static void SetExpectedDigests(std::map<std::string, std::string> md5ByPath);
  static void ClearExpectedDigests();

  // `verified`: path -> MD5 of the list the updater verified this start, or null when it
  // verified none; `folder`: the hot-update folder holding the cached lists.
  static void TrustVerifiedList(const std::map<std::string, std::string>* verified,
                                const std::string& folder);

  // `path` is the relative file path that the resource manager resolves. The raw file bytes
  // (scrambled bundles stay scrambled), or null.
  static std::shared_ptr<const std::vector<std::uint8_t>> Read(const std::string& path,
                                                               std::string* why = nullptr);
};
