// A bundle read from a plain file (the hot-update folder). At most 128 such streams hold an open
// file at once: they sit in one pool, and a stream that needs its file while the pool is full
// closes the oldest idle one, which reopens its file on its next read and goes on at its position.
//
// Locks: the pool lock, then a stream's own lock, never the reverse. A read holds its stream's
// lock for the whole read; the pool lock is held only to check, evict or open a file. Eviction
// takes another stream's lock only with try_lock, so it never waits for a read in progress.
// When the process is out of file descriptors the open is retried every 10 ms for at most 5 s,
// with both locks released while waiting, and then raises.
//
// Thread-safety: every operation may be called from any thread; one stream is read by one thread
// at a time (bundle_stream.h). Clear and Dispose may run while other streams are read.
// Ownership: each stream owns its descriptor; the pool refers to live streams only (a stream
// leaves it on Dispose or destruction).
// Failure: a missing file raises Core::IOError "Could not find file '<path>'"; other open errors
// raise Core::IOError with the system's reason; a read after Dispose raises Core::IOError.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "resources/archive/bundle_stream.h"

namespace Core {

class BundleStreamFile final : public BundleStream {
 public:
  static constexpr int kPoolCapacity = 128;

  // Opens the file at once (evicting another stream when the pool is full).
  BundleStreamFile(std::string url, bool encrypted);
  ~BundleStreamFile() override;

  using BundleStream::Dispose;

  const std::string& url() const { return url_; }

  // Closes every pooled file and empties the pool; the streams stay usable and reopen their
  // files on their next read. Waits for reads in progress.
  static void Clear();

  // For tests and diagnostics: whether this stream holds an open file now, and how many
  // streams do.
  bool HoldsFile();
  static int PooledCount();

 protected:
  std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override;
  void Dispose(bool disposing) override;

 private:
  // Makes sure this stream has its file; returns holding this stream's lock.
  std::unique_lock<std::mutex> ReopenFileStream();
  // Under the pool lock and this stream's lock: closes the file and leaves the pool.
  void CloseLocked();

  const std::string url_;  // constant after construction

  std::mutex mu_;  // this stream's lock
  int fd_ = -1;    // guarded by mu_

  std::int64_t id_ = -1;  // guarded by the pool lock: index in the pool, -1 while holding no file
};

}  // namespace Core
