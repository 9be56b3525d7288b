/*
 * Answers asset lookups from one process-wide bundle and turns async loads and unused-asset sweeps
 * into AssetLoader jobs. Load, LoadAll and FindScene get the bundle from BuiltInBundle(), which
 * tries the default file when nothing was mounted before. The async calls submit no work function,
 * so their reading and sweeping happen in the completion, inside Tick. The bundle state has no
 * lock and stays on the main thread, while the two counters are atomics.
 */
#include "platform/assets/assets_resources.h"

#include <algorithm>
#include <atomic>

#include "platform/app/app.h"
#include "platform/base/log.h"
#include "platform/base/text.h"

namespace platform {

namespace {

std::atomic<int> g_unloadUnused{0};
std::atomic<int> g_collect{0};

// main thread only
struct BuiltIn {
  // True once a mount was tried, even with a null stream or a missing file, so later loads do not
  // try the file again until Unmount clears it.
  bool mounted = false;
  std::shared_ptr<AssetBundle> bundle;
};
BuiltIn& State() {
  static auto* s = new BuiltIn();  // never destroyed, like the loaded-bundle list
  return *s;
}

// True only for names below the folder: "UI/Icons/a" is below "UI/Icons", but "UI/IconsBig" and
// "UI/Icons" itself are not. The size test keeps the index of the slash in range.
bool StartsWithFolder(std::string_view name, std::string_view folder) {
  if (folder.empty()) return true;
  if (name.size() <= folder.size() || name[folder.size()] != '/') return false;
  return text::EqualsIgnoreCase(name.substr(0, folder.size()), folder);
}

}  // namespace

bool Resources::Mount(std::unique_ptr<Stream> stream) {
  auto& s = State();
  s.mounted = true;
  s.bundle.reset();
  if (!stream) return true;
  s.bundle = AssetBundle::LoadUnlisted(std::move(stream));
  if (s.bundle) s.bundle->SetName("resources");
  return s.bundle != nullptr;
}

void Resources::Unmount() {
  auto& s = State();
  s.mounted = false;
  s.bundle.reset();
}

std::shared_ptr<AssetBundle> Resources::BuiltInBundle() {
  auto& s = State();
  if (!s.mounted) {
    s.mounted = true;
    const std::string path = App::dataPath() + "/resources.bytes";
    std::unique_ptr<Stream> stream;
    try {
      stream = std::make_unique<FileReadStream>(path);
    } catch (const std::exception&) {
      return nullptr;  // no built-in resources: every load answers null
    }
    s.bundle = AssetBundle::LoadUnlisted(std::move(stream));
    if (s.bundle) s.bundle->SetName("resources");
  }
  return s.bundle;
}

std::shared_ptr<Asset> Resources::Load(std::string_view path, const AssetType& type) {
  auto bundle = BuiltInBundle();
  return bundle ? bundle->LoadAsset(path, type) : nullptr;
}

std::shared_ptr<ResourceRequest> Resources::LoadAsync(std::string_view path,
                                                      const AssetType& type) {
  auto request = std::make_shared<ResourceRequest>();
  // The built-in file is read on the main thread when the request completes.
  AssetLoader::Submit(nullptr, [request, path = std::string(path), type] {
    // The asset is stored before Complete so that handlers find it in asset(); a null result
    // completes the request too.
    request->asset_ = Load(path, type);
    request->Complete();
  });
  return request;
}

std::vector<std::shared_ptr<Asset>> Resources::LoadAll(std::string_view path,
                                                       const AssetType& type) {
  auto bundle = BuiltInBundle();
  if (!bundle) return {};
  auto out = bundle->LoadAllAssets(type, [path](std::string_view name) {
    return text::EqualsIgnoreCase(name, path) || StartsWithFolder(name, path);
  });
  // Second pass, for sprites whose own name does not match but whose texture is named by the path.
  // It is skipped when the type asks for another kind.
  if (!path.empty() && (!type.kind || *type.kind == AssetKind::Sprite)) {
    for (auto& a : bundle->LoadAllAssets(AssetType::Of<Sprite>())) {
      auto sprite = std::static_pointer_cast<Sprite>(a);
      if (!type.Matches(*sprite) || !sprite->texture()) continue;
      if (!text::EqualsIgnoreCase(sprite->texture()->name(), path)) continue;
      if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
  }
  return out;
}

void Resources::UnloadAsset(const std::shared_ptr<Asset>& asset) {
  if (asset) asset->Destroy();
}

std::shared_ptr<AsyncOperation> Resources::UnloadUnusedAssets() {
  ++g_unloadUnused;
  auto op = std::make_shared<AsyncOperation>();
  AssetLoader::Submit(nullptr, [op] {
    for (auto& b : AssetBundle::GetAllLoadedAssetBundles()) b->ReleaseUnusedAssets();
    // Reads State() instead of calling BuiltInBundle(), so a sweep never mounts the default file.
    if (auto builtIn = State().bundle) builtIn->ReleaseUnusedAssets();
    op->Complete();
  });
  return op;
}

int Resources::unloadUnusedAssetsCount() { return g_unloadUnused.load(); }

std::shared_ptr<SceneAsset> Resources::FindScene(std::string_view nameOrPath) {
  auto bundle = BuiltInBundle();
  if (!bundle) return nullptr;
  std::string_view p = nameOrPath;
  // "Resources/Scenes/Main" becomes "Scenes/Main"; a bare "Resources/" has exactly 10 characters
  // and is left as it is.
  if (p.size() > 10 && text::EqualsIgnoreCase(p.substr(0, 10), "Resources/")) p.remove_prefix(10);
  return bundle->FindScene(p);
}

void Resources::ResetCounters() { g_unloadUnused = 0; }

void GC::Collect() { ++g_collect; }
int GC::collectCount() { return g_collect.load(); }
void GC::ResetCounters() { g_collect = 0; }

}  // namespace platform
