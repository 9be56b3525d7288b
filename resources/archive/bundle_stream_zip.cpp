/*
 * Turns a read at an entry position into a positioned read of the shared archive file, then
 * descrambles by the entry position, not the archive offset.
 */
#include "resources/archive/bundle_stream_zip.h"

#include <algorithm>

#include "foundation/errors.h"

namespace Core {

BundleStreamZIP::BundleStreamZIP(const BundleSystem::ZipEntry& entry,
                                 std::shared_ptr<ArchiveFile> file, bool encrypted)
    : BundleStream(entry.size, encrypted), offset_(entry.offset), stream_(std::move(file)) {}

std::int32_t BundleStreamZIP::ReadCore(std::uint8_t* dst, std::int32_t count) {
  const std::int64_t p = Position();
  const std::int64_t remaining = Length() - p;
  if (remaining <= 0) return 0;
  if (!stream_) throw IOError("Cannot access a closed file.");
  // Keeps the read inside the entry: with size 100, p = 90 and count 64, want is 10, so bytes of
  // whatever follows are not returned.
  const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(count, remaining));
  const std::int32_t n = stream_->ReadAt(offset_ + p, dst, want);
  Descramble(dst, p, n);
  position_.store(p + n, std::memory_order_release);
  return n;
}

void BundleStreamZIP::Dispose(bool) { stream_.reset(); }

}  // namespace Core
