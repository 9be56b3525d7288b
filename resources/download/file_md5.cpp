/*
 * Computes MD5 digests, either of a block in memory or of a file that is still growing. For a
 * file, the writer raises target_, and a drain reads and hashes from hashed_ up to it, on the
 * thread pool or on the thread that asks for the digest. The draining_ flag admits one drain at a
 * time, which is what lets it use the MD5 context and buffer without holding mu_. The digest is
 * finalised once hashed_ has caught up with target_, or replaced by an error text.
 */
#include "resources/download/file_md5.h"

#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/errors.h"
#include "platform/net/net_service.h"

namespace Core {
namespace {

std::string Hex(const unsigned char* digest, unsigned int len) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

EVP_MD_CTX* NewMd5() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
    // EVP_MD_CTX_free accepts null, so this covers both a failed allocation and a failed init.
    EVP_MD_CTX_free(ctx);
    throw IOError("MD5 unavailable");
  }
  return ctx;
}

}  // namespace

std::string FileMd5::Of(const void* data, std::size_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data, n, digest, &len, EVP_md5(), nullptr) != 1) throw IOError("MD5 unavailable");
  return Hex(digest, len);
}

std::shared_ptr<FileMd5> FileMd5::Start(int fd) {
  const int copy = ::dup(fd);
  if (copy < 0) throw IOError(std::string("md5: no descriptor: ") + std::strerror(errno));
  return std::shared_ptr<FileMd5>(new FileMd5(copy));
}

FileMd5::FileMd5(int fd) : fd_(fd) {
  try {
    ctx_ = NewMd5();
  } catch (...) {
    ::close(fd_);
    // The destructor does not run when a constructor throws, so the duplicate descriptor is closed
    // here.
    throw;
  }
}

FileMd5::~FileMd5() {
  EVP_MD_CTX_free(ctx_);
  ::close(fd_);
}

void FileMd5::HashUpTo(std::int64_t length, bool whole) {
  std::lock_guard<std::mutex> lock(mu_);
  // A smaller length than one already given leaves the target where it is.
  target_ = std::max(target_, length);
  // With nothing hashed yet, 1,000,000 bytes wait for more, while 1,048,576 bytes (kBatch) start a
  // drain; with `whole` a single waiting byte is enough.
  if (!draining_ && (target_ - hashed_ >= kBatch || (whole && target_ > hashed_))) StartDrainLocked();
}

void FileMd5::WhenDone(std::function<void(const std::string&)> done) {
  std::string digest;
  bool hashHere = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // After a failed read hashed_ stays below target_, so this branch is taken, and the drain
    // finds error_ and answers with it.
    if (draining_ || hashed_ < target_) {
      done_ = std::move(done);
      if (draining_) return;
      if (target_ - hashed_ > kHashHere) {
        StartDrainLocked();
        return;
      }
      // A small remainder (a whole small file, or the tail of a large one) costs less to hash
      // here than a trip to the thread pool and back.
      draining_ = true;
      hashHere = true;
    } else {
      digest = FinalLocked();
    }
  }
  if (hashHere) {
    // Called with mu_ released, because Drain() locks it itself.
    Drain();
    return;
  }
  done(digest);
}

void FileMd5::StartDrainLocked() {
  draining_ = true;
  platform::NetService::Post([self = shared_from_this()]() { self->Drain(); });
}

void FileMd5::Drain() {
  std::function<void(const std::string&)> done;
  std::string digest;
  for (;;) {
    std::int64_t from = 0;
    std::int64_t to = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (hashed_ >= target_ || !error_.empty()) {
        // Cleared under the same lock as the test above, so a length set by HashUpTo is either
        // seen by this drain or finds no drain running.
        draining_ = false;
        if (done_) {
          done = std::move(done_);
          done_ = nullptr;
          digest = FinalLocked();
        }
        break;
      }
      from = hashed_;
      to = target_;
    }
    std::string failed;
    while (from < to && failed.empty()) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(to - from, kBatch));
      // Sizes are rounded up to 64 KiB steps: 70,000 wanted bytes give a buffer of 131,072.
      if (bufSize_ < want) {
        // As large as the bytes waiting (a small file needs no 1 MiB block); not zero-filled.
        bufSize_ = std::min<std::size_t>(static_cast<std::size_t>(kBatch), (want + 0xFFFF) & ~std::size_t{0xFFFF});
        buf_.reset(new std::uint8_t[bufSize_]);
      }
      // A duplicated descriptor shares its file offset with the original, so pread() is used to
      // leave the writer's position alone.
      const ssize_t r = ::pread(fd_, buf_.get(), want, from);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        failed = std::string("md5 read failed: ") + (r == 0 ? "the file is shorter" : std::strerror(errno));
      } else if (EVP_DigestUpdate(ctx_, buf_.get(), static_cast<std::size_t>(r)) != 1) {
        failed = "md5 update failed";
      } else {
        from += r;
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Published after each range; the loop then looks again, since target_ may have grown
    // meanwhile.
    hashed_ = from;
    if (!failed.empty()) error_ = failed;
  }
  // Runs without mu_, so the callback may use this object.
  if (done) done(digest);
}

std::string FileMd5::FinalLocked() {
  if (!error_.empty()) return error_;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_, digest, &len) != 1) return "md5 final failed";
  return Hex(digest, len);
}

}  // namespace Core
