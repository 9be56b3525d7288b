/*
 * Wraps a read-only POSIX descriptor that many threads read by explicit offset. Open records
 * length and seekability once; ReadAt holds the lock shared for the whole system call, and Close
 * takes it exclusively, so a descriptor is never closed under a running read.
 */
#include "resources/archive/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/errors.h"

namespace Core {

// Links are followed, and anything but a folder counts, even a pipe.
bool ArchiveFile::Exists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::shared_ptr<ArchiveFile> ArchiveFile::Open(const std::string& path) {
  // Non-blocking so that a FIFO does not hang the open; it is then refused as not seekable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    throw IOError("Could not open file '" + path + "': " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    throw IOError("Could not open file '" + path + "': " + std::strerror(err));
  }
  // Only a regular file has a meaningful size; anything else gets length 0 and reports that it
  // cannot seek.
  const bool regular = S_ISREG(st.st_mode);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::shared_ptr<ArchiveFile>(new ArchiveFile(
      path, fd, regular ? static_cast<std::int64_t>(st.st_size) : 0, true, regular));
}

ArchiveFile::ArchiveFile(std::string path, int fd, std::int64_t length, bool canRead,
                         bool canSeek)
    : path_(std::move(path)), length_(length), canRead_(canRead), canSeek_(canSeek), fd_(fd) {}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::int32_t ArchiveFile::ReadAt(std::int64_t position, std::uint8_t* dst,
                                 std::int32_t count) const {
  if (position < 0 || count < 0) throw ArgumentError("ReadAt: negative position or count");
  std::shared_lock<std::shared_mutex> lock(mu_);
  if (fd_ < 0) throw IOError("Cannot access a closed file.");
  // Tested after the closed check, so an empty read on a closed file still throws.
  if (count == 0) return 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, dst, static_cast<std::size_t>(count), position);
    // May be fewer bytes than asked for; callers must loop.
    if (n >= 0) return static_cast<std::int32_t>(n);
    if (errno == EINTR) continue;
    const int err = errno;
    throw IOError("Read failed on '" + path_ + "': " + std::strerror(err));
  }
}

void ArchiveFile::Close() {
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (fd_ >= 0) {
    ::close(fd_);
    // Marks it closed, so neither a second Close nor the destructor closes a number the system may
    // have reused.
    fd_ = -1;
  }
}

bool ArchiveFile::IsClosed() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return fd_ < 0;
}

}  // namespace Core
