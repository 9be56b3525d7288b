// Resource manager costs: a counted load answered from a finished cached request, 2,000 bundle
// loads with 4 dependencies each (files on disk, completed by the engine's loader), and a sweep
// of 5,000 holders in dependency chains of depth 5. Regression figures; no counterpart to beat.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/time_kit.h"
#include "platform/app/app.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_async.h"
#include "platform/base/time.h"
#include "resources/archive/bundle_system.h"
#include "resources/manager/resource_manager.h"
#include "tests/support/temp_folder.h"

namespace {

using Core::ResourceHolderPtr;
using Core::ResourceManager;

// A temporary directory tree that the platform paths are pointed at. Loads read from `stream`,
// where Write() puts the files. The clocks are set to constants here and the benchmarks do not
// move them on.
struct Folder {
  Folder() {
    root = test_support::MakeTempDir("bench_rm_");
    std::filesystem::create_directories(root / "stream");
    std::filesystem::create_directories(root / "data");
    platform::App::SetStreamingAssetsPath((root / "stream").string());
    platform::App::SetPersistentDataPath((root / "data").string());
    platform::App::SetPlatform(platform::RuntimePlatform::LinuxPlayer);
    platform::Time::SetRealtime(0);
    Core::TimeKit::Timestamp = 1'700'000'000'000LL;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // `key` is the bare file name, suffix included. The stream is a temporary, so the file is
  // flushed and closed before Write() returns and a load may follow at once.
  void Write(const std::string& key, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(root / "stream" / key, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path root;
};

// Made on the first call and removed at process exit. BM_SweepChains does not call it, because its
// holders have no files behind them.
Folder& Files() {
  static Folder f;
  return f;
}

// One text asset named "Main", the name that follows the `$` in "hit$Main".
std::vector<std::uint8_t> SmallBundle() {
  platform::AssetBundleWriter w;
  w.AddText("Main", "payload");
  return w.Build();
}

// Drops the manager's state as well as the loaded bundles, so the next run has to load from disk
// again and is not answered from what the last one left.
void Reset() {
  ResourceManager::Dispose();
  platform::AssetBundle::UnloadAllAssetBundles(false);
  Core::BundleSystem::Dispose();
}

void BM_CachedAssetHit(benchmark::State& state) {
  Files().Write("hit.bytes", SmallBundle());
  ResourceManager::Initialize(true);
  int answers = 0;
  auto cb = Core::CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(
      [&](std::shared_ptr<platform::TextAsset> t) { answers += t != nullptr; });
  // The first load does the real work. It is ticked to its end before timing starts, so the timed
  // loop meets a finished request and needs no Tick().
  ResourceManager::Load<platform::TextAsset>("hit$Main", cb);
  while (answers == 0) platform::AssetLoader::Tick();
  for (auto _ : state) {
    ResourceManager::Load<platform::TextAsset>("hit$Main", cb);
  }
  benchmark::DoNotOptimize(answers);
  // Each load that was counted as started must also have been counted as ended, cached answers
  // included, so the count has to be back at zero.
  if (ResourceManager::ProgressingCount() != 0) state.SkipWithError("unbalanced progressing");
  Reset();
}
BENCHMARK(BM_CachedAssetHit);

void BM_BundleLoadsWithDependencies(benchmark::State& state) {
  constexpr int kBundles = 2000, kDeps = 4, kDepPool = 400;
  const auto bytes = SmallBundle();
  std::vector<std::pair<std::string, std::vector<std::string>>> manifest;
  for (int d = 0; d < kDepPool; ++d) Files().Write("dep" + std::to_string(d) + ".bytes", bytes);
  for (int b = 0; b < kBundles; ++b) {
    const std::string key = "b" + std::to_string(b) + ".bytes";
    Files().Write(key, bytes);
    std::vector<std::string> deps;
    // Bundle 1 gets dep7, dep108, dep209 and dep310. The steps of 101 keep the four names of one
    // bundle distinct, and over 2,000 bundles each of the 400 files is named 20 times, so
    // dependencies are heavily shared.
    for (int k = 0; k < kDeps; ++k) deps.push_back("dep" + std::to_string((b * 7 + k * 101) % kDepPool) + ".bytes");
    manifest.emplace_back(key, std::move(deps));
  }
  auto shared = std::make_shared<platform::AssetBundleManifest>("manifest", manifest);
  for (auto _ : state) {
    ResourceManager::Initialize(true);
    // Set again in each iteration, after Initialize(), since Reset() disposed of the manager at
    // the end of the one before.
    ResourceManager::Mainfest = shared;
    int answered = 0;
    auto cb = Core::CallBack<ResourceHolderPtr>::Lambda([&](ResourceHolderPtr h) { answered += h != nullptr; });
    // The requested name has no ".bytes", while the file and the manifest key do.
    for (int b = 0; b < kBundles; ++b) ResourceManager::LoadBundle("b" + std::to_string(b), cb);
    while (ResourceManager::LoadingBundleCount() != 0) platform::AssetLoader::Tick();
    // The tick loop ends when nothing is loading, which a failed load also brings about. Only
    // non-null holders are counted, so a failure shows up here.
    if (answered != kBundles) state.SkipWithError("a load failed");
    state.PauseTiming();
    Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBundles);
}
BENCHMARK(BM_BundleLoadsWithDependencies)->Unit(benchmark::kMillisecond);

// Times one sweep over 1,000 chains such as c0_0 to c0_4, built while the timer is paused.
void BM_SweepChains(benchmark::State& state) {
  constexpr int kChains = 1000, kDepth = 5;
  for (auto _ : state) {
    state.PauseTiming();
    ResourceManager::Dispose();
    ResourceManager::IsUseAssetBundle = true;
    for (int c = 0; c < kChains; ++c) {
      ResourceHolderPtr above;
      for (int d = 0; d < kDepth; ++d) {
        const std::string url = "c" + std::to_string(c) + "_" + std::to_string(d);
        ResourceManager::AddAlreadyLoadedBundle(url, nullptr, d == 0 ? 1 : 0);
        ResourceHolderPtr h = ResourceManager::GetBundleUnsafe(url);
        // Each link is listed in the dependencies of the one above it and carries one reference
        // for that. The head, d == 0, has nothing above it and gets the 1 passed at creation.
        if (above) {
          above->Dependencies.push_back(h);
          ++h->RefCount;
        }
        above = h;
      }
    }
    state.ResumeTiming();
    ResourceManager::UnloadAllUnusedAssets();
    // A single call must clear all 5,000 holders, so the sweep has to follow a chain down to its
    // last link.
    if (ResourceManager::GetBundleCount() != 0) state.SkipWithError("holders left");
  }
  state.SetItemsProcessed(state.iterations() * kChains * kDepth);
  ResourceManager::Dispose();
}
BENCHMARK(BM_SweepChains)->Unit(benchmark::kMillisecond);

}  // namespace
