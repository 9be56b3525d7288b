// Core::Graphics::Lightmap: a second lightmap per renderer. LightmapManager keeps the list of
// LightmapInfo entries saved with the scene and loads each entry's second lightmap (the day map,
// or with isUnlock the night map, whose path ends in "_t") through the resource manager, setting
// it on the renderer as "_Lightmap2" in a new material property block.
//
// An entry's texturePath is an asset path with its file extension ("Assets/Resources/
// Lightmap/a.exr"); the load path drops the extension of the last path segment (nothing when it
// has none) and every "Assets/Resources/".
//
// Ownership: the engine owns the component; renderers are held by handle. Loads are
// asynchronous and may answer after the renderer is gone: then nothing happens.
// Thread-safety: main thread only.
// Failure: an entry without a renderer, a failed load or a gone renderer change nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/renderer.h"

namespace Core::Graphics::Lightmap {

struct LightmapInfo {
  platform::Handle<platform::Renderer> renderer;
  int materialIndex = 0;  // kept with the scene, not read
  std::string texturePath;
};

class LightmapManager : public platform::Component {
 public:
  static constexpr std::string_view SECOND_NIGHT_LIGHTMAP_END = "_t";

  std::vector<LightmapInfo> lightmapInfo;
  int textureID = 0;

  // The entry of `renderer`, when the list has one.
  void LoadLightmap(platform::Renderer* renderer, bool isUnlock);
  void LoadLightmap(const LightmapInfo& info, bool isUnlock);
  // Every entry, in list order.
  void LoadLightmap(bool isUnlock);
  // The first entry whose renderer is `renderer`, else null (valid until the list changes).
  const LightmapInfo* FindLightmapInfo(const platform::Renderer* renderer) const;
  // Unlocked: the night map's path ("_t" appended unless there); locked: the day map's (a final
  // "_t" removed).
  static std::string GetLightmapPath(const std::string& path, bool isUnlock);
  // The path an entry loads from (before the day/night choice).
  static std::string ResourcePath(const std::string& texturePath);

  // Inside the engine's editor only: store or return the list. Elsewhere Save does nothing and
  // Load answers none.
  static void Save(const std::vector<LightmapInfo>& info);
  static std::optional<std::vector<LightmapInfo>> Load();

  std::string TypeName() const override { return "LightmapManager"; }

 protected:
  void Awake() override;
};

}  // namespace Core::Graphics::Lightmap
