// A seekable read-only stream with its own position over an ArchiveFile, used to read a central
// directory. It caches two aligned blocks, so that the walk through the directory and the hops to
// each entry's local header do not evict each other and most small reads need no system call.
//
// Seeking before the start raises Core::IOError ("An attempt was made to move the position before
// the beginning of the stream."); seeking past the end is allowed and later reads answer 0.
// Write, Flush and SetLength raise Core::NotSupported.
//
// Thread-safety: one thread at a time (the file itself may be shared).
// Ownership: shares the file; Dispose drops the reference without closing it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"
#include "resources/archive/archive_file.h"
#include "resources/archive/read_only_stream.h"

namespace Core {

class ArchiveFileStream final : public ReadOnlyArchiveStream {
 public:
  explicit ArchiveFileStream(std::shared_ptr<ArchiveFile> file);

  bool CanRead() const override { return file_ && file_->CanRead(); }
  bool CanSeek() const override { return file_ && file_->CanSeek(); }
  std::int64_t Length() const override { return length_; }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override;

 protected:
  std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override;
  void Dispose(bool disposing) override;

 private:
  static constexpr std::int64_t kBlockSize = 16 * 1024;

  struct Block {
    std::int64_t start = -1;  // aligned file offset; -1 while empty
    std::int32_t size = 0;    // valid bytes (short only at the end of the file)
    std::uint64_t lastUse = 0;
    std::vector<std::uint8_t> bytes;
  };

  const Block& Fetch(std::int64_t start);

  std::shared_ptr<ArchiveFile> file_;
  const std::int64_t length_;
  std::int64_t position_ = 0;
  std::array<Block, 2> blocks_;
  std::uint64_t useClock_ = 0;
};

}  // namespace Core
