/*
 * Serves reads by copying from a shared byte vector at the current position and descrambling only
 * the caller's copy, so the shared bytes stay unchanged for other holders.
 */
#include "resources/archive/bundle_stream_memory.h"

#include <algorithm>
#include <cstring>

#include "foundation/errors.h"

namespace Core {

// The base is built before bytes_, so the size is taken before the pointer is moved away.
BundleStreamMemory::BundleStreamMemory(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                       bool encrypted)
    : BundleStream(bytes ? static_cast<std::int64_t>(bytes->size()) : 0, encrypted),
      bytes_(std::move(bytes)) {}

std::int32_t BundleStreamMemory::ReadCore(std::uint8_t* dst, std::int32_t count) {
  // Checked before the end-of-data test, so a read after Dispose raises even at the end.
  if (!bytes_) throw IOError("Cannot access a disposed stream.");
  const std::int64_t p = Position();
  const std::int64_t remaining = Length() - p;
  if (remaining <= 0) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, remaining));
  std::memcpy(dst, bytes_->data() + p, static_cast<std::size_t>(n));
  Descramble(dst, p, n);
  position_.store(p + n, std::memory_order_release);
  return n;
}

void BundleStreamMemory::Dispose(bool) { bytes_.reset(); }

}  // namespace Core
