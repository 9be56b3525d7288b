// FileMd5: the MD5 of a file that grows at its end while it downloads, computed on the thread
// pool so hashing never holds up the thread that receives the bytes.
//
// Start(fd) hashes the file from byte 0 through a duplicate of `fd` (the caller keeps and
// closes its own). HashUpTo(n) says the file now holds n bytes; the bytes past those hashed are
// read back (from the page cache, in order, one drain at a time) once a batch of kBatch bytes is
// waiting, or at once when the caller says the file is whole, and the rest when WhenDone asks for
// the digest (a small rest on the asking thread).
//
// Ownership: held by std::shared_ptr; a running drain holds it too, so the object and its
// descriptor live until the last drain ends.
// Thread-safety: every operation from any thread.
// Failure: Start raises Core::IOError when MD5 or a descriptor is unavailable; a read that fails
// later turns the answer of WhenDone into a text that is no digest ("md5 read failed: ..."),
// which matches no expected MD5.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct evp_md_ctx_st;

namespace Core {

class FileMd5 : public std::enable_shared_from_this<FileMd5> {
 public:
  static constexpr std::int64_t kBatch = 1 << 20;
  // A rest of at most this many bytes is hashed by WhenDone's caller.
  static constexpr std::int64_t kHashHere = 256 << 10;

  static std::shared_ptr<FileMd5> Start(int fd);
  ~FileMd5();
  FileMd5(const FileMd5&) = delete;
  FileMd5& operator=(const FileMd5&) = delete;

  // `whole`: no more bytes will come, so the rest is hashed now, however small, and the digest
  // is ready (or nearly) by the time WhenDone asks for it.
  void HashUpTo(std::int64_t length, bool whole = false);
  // Once every byte given to HashUpTo is hashed: done(lower-case hex digest, or the failure's
  // text), once. On the calling thread, before WhenDone returns, when at most kHashHere bytes are
  // left and no drain runs (they are hashed there), or when all are hashed; otherwise on the
  // thread pool.
  void WhenDone(std::function<void(const std::string&)> done);

  // The lower-case hex MD5 of `n` bytes at `data`.
  static std::string Of(const void* data, std::size_t n);

 private:
  explicit FileMd5(int fd);
  void StartDrainLocked();  // mu_ held
  void Drain();
  std::string FinalLocked();  // mu_ held; once

  std::mutex mu_;
  int fd_ = -1;                       // constant after construction
  evp_md_ctx_st* ctx_ = nullptr;      // used by the one running drain, or under mu_ when none runs
  std::unique_ptr<std::uint8_t[]> buf_;  // the running drain's
  std::size_t bufSize_ = 0;              // the running drain's
  std::int64_t target_ = 0;           // guarded by mu_: bytes the file holds
  std::int64_t hashed_ = 0;           // guarded by mu_
  bool draining_ = false;             // guarded by mu_
  std::string error_;                 // guarded by mu_
  std::function<void(const std::string&)> done_;  // guarded by mu_
};

}  // namespace Core
