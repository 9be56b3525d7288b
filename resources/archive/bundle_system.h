// The index of the package archives, and the entry point that opens bundle streams.
//
// On Android the streaming assets live inside the installed package and, depending on how the
// app was distributed, inside the two split packages beside it or the main and patch expansion
// files. Initialize opens those archives (the Base, Main and Patch slots) and indexes, per
// archive, every stored entry under "assets/" (not "assets/bin/", no folders) by its name without
// "assets/". Open serves a path under the streaming-assets root as a window over the archive
// entry, any other path as a pooled plain file (bundle_stream_file.h). On other platforms there
// are no package archives: a path under the root that no index holds is served from the file
// system, where the root is a plain folder.
//
// Thread-safety: Initialize, Dispose, AppendZipArchive, TryGetZipEntry, Open, Exists and the hook
// belong to the main thread and take no lock (the indexes are read-only between Initialize and
// Dispose). The streams that Open hands out are read on the engine's loader threads.
// Ownership: BundleSystem owns the archive files and shares each with the entry streams over it;
// Dispose closes them, after which a surviving entry stream's reads raise Core::IOError. Open
// hands the caller (the engine) a stream it owns.
// Failure: see each operation. A malformed archive raises out of Initialize and is left out of
// the lookups with its file closed; the next Initialize tries it again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/callback.h"
#include "platform/assets/asset_bundle_stream.h"
#include "resources/archive/archive_file.h"

namespace Core {

class BundleSystem {
 public:
  BundleSystem() = delete;

  struct ZipEntry {
    std::int64_t size = 0;    // the entry's length
    std::int64_t offset = 0;  // absolute position of its first data byte in the archive file
  };

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  // Keys compare ordinally (case-sensitive).
  using ZipIndex = std::unordered_map<std::string, ZipEntry, KeyHash, std::equal_to<>>;

  // Called with every path handed to Open. Initially empty.
  static CallBack<std::string> OnBundleOpenHook;

  // Opens and indexes the installed package (its path from the current activity through the Java
  // bridge), then the main and patch archives found from the streaming-assets root. Slots already
  // filled are left as they are; missing files leave theirs empty without a word. Raises the
  // bridge's JavaException or an archive's error (Core::IOError "CDCorrupt" with the cause nested,
  // "CentralDirectoryInvalid" with the end-of-stream error nested, "Number of entries does not
  // match", "Local file header corrupt", the zip64 value errors, Core::ArgumentError "!fs.CanRead"
  // or "!fs.CanSeek", Core::DuplicateKey for a key given twice in one archive).
  static void Initialize();

  // Opens the archive at `url` into one slot and indexes it: true when filled, false with both
  // reset when no file exists there. On an error both are reset (the file closed) and it raises.
  static bool AppendZipArchive(const std::string& url, std::shared_ptr<ArchiveFile>& file,
                               std::optional<ZipIndex>& index);

  // Looks an absolute path up: it must begin with the streaming-assets root (ignoring ASCII case)
  // followed by '/'; the rest is the key. Patch, then Main, then Base answer.
  static bool TryGetZipEntry(std::string_view url, ZipEntry& entry,
                             std::shared_ptr<ArchiveFile>& file);

  // Closes every pooled plain file, forgets the indexes and closes the archives.
  static void Dispose();

  // The stream for a path (see the file comment). Raises Core::IOError "File Not found:" + url
  // for a path under the root that no archive holds (Android), or the plain file's open error.
  static std::unique_ptr<platform::Stream> Open(const std::string& url, bool encrypted);

  // True when TryGetZipEntry finds the path or a plain file exists at it.
  static bool Exists(const std::string& url);

 private:
  // Guarded by nothing: main thread only.
  static std::shared_ptr<ArchiveFile> BaseZIPFile;
  static std::shared_ptr<ArchiveFile> MainZIPFile;
  static std::shared_ptr<ArchiveFile> PatchZIPFile;
  static std::optional<ZipIndex> BaseZIPFiles;
  static std::optional<ZipIndex> MainZIPFiles;
  static std::optional<ZipIndex> PatchZIPFiles;
};

}  // namespace Core
