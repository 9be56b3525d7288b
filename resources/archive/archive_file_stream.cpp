/*
 * Serves sequential and seeking reads of an archive through two cached blocks, so small reads
 * rarely reach the file. ReadCore splits a request at block borders and Fetch supplies each block.
 * Position and cache are unguarded members, so one stream must not be used by two threads at once.
 */
#include "resources/archive/archive_file_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/errors.h"

namespace Core {

namespace {
constexpr const char* kBeforeStart =
    "An attempt was made to move the position before the beginning of the stream.";
}

ArchiveFileStream::ArchiveFileStream(std::shared_ptr<ArchiveFile> file)
    : file_(std::move(file)), length_(file_ ? file_->Length() : 0) {}

// Positions past the end are accepted; reading there returns 0.
void ArchiveFileStream::SetPosition(std::int64_t position) {
  if (position < 0) throw IOError(kBeforeStart);
  position_ = position;
}

std::int64_t ArchiveFileStream::Seek(std::int64_t offset, platform::SeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case platform::SeekOrigin::Begin: base = 0; break;
    case platform::SeekOrigin::Current: base = position_; break;
    case platform::SeekOrigin::End: base = length_; break;
    default: throw ArgumentError("Invalid seek origin.");
  }
  std::int64_t target = 0;
  // The target is checked before position_ changes, so a failed seek leaves the stream where it
  // was. With length 100, -30 from the end gives 70.
  if (__builtin_add_overflow(base, offset, &target)) throw IOError("Seek overflows.");
  if (target < 0) throw IOError(kBeforeStart);
  position_ = target;
  return position_;
}

// Expects a block-aligned start below length_. The result is valid only until a later call reuses
// that block.
const ArchiveFileStream::Block& ArchiveFileStream::Fetch(std::int64_t start) {
  ++useClock_;
  for (Block& b : blocks_) {
    if (b.start == start) {
      b.lastUse = useClock_;
      return b;
    }
  }
  Block& victim = blocks_[0].lastUse <= blocks_[1].lastUse ? blocks_[0] : blocks_[1];
  // Invalidated before reading: if ReadAt throws, half-filled bytes cannot match a later lookup.
  victim.start = -1;
  victim.bytes.resize(static_cast<std::size_t>(kBlockSize));
  const std::int64_t want = std::min<std::int64_t>(kBlockSize, length_ - start);
  std::int32_t got = 0;
  while (got < want) {
    const std::int32_t n = file_->ReadAt(start + got, victim.bytes.data() + got,
                                         static_cast<std::int32_t>(want - got));
    if (n == 0) break;
    got += n;
  }
  victim.start = start;
  victim.size = got;
  victim.lastUse = useClock_;
  return victim;
}

std::int32_t ArchiveFileStream::ReadCore(std::uint8_t* dst, std::int32_t count) {
  if (!file_) throw IOError("Cannot access a closed file.");
  std::int32_t total = 0;
  while (total < count && position_ < length_) {
    // With blocks of 100 bytes, 80 bytes at 250 come as 50 from block 200 and 30 from block 300.
    const std::int64_t start = position_ - position_ % kBlockSize;
    const Block& b = Fetch(start);
    const std::int64_t inBlock = position_ - start;
    if (inBlock >= b.size) break;  // the file was shorter than it said
    const std::int32_t n =
        static_cast<std::int32_t>(std::min<std::int64_t>(count - total, b.size - inBlock));
    std::memcpy(dst + total, b.bytes.data() + inBlock, static_cast<std::size_t>(n));
    total += n;
    position_ += n;
  }
  return total;
}

// Gives up only this stream's share; the archive stays open for its other holders. Later reads
// throw.
void ArchiveFileStream::Dispose(bool) {
  file_.reset();
  for (Block& b : blocks_) {
    b = Block{};
  }
}

}  // namespace Core
