/*
 * Brings game code into the hot-update runtime by two loads that each count three answers,
 * failures included. The metadata images are read, unpacked and loaded inside one call, so its
 * callback runs before that call returns. The game assemblies may arrive in any order: a GameLoad,
 * shared by the pending callbacks, keeps one slot for each, and the third arrival starts loading
 * them in array order.
 */
#include "launcher/handover/assembly_loader.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/logger.h"
#include "launcher/handover/payload_trust.h"
#include "platform/assets/assets.h"
#include "platform/assets/asset_bundle.h"
#include "platform/base/text.h"
#include "resources/archive/bundle_stream_memory.h"
#include "resources/archive/lz4_util.h"
#include "resources/manager/resource_manager.h"

namespace {

void LoadImage(const std::string& path, const std::vector<std::uint8_t>& packed) {
  // A throw from unpacking or loading stops here, so the caller still reaches its countDown and
  // the remaining images are tried.
  try {
    const auto image = Core::LZ4Util::Decompress(packed);
    platform::HotUpdate::LoadMetadataForAOTAssembly(image, platform::HomologousImageMode::SuperSet);
  } catch (const std::exception& e) {
    Core::Logger::LogError("LoadAOTAssemblyDll: " + path + ": " + e.what());
  }
}

// Answers the game assembly inside the bundle whose bytes were checked, or null; asynchronous like
// every bundle asset load, so the start-up keeps its frame order.
void AssemblyFromBundle(const std::string& path, const std::string& name,
                        std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                        std::function<void(std::shared_ptr<platform::TextAsset>)> deliver) {
  auto bundle = platform::AssetBundle::LoadFromStream(
      std::make_unique<Core::BundleStreamMemory>(std::move(bytes), true));
  if (!bundle) {
    Core::Logger::LogError("LoadGameAssemblyDll: " + path + " is not a bundle");
    // A null answer is still an answer: without it the arrival count would stay below three and
    // Finish would not run.
    deliver(nullptr);
    return;
  }
  auto op = bundle->LoadAssetAsync(name + ".bytes", platform::AssetType::Of<platform::TextAsset>());
  op->OnCompleted([path, name, bundle, deliver](platform::AsyncOperation& done) {
    // An asset of another type casts to null and is treated like a missing one.
    auto asset = std::dynamic_pointer_cast<platform::TextAsset>(
        static_cast<platform::AssetBundleRequest&>(done).asset());
    if (!asset) Core::Logger::LogWarning("Asset not found:" + name + ".bytes in " + path);
    // On the third arrival this call runs Finish, so the assemblies load before this bundle is
    // unloaded.
    deliver(std::move(asset));
    bundle->Unload(false);
  });
}

struct GameLoad {
  Core::CallBack<platform::HotType> completed;
  std::array<std::shared_ptr<platform::TextAsset>, 3> slots;
  std::array<bool, 3> refused{};
  int arrived = 0;

  // Each index must arrive exactly once, with or without an asset. If index 2 comes first, then 0,
  // then 1, the count goes 1, 2, 3 and Finish still loads 0, 1, 2.
  void Arrive() {
    if (++arrived == 3) Finish();
  }

  void Finish() {
    // All or nothing: an assembly without its successors would only sit in the process.
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (refused[i] || !slots[i]) {
        Core::Logger::LogError(std::string("LoadGameAssemblyDll: ") +
                               AssemblyLoader::kGameAssemblies[i] +
                               " is missing; the game is not started");
        slots = {};
        return;
      }
    }
    const platform::Assembly* last = nullptr;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const std::string name = AssemblyLoader::kGameAssemblies[i];
      auto asset = std::move(slots[i]);
      std::string error;
      // Presence was checked above, but loading can still fail: if index 1 fails, index 0 is
      // already loaded and index 2 is not tried.
      last = platform::HotUpdate::LoadAssembly(asset->bytes(), name, &error);
      if (last == nullptr) {
        Core::Logger::LogError("LoadGameAssemblyDll: " + error + "; the game is not started");
        return;
      }
    }
    platform::HotType main = last->GetType("Main");
    if (!main.valid()) {
      Core::Logger::LogError("LoadGameAssemblyDll: Quillon-Demo has no type Main");
      return;
    }
    if (!completed.IsEmpty()) completed(main);
  }
};

}  // namespace

std::string AssemblyLoader::AOTImagePath(int index) {
  return "plugins/quillon_aot_" + std::to_string(index) + "_dll.bytes";
}

std::string AssemblyLoader::GameAssemblyPath(const std::string& name) {
  // The whole path is lowered, so "Protobuf-Classes" gives "plugins/protobuf-classes.bytes"; the
  // asset name inside the bundle keeps its capitals.
  return text::ToLower("Plugins/" + name + ".bytes");
}

void AssemblyLoader::LoadAOTAssemblyDll(Core::CallBack<> completed) {
  Core::Logger::Log("LoadAOTAssemblyDll");
  // The start value must equal the number of loop passes below, each of which counts down once.
  auto remaining = std::make_shared<int>(3);
  auto countDown = [remaining, completed] {
    if (--*remaining == 0 && !completed.IsEmpty()) completed();
  };
  for (int i = 0; i < 3; ++i) {
    const std::string path = AOTImagePath(i);
    std::string why;
    // Read once: the bytes checked are the bytes loaded.
    const auto bytes = PayloadTrust::Read(path, &why);
    if (!bytes) {
      // Searching backwards from position 0 tests only the start of the text. This depends on the
      // wording PayloadTrust::Read gives: an unreadable file is a warning, another refusal an
      // error.
      if (why.rfind("cannot read", 0) == 0) {
        Core::Logger::LogWarning("LoadAOTAssemblyDll: no " + path + " (" + why + ")");
      } else {
        Core::Logger::LogError("LoadAOTAssemblyDll: refused, " + why);
      }
      countDown();
      continue;
    }
    LoadImage(path, *bytes);
    countDown();
  }
}

void AssemblyLoader::LoadGameAssemblyDll(Core::CallBack<platform::HotType> completed) {
  Core::Logger::Log("LoadGameAssemblyDll");
  auto load = std::make_shared<GameLoad>();
  load->completed = completed;
  for (std::size_t i = 0; i < kGameAssemblies.size(); ++i) {
    const std::string name = kGameAssemblies[i];
    const std::string path = GameAssemblyPath(name);
    auto deliver = [load, i](std::shared_ptr<platform::TextAsset> asset) {
      load->slots[i] = std::move(asset);
      load->Arrive();
    };
    if (!Core::ResourceManager::IsUseAssetBundle) {
      // Built-in resources: part of the installed application, never read from the data folder.
      Core::ResourceManager::LoadAssetUnsafe<platform::TextAsset>(
          path, name + ".bytes", Core::CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(deliver),
          false, false);
      continue;
    }
    std::string why;
    // Read once: the bundle is made of the bytes whose digest was checked.
    auto bytes = PayloadTrust::Read(path, &why);
    if (!bytes) {
      Core::Logger::LogError("LoadGameAssemblyDll: refused, " + why);
      // The slot stays null as well; the arrival is counted so that Finish runs and reports the
      // missing assembly.
      load->refused[i] = true;
      load->Arrive();
      continue;
    }
    AssemblyFromBundle(path, name, std::move(bytes), deliver);
  }
}
