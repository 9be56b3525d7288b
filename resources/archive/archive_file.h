// One package archive opened read-only and shared by its index and every entry stream over it.
//
// Reads are positioned (no shared file position), so entry streams on several loader threads read
// one archive at once. Close() waits for the reads in progress, after which every read raises
// Core::IOError "Cannot access a closed file." instead of touching a released descriptor: a stream
// that outlives BundleSystem::Dispose fails cleanly.
//
// Thread-safety: every operation may be called from any thread (the descriptor is guarded by a
// reader-writer lock; reads share it, Close takes it exclusively).
// Ownership: shared (std::shared_ptr); the descriptor is closed by Close() or the destructor.
// Failure: Open raises Core::IOError with the system's reason; reads raise Core::IOError.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

namespace Core {

class ArchiveFile {
 public:
  // True when a file (not a folder) exists at `path`.
  static bool Exists(const std::string& path);
  // Opens `path` for reading (others may read too).
  static std::shared_ptr<ArchiveFile> Open(const std::string& path);

  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  const std::string& path() const { return path_; }
  bool CanRead() const { return canRead_; }
  bool CanSeek() const { return canSeek_; }
  // The file's length when it was opened (package archives do not change while open).
  std::int64_t Length() const { return length_; }

  // Reads up to `count` bytes at `position` into dst; 0 at or past the end. A negative position
  // or count raises Core::ArgumentError.
  std::int32_t ReadAt(std::int64_t position, std::uint8_t* dst, std::int32_t count) const;

  // Releases the descriptor once no read is in progress. Idempotent.
  void Close();
  bool IsClosed() const;

 private:
  ArchiveFile(std::string path, int fd, std::int64_t length, bool canRead, bool canSeek);

  // Constant after construction.
  const std::string path_;
  const std::int64_t length_;
  const bool canRead_;
  const bool canSeek_;

  mutable std::shared_mutex mu_;
  int fd_;  // guarded by mu_; -1 once closed
};

}  // namespace Core
