#include "render/scene/lightmap_manager.h"

#include "platform/app/app.h"
#include "resources/manager/resource_manager.h"

using namespace platform;

namespace Core::Graphics::Lightmap {
namespace {

std::string RemoveAll(std::string s, std::string_view what) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at))
    s.erase(at, what.size());
  return s;
}

std::optional<std::vector<LightmapInfo>>& EditorStore() {
  static std::optional<std::vector<LightmapInfo>> store;
  return store;
}

}  // namespace

void LightmapManager::Awake() { textureID = Shader::PropertyToID("_Lightmap2"); }

std::string LightmapManager::ResourcePath(const std::string& texturePath) {
  std::string path = texturePath;
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // Only the last segment's extension: a dot in a folder name is no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return RemoveAll(std::move(path), "Assets/Resources/");
}

std::string LightmapManager::GetLightmapPath(const std::string& path, bool isUnlock) {
  const bool night = path.ends_with(SECOND_NIGHT_LIGHTMAP_END);
  if (isUnlock) return night ? path : path + std::string(SECOND_NIGHT_LIGHTMAP_END);
  return night ? path.substr(0, path.size() - SECOND_NIGHT_LIGHTMAP_END.size()) : path;
}

const LightmapInfo* LightmapManager::FindLightmapInfo(const Renderer* renderer) const {
  for (const auto& info : lightmapInfo)
    if (info.renderer.Get() == renderer) return &info;
  return nullptr;
}

void LightmapManager::LoadLightmap(Renderer* renderer, bool isUnlock) {
  if (const LightmapInfo* info = FindLightmapInfo(renderer)) LoadLightmap(*info, isUnlock);
}

void LightmapManager::LoadLightmap(bool isUnlock) {
  // A load may answer at once and change nothing in the list, but walk a copy all the same.
  const std::vector<LightmapInfo> entries = lightmapInfo;
  for (const auto& info : entries) LoadLightmap(info, isUnlock);
}

void LightmapManager::LoadLightmap(const LightmapInfo& info, bool isUnlock) {
  if (!info.renderer.Get()) return;
  const std::string url = GetLightmapPath(ResourcePath(info.texturePath), isUnlock);
  Handle<Renderer> target = info.renderer;
  const int id = textureID ? textureID : Shader::PropertyToID("_Lightmap2");
  ResourceManager::Load<TextureAsset>(
      url, CallBack<std::shared_ptr<TextureAsset>>::Lambda(
               [target, id](std::shared_ptr<TextureAsset> tex) {
                 Renderer* r = target.Get();
                 if (IsNull(tex) || !r) return;
                 MaterialPropertyBlock block;
                 block.SetTexture(id, tex->texture());
                 r->SetPropertyBlock(block);
               }));
}

void LightmapManager::Save(const std::vector<LightmapInfo>& info) {
  if (App::isEditor()) EditorStore() = info;
}

std::optional<std::vector<LightmapInfo>> LightmapManager::Load() {
  if (!App::isEditor()) return std::nullopt;
  return EditorStore();
}

}  // namespace Core::Graphics::Lightmap
