// Asset bundles: any bytes are refused or opened, and every asset of an opened bundle loads or is
// refused with a clear line (each asset loader behind the bundle format).
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/assets/asset_bundle.h"
#include "platform/assets/asset_bundle_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Guarded([&] {
    auto stream = std::make_unique<platform::MemoryReadStream>(std::vector<std::uint8_t>(data, data + size));
    auto bundle = platform::AssetBundle::LoadFromStream(std::move(stream));
    if (!bundle) return;
    fuzz::Guarded([&] { (void)bundle->LoadAllAssets(); });
    bundle->Unload(true);
  });
  return 0;
}
