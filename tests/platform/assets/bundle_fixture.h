// Helpers shared by the bundle tests: a stream that reports its disposal, and bundle builders.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_async.h"
#include "platform/base/log.h"

namespace platform::testing {

// A memory stream that counts its reads and tells the test when it is disposed.
class TrackedStream final : public Stream {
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
  std::int64_t Seek(std::int64_t o, SeekOrigin origin) override { return inner_.Seek(o, origin); }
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
  MemoryReadStream inner_;
  std::shared_ptr<Record> record_;
  const int failAfter_;
};

inline std::unique_ptr<Stream> Tracked(std::vector<std::uint8_t> bytes,
                                       std::shared_ptr<TrackedStream::Record> record) {
  return std::make_unique<TrackedStream>(std::move(bytes), std::move(record));
}

inline std::unique_ptr<Stream> Memory(std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemoryReadStream>(std::move(bytes));
}

// Every test starts and ends with no bundle loaded and an idle deterministic loader.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AssetLoader::SetThreaded(false);
    EngineLog::Reset();
  }
  void TearDown() override {
    AssetLoader::SetThreaded(false);
    for (int i = 0; i < 8 && AssetLoader::pending() > 0; ++i) AssetLoader::Tick();
    AssetBundle::UnloadAllAssetBundles(true);
    AssetLoader::Shutdown();
  }
  // Ticks until `op` is done; gives up after ten seconds (threaded mode needs the loaders).
  static bool TickUntilDone(const AsyncOperation& op) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!op.isDone() && std::chrono::steady_clock::now() < deadline) {
      AssetLoader::Tick();
      if (!op.isDone()) std::this_thread::yield();
    }
    return op.isDone();
  }
  LogCapture log_;
};

}  // namespace platform::testing
