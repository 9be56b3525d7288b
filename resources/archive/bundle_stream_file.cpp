#include "resources/archive/bundle_stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/errors.h"
#include "foundation/ring_array.h"

namespace Core {

namespace {

using Pool = RingArray<BundleStreamFile*>;

// The pool and its lock live as long as the process: streams may be destroyed at exit.
std::mutex& PoolMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}

Pool& ThePool() {
  static auto* ring = new Pool(BundleStreamFile::kPoolCapacity);
  return *ring;
}

// Streams holding a file; guarded by PoolMutex().
int pooledCount = 0;

constexpr auto kOutOfDescriptorsRetry = std::chrono::milliseconds(10);
constexpr auto kOutOfDescriptorsLimit = std::chrono::seconds(5);
constexpr auto kAllBusyWait = std::chrono::milliseconds(1);

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

BundleStreamFile::BundleStreamFile(std::string url, bool encrypted)
    : BundleStream(0, encrypted), url_(std::move(url)) {
  ReopenFileStream();  // the returned lock is released at once
}

BundleStreamFile::~BundleStreamFile() {
  // The pool refers to this object: it must leave the pool before it goes.
  platform::Stream::Dispose();
}

std::unique_lock<std::mutex> BundleStreamFile::ReopenFileStream() {
  const auto deadline = std::chrono::steady_clock::now() + kOutOfDescriptorsLimit;
  for (;;) {
    std::unique_lock<std::mutex> pool(PoolMutex());
    std::unique_lock<std::mutex> own(mu_);
    if (IsDisposed()) throw IOError("Cannot access a closed file.");
    if (fd_ >= 0) return own;

    // Make room: close the oldest stream that is not being read.
    Pool& ring = ThePool();
    int counter = kPoolCapacity;
    while (ring.IsFullCapacity()) {
      BundleStreamFile* other = nullptr;
      if (!ring.TryGetValue(other)) break;  // only withdrawn slots were left
      if (other != this && other->mu_.try_lock()) {
        CloseFd(other->fd_);
        --pooledCount;
        other->id_ = -1;
        other->mu_.unlock();
        break;
      }
      other->id_ = ring.TryPutValue(other);
      if (--counter < 0) {
        // Every pooled stream is being read: wait for one to finish.
        std::this_thread::yield();
        std::this_thread::sleep_for(kAllBusyWait);
        counter = kPoolCapacity;
      }
    }

    const int fd = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IOError("Could not find file '" + url_ + "'");
      }
      fd_ = fd;
      id_ = ring.TryPutValue(this);
      ++pooledCount;
      length_.store(static_cast<std::int64_t>(st.st_size), std::memory_order_release);
      return own;
    }
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) throw IOError("Could not find file '" + url_ + "'");
    if ((err == EMFILE || err == ENFILE) && std::chrono::steady_clock::now() < deadline) {
      // Out of descriptors: wait with both locks released, so that other streams can close.
      own.unlock();
      pool.unlock();
      std::this_thread::sleep_for(kOutOfDescriptorsRetry);
      continue;
    }
    throw IOError("Could not open file '" + url_ + "': " + std::strerror(err));
  }
}

std::int32_t BundleStreamFile::ReadCore(std::uint8_t* dst, std::int32_t count) {
  if (Length() - Position() <= 0) return 0;
  std::unique_lock<std::mutex> own = ReopenFileStream();
  const std::int64_t p = Position();
  for (;;) {
    const ssize_t n = ::pread(fd_, dst, static_cast<std::size_t>(count), p);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw IOError("Read failed on '" + url_ + "': " + std::strerror(err));
    }
    const auto got = static_cast<std::int32_t>(n);
    Descramble(dst, p, got);
    position_.store(p + got, std::memory_order_release);
    return got;
  }
}

void BundleStreamFile::Dispose(bool) {
  std::lock_guard<std::mutex> pool(PoolMutex());
  std::lock_guard<std::mutex> own(mu_);
  if (id_ >= 0) {
    ThePool().TrySetValue(id_, nullptr);
    --pooledCount;
  }
  id_ = -1;
  CloseFd(fd_);
}

void BundleStreamFile::Clear() {
  std::lock_guard<std::mutex> pool(PoolMutex());
  Pool& ring = ThePool();
  BundleStreamFile* s = nullptr;
  while (ring.TryGetValue(s)) {
    std::lock_guard<std::mutex> own(s->mu_);  // waits for a read in progress
    CloseFd(s->fd_);
    s->id_ = -1;
    --pooledCount;
    s = nullptr;
  }
  ring.Clear();
}

bool BundleStreamFile::HoldsFile() {
  std::lock_guard<std::mutex> pool(PoolMutex());
  return id_ >= 0;
}

int BundleStreamFile::PooledCount() {
  std::lock_guard<std::mutex> pool(PoolMutex());
  return pooledCount;
}

}  // namespace Core
