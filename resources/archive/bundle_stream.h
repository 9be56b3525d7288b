// The seekable read-only streams the engine loads bundles from: the common part of the archive
// entry stream (bundle_stream_zip.h) and the pooled plain-file stream (bundle_stream_file.h).
//
// Bundle files may be scrambled: the byte at file position q < 2020 was XORed with the bundle
// scrambler's table entry (q + L) mod 256, L being the file's length. While `encrypted` is set,
// each read undoes that for the bytes it returns below 2020. A bundle whose first read starts at 0,
// takes at least 6 bytes and begins with the engine's plain-bundle signature is plain: `encrypted`
// is cleared for the stream's life.
//
// Positions: Seek and SetPosition may go past the end (the next read answers 0); a negative
// target raises Core::ArgumentError and leaves the position as it was. Write, Flush and SetLength
// raise Core::NotSupported "Not supported yet. :( ".
//
// Thread-safety: a stream is read by one thread at a time (the engine's contract); Position,
// Seek and Length take no lock and may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/assets/asset_bundle_stream.h"
#include "resources/archive/read_only_stream.h"

namespace Core {

class BundleStream : public ReadOnlyArchiveStream {
 public:
  static constexpr const char* kNotSupportedText = "Not supported yet. :( ";
  // Bytes at the start of a bundle file that may be scrambled.
  static constexpr std::int64_t kScrambledSpan = 2020;

  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  std::int64_t Length() const override { return length_.load(std::memory_order_acquire); }
  std::int64_t Position() const override { return position_.load(std::memory_order_acquire); }
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override;

  bool encrypted() const { return encrypted_.load(std::memory_order_acquire); }

  using platform::Stream::Dispose;

 protected:
  BundleStream(std::int64_t length, bool encrypted);

  // Undoes the scrambling of the `n` bytes at buf, read from bundle position `p`.
  void Descramble(std::uint8_t* buf, std::int64_t p, std::int32_t n);

  std::atomic<std::int64_t> length_;
  std::atomic<std::int64_t> position_{0};
  std::atomic<bool> encrypted_;
};

}  // namespace Core
