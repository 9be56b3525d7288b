#include "launcher/handover/assembly_loader.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/logger.h"
#include "launcher/handover/payload_trust.h"
#include "platform/assets/assets.h"
#include "resources/archive/lz4_util.h"
#include "resources/manager/resource_manager.h"

namespace {

// A metadata image is a few MiB; a stream claiming more is not one, and is not read into memory.
constexpr std::int64_t kMaxImageBytes = 256ll << 20;

void LoadImage(const std::string& path, const std::shared_ptr<platform::Stream>& stream) {
  if (!stream) {
    Core::Logger::LogWarning("LoadAOTAssemblyDll: no " + path);
    return;
  }
  try {
    const std::int64_t length = stream->Length();
    if (length < 0 || length > kMaxImageBytes) {
      Core::Logger::LogError("LoadAOTAssemblyDll: " + path + " has an impossible length");
      stream->Dispose();
      return;
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(length));
    const auto got = stream->ReadFully(packed, 0, static_cast<std::int32_t>(length));
    stream->Dispose();
    packed.resize(static_cast<std::size_t>(std::max<std::int32_t>(got, 0)));
    const auto image = Core::LZ4Util::Decompress(packed);
    platform::HotUpdate::LoadMetadataForAOTAssembly(image, platform::HomologousImageMode::SuperSet);
  } catch (const std::exception& e) {
    Core::Logger::LogError("LoadAOTAssemblyDll: " + path + ": " + e.what());
  }
}

struct GameLoad {
  Core::CallBack<platform::HotType> completed;
  std::array<std::shared_ptr<platform::TextAsset>, 3> slots;
  std::array<bool, 3> refused{};
  int arrived = 0;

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
  std::string path = "Plugins/" + name + ".bytes";
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return path;
}

void AssemblyLoader::LoadAOTAssemblyDll(Core::CallBack<> completed) {
  Core::Logger::Log("LoadAOTAssemblyDll");
  auto remaining = std::make_shared<int>(3);
  auto countDown = [remaining, completed] {
    if (--*remaining == 0 && !completed.IsEmpty()) completed();
  };
  for (int i = 0; i < 3; ++i) {
    const std::string path = AOTImagePath(i);
    std::string why;
    if (!PayloadTrust::Verify(path, &why)) {
      Core::Logger::LogError("LoadAOTAssemblyDll: refused, " + why);
      countDown();
      continue;
    }
    auto answered = std::make_shared<bool>(false);
    try {
      Core::ResourceManager::LoadAssetStream(
          path,
          Core::CallBack<std::shared_ptr<platform::Stream>>::Lambda(
              [path, countDown, answered](std::shared_ptr<platform::Stream> stream) {
                *answered = true;
                LoadImage(path, stream);
                countDown();
              }),
          false);
    } catch (const std::exception& e) {
      if (*answered) throw;  // from `completed`: the caller's
      // A missing file raises its open error instead of answering null: count it as absent.
      Core::Logger::LogWarning("LoadAOTAssemblyDll: no " + path + " (" + e.what() + ")");
      countDown();
    }
  }
}

void AssemblyLoader::LoadGameAssemblyDll(Core::CallBack<platform::HotType> completed) {
  Core::Logger::Log("LoadGameAssemblyDll");
  auto load = std::make_shared<GameLoad>();
  load->completed = completed;
  for (std::size_t i = 0; i < kGameAssemblies.size(); ++i) {
    const std::string name = kGameAssemblies[i];
    const std::string path = GameAssemblyPath(name);
    std::string why;
    if (!PayloadTrust::Verify(path, &why)) {
      Core::Logger::LogError("LoadGameAssemblyDll: refused, " + why);
      load->refused[i] = true;
      load->Arrive();
      continue;
    }
    Core::ResourceManager::LoadAssetUnsafe<platform::TextAsset>(
        path, name + ".bytes",
        Core::CallBack<std::shared_ptr<platform::TextAsset>>::Lambda(
            [load, i](std::shared_ptr<platform::TextAsset> asset) {
              load->slots[i] = std::move(asset);
              load->Arrive();
            }),
        false, false);
  }
}
