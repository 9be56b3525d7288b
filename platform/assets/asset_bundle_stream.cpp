/*
 * Implements the checked front of the stream interface and two read-only sources, one over shared
 * memory and one over a file descriptor. Reads enter through Read or ReadFully, which validate the
 * range and hand a raw pointer to the subclass's ReadCore; that takes at most what is left before
 * length_ and advances position_. Disposal passes once through Stream::Dispose to the subclass,
 * which empties its handle, and ReadCore takes an empty handle to mean disposed.
 */
#include "platform/assets/asset_bundle_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace platform {

namespace {

void CheckRange(std::size_t size, std::int32_t offset, std::int32_t count) {
  // The signs are tested first, because a negative value cast to unsigned would become huge. The
  // sum is made in 64 bits, where two 32-bit values cannot overflow.
  if (offset < 0 || count < 0 ||
      static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) > size) {
    throw std::out_of_range("Stream: offset or count outside the buffer");
  }
}

std::int64_t SeekFrom(std::int64_t position, std::int64_t length, std::int64_t offset,
                      SeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case SeekOrigin::Begin: base = 0; break;
    case SeekOrigin::Current: base = position; break;
    case SeekOrigin::End: base = length; break;
    default: throw std::invalid_argument("Stream: bad seek origin");
  }
  std::int64_t result = 0;
  // Only overflow is refused; results before 0 or past the end are kept. With length 100, End and
  // -10 give 90, and Current and +20 then give 110, where a read answers 0.
  if (__builtin_add_overflow(base, offset, &result)) {
    throw std::out_of_range("Stream: seek overflows");
  }
  return result;
}

[[noreturn]] void ReadOnly() { throw std::runtime_error("Stream is read-only"); }

}  // namespace

std::int32_t Stream::Read(std::span<std::uint8_t> buffer, std::int32_t offset,
                          std::int32_t count) {
  CheckRange(buffer.size(), offset, count);
  if (count == 0) return 0;
  const std::int32_t n = ReadCore(buffer.data() + offset, count);
  // Guards against a faulty subclass: a count above the request would push the total in ReadFully
  // past the buffer range.
  if (n < 0 || n > count) throw std::runtime_error("Stream: read answered a bad count");
  return n;
}

std::int32_t Stream::ReadFully(std::span<std::uint8_t> buffer, std::int32_t offset,
                               std::int32_t count) {
  // Checks the whole range up front. A negative count would otherwise skip the loop and answer 0
  // instead of raising.
  CheckRange(buffer.size(), offset, count);
  std::int32_t total = 0;
  while (total < count) {
    const std::int32_t n = Read(buffer, offset + total, count - total);
    if (n == 0) break;
    total += n;
  }
  return total;
}

void Stream::Dispose() {
  // The exchange lets exactly one caller through, even when two threads dispose at once. The flag
  // is set before the resources are released.
  if (disposed_.exchange(true, std::memory_order_acq_rel)) return;
  Dispose(true);
}

// ---------------------------------------------------------------------------------------------

void ReadOnlyStream::Flush() { ReadOnly(); }
void ReadOnlyStream::SetLength(std::int64_t) { ReadOnly(); }
void ReadOnlyStream::Write(std::span<const std::uint8_t>, std::int32_t, std::int32_t) {
  ReadOnly();
}

std::int64_t ReadOnlyStream::Seek(std::int64_t offset, SeekOrigin origin) {
  // SeekFrom raises before the assignment, so a failed seek leaves the position unchanged.
  position_ = SeekFrom(position_, length_, offset, origin);
  return position_;
}

// ---------------------------------------------------------------------------------------------

MemoryReadStream::MemoryReadStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : bytes_(bytes ? std::move(bytes) : std::make_shared<const std::vector<std::uint8_t>>()) {
  // A null argument was replaced by an empty vector, so bytes_ is null only after Dispose.
  length_ = static_cast<std::int64_t>(bytes_->size());
}

MemoryReadStream::MemoryReadStream(std::vector<std::uint8_t> bytes)
    : MemoryReadStream(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

std::int32_t MemoryReadStream::ReadCore(std::uint8_t* dst, std::int32_t count) {
  if (!bytes_) throw std::runtime_error("Stream is disposed");
  if (position_ < 0 || position_ >= length_) return 0;
  const std::int64_t n = std::min<std::int64_t>(count, length_ - position_);
  std::memcpy(dst, bytes_->data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return static_cast<std::int32_t>(n);
}

void MemoryReadStream::Dispose(bool) { bytes_.reset(); }

// ---------------------------------------------------------------------------------------------

FileReadStream::FileReadStream(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("File Not found:" + path);
  struct stat st {};
  // Opening a directory read-only can succeed, hence the regular-file test. The descriptor is
  // closed by hand because the destructor does not run when a constructor throws.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("File Not found:" + path);
  }
  // The length is fixed here; bytes appended to the file later are not read.
  length_ = static_cast<std::int64_t>(st.st_size);
}

FileReadStream::~FileReadStream() {
  // Covers a stream destroyed without Dispose. After Dispose fd_ is -1, so the descriptor is not
  // closed twice.
  if (fd_ >= 0) ::close(fd_);
}

std::int32_t FileReadStream::ReadCore(std::uint8_t* dst, std::int32_t count) {
  if (fd_ < 0) throw std::runtime_error("Stream is disposed");
  if (position_ < 0 || position_ >= length_) return 0;
  const std::int64_t want = std::min<std::int64_t>(count, length_ - position_);
  for (;;) {
    // pread takes the position explicitly, so position_ is the only cursor and seeking needs no
    // system call.
    const ssize_t n = ::pread(fd_, dst, static_cast<std::size_t>(want), position_);
    if (n < 0) {
      // A signal interrupted the call before any data arrived; position_ has not moved, so the
      // same read is repeated.
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("read failed: ") + std::strerror(errno));
    }
    // If the file has shrunk since it was opened, n may be 0, which callers see as the end.
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
}

void FileReadStream::Dispose(bool) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace platform
