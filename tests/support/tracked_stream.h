// A memory stream for tests that counts its reads, can fail every read after a number of them, and
// tells the test when it is disposed. Header-only (needs the platform library). The record is
// atomic, so a stream read or disposed on a loader thread reports safely.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"

namespace test_support {

class TrackedStream final : public platform::Stream {
 public:
  struct Record {
    std::atomic<int> disposed{0};
    std::atomic<int> reads{0};
  };
  // With failAfter >= 0, every read after that many raises.
  TrackedStream(std::vector<std::uint8_t> bytes, std::shared_ptr<Record> record,
                int failAfter = -1)
      : inner_(std::move(bytes)), record_(std::move(record)), failAfter_(failAfter) {}

  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  bool CanWrite() const override { return false; }
  std::int64_t Length() const override { return inner_.Length(); }
  std::int64_t Position() const override { return inner_.Position(); }
  void SetPosition(std::int64_t p) override { inner_.SetPosition(p); }
  void Flush() override {}
  std::int64_t Seek(std::int64_t o, platform::SeekOrigin origin) override { return inner_.Seek(o, origin); }
  void SetLength(std::int64_t) override {}
  void Write(std::span<const std::uint8_t>, std::int32_t, std::int32_t) override {}

 protected:
  std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override {
    if (failAfter_ >= 0 && record_->reads >= failAfter_) throw std::runtime_error("disk gone");
    ++record_->reads;
    std::span<std::uint8_t> s(dst, static_cast<std::size_t>(count));
    return inner_.Read(s, 0, count);
  }
  void Dispose(bool) override {
    ++record_->disposed;
    inner_.Dispose();
  }

 private:
  platform::MemoryReadStream inner_;
  std::shared_ptr<Record> record_;
  const int failAfter_;
};

}  // namespace test_support
