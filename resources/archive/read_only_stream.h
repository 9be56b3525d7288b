// The write side of the archive's read-only streams (archive entries, central directories,
// bundle files): CanWrite is false, and Write, Flush and SetLength raise Core::NotSupported with
// the text the stream kind has always given.
//
// Thread-safety: the stubs touch no state. Failure: every write call raises.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/errors.h"
#include "platform/assets/asset_bundle_stream.h"

namespace Core {

class ReadOnlyArchiveStream : public platform::Stream {
 public:
  static constexpr const char* kNoWritingText = "Stream does not support writing.";

  bool CanWrite() const override { return false; }
  void Flush() override { throw NotSupported(writeError_); }
  void SetLength(std::int64_t) override { throw NotSupported(writeError_); }
  void Write(std::span<const std::uint8_t>, std::int32_t, std::int32_t) override {
    throw NotSupported(writeError_);
  }

 protected:
  explicit ReadOnlyArchiveStream(const char* writeError = kNoWritingText) : writeError_(writeError) {}

 private:
  const char* writeError_;  // a literal
};

}  // namespace Core
