// Helpers shared by the bundle tests: a stream that reports its disposal, and bundle builders.
#pragma once

#include <chrono>
#include <thread>
#include <memory>
#include <vector>

#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_async.h"
#include "platform/base/log.h"
#include "tests/support/tracked_stream.h"

namespace platform::testing {

using test_support::TrackedStream;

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
