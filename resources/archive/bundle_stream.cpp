/*
 * Keeps the position and descrambling rules shared by the memory, archive and pooled-file streams.
 * A derived ReadCore fills its buffer, passes the bytes to Descramble with the position they came
 * from, and then stores the advanced position. Length serves both seeks from the end and the
 * scrambling key, so a wrong length spoils the decoded bytes too.
 */
#include "resources/archive/bundle_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/custom_encryption.h"
#include "foundation/errors.h"
#include "platform/assets/asset_bundle_format.h"

namespace Core {

namespace {
constexpr const char* kNegativePosition =
    "An attempt was made to move the position before the beginning of the stream.";
}

BundleStream::BundleStream(std::int64_t length, bool encrypted)
    : ReadOnlyArchiveStream(kNotSupportedText), length_(length), encrypted_(encrypted) {}

void BundleStream::SetPosition(std::int64_t position) {
  // A negative position would read the bytes before the entry and index the table out of range.
  if (position < 0) throw ArgumentError(kNegativePosition);
  position_.store(position, std::memory_order_release);
}

std::int64_t BundleStream::Seek(std::int64_t offset, platform::SeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case platform::SeekOrigin::Begin: base = 0; break;
    case platform::SeekOrigin::Current: base = Position(); break;
    case platform::SeekOrigin::End: base = Length(); break;
    default: throw ArgumentError("Invalid seek origin.");
  }
  std::int64_t target = 0;
  // Overflow is caught before SetPosition runs, so a refused seek leaves the position alone. With
  // length 100, End and offset -30 give 70; offset -130 gives -30, which SetPosition rejects.
  if (__builtin_add_overflow(base, offset, &target)) throw ArgumentError("Seek overflows.");
  SetPosition(target);
  return target;
}

void BundleStream::Descramble(std::uint8_t* buf, std::int64_t p, std::int32_t n) {
  if (!encrypted_.load(std::memory_order_acquire) || n <= 0) return;
  if (p == 0 && n >= 6 &&
      std::memcmp(buf, platform::kBundleSignature.data(), platform::kBundleSignature.size()) == 0) {
    // Later calls then return at the first check, and this buffer stays as read.
    encrypted_.store(false, std::memory_order_release);
    return;
  }
  if (p >= kScrambledSpan) return;
  // A read may straddle the limit: p = 2000 with n = 100 gives count 20, and the other 80 bytes
  // stay as read.
  const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(n, kScrambledSpan - p));
  // The key is the bundle position shifted by the length the writer scrambled with.
  CustomEncryption::Shift(buf, static_cast<std::size_t>(count), p + Length());
}

}  // namespace Core
