// Asset-bundle costs: opening a bundle (header and table check), a name lookup of an asset
// already decoded, and an asynchronous load completed by one engine frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/engine/engine.h"

namespace {

using namespace platform;

// Bundles of small text assets are built in memory, so no disk access enters the figures. The
// three runs then separate the costs: opening with the table size varied, repeating a lookup on an
// open bundle, and requesting an asset and stepping the engine once. Bundle bytes are prepared
// before each timed loop.
std::shared_ptr<const std::vector<std::uint8_t>> TextBundle(int assets) {
  AssetBundleWriter w;
  for (int i = 0; i < assets; ++i) w.AddText("UI/Panels/panel_" + std::to_string(i), "payload");
  return std::make_shared<const std::vector<std::uint8_t>>(w.Build());
}

void BM_OpenBundle(benchmark::State& state) {
  const auto bytes = TextBundle(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto bundle = AssetBundle::LoadFromStream(std::make_unique<MemoryReadStream>(bytes));
    benchmark::DoNotOptimize(bundle.get());
    // Unloading is timed too, so the figure is for an open and unload pair.
    bundle->Unload(false);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenBundle)->Arg(16)->Arg(1024)->Arg(16384);

void BM_CachedLoadAsset(benchmark::State& state) {
  auto bundle = AssetBundle::LoadFromStream(
      std::make_unique<MemoryReadStream>(TextBundle(static_cast<int>(state.range(0)))));
  // Holding this reference keeps the asset alive through the loop. The stored name, this one and
  // the one below differ in letter case, so a hit depends on matching that ignores case. Index 7
  // exists even in the smallest bundle of 16.
  auto first = bundle->LoadAsset<TextAsset>("ui/panels/panel_7");
  for (auto _ : state) {
    auto a = bundle->LoadAsset<TextAsset>("UI/Panels/Panel_7");
    benchmark::DoNotOptimize(a.get());
  }
  bundle->Unload(true);
}
BENCHMARK(BM_CachedLoadAsset)->Arg(16)->Arg(16384);

void BM_AsyncLoadAndTick(benchmark::State& state) {
  AssetLoader::SetThreaded(false);
  auto bundle = AssetBundle::LoadFromStream(std::make_unique<MemoryReadStream>(TextBundle(1024)));
  int i = 0;
  for (auto _ : state) {
    // The index wraps at the bundle's size: request 1,023 asks for panel_1023 and request 1,024
    // for panel_0 again.
    auto request = bundle->LoadAssetAsync("UI/Panels/panel_" + std::to_string(i++ % 1024));
    Engine::Step(1.0f / 60);  // the frame delivers the completion
    benchmark::DoNotOptimize(request->asset().get());
  }
  bundle->Unload(true);
}
BENCHMARK(BM_AsyncLoadAndTick);

}  // namespace
