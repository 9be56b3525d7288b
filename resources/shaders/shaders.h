// Shader lookup by name for the UI toolkit and the rendering helpers: the launcher's shader bundle
// "allshaders" first, then the engine's own lookup, cached by lower-case name.
//
// In a player every answer is cached, a null one too (a later SetShaders clears the cache, and a
// cached null is looked up again and replaced); inside the engine's editor nothing is cached and a
// shader found nowhere logs "Can not found Shader for name:" + name as an error.
//
// Thread-safety: main thread only (static state, no lock). Ownership: holds the shader bundle
// until SetShaders replaces or releases it; unloading it keeps the shaders loaded from it.
// Failure: nothing throws; a shader found nowhere answers null.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/assets/asset_bundle.h"
#include "platform/assets/assets.h"

namespace Core {

class Shaders {
 public:
  Shaders() = delete;

  static std::shared_ptr<platform::Shader> GetShader(const std::string& name);
  // Clears the cache, unloads the previous bundle (keeping what was loaded from it) and keeps
  // `value`; null releases everything.
  static void SetShaders(std::shared_ptr<platform::AssetBundle> value);

  static std::size_t CacheSize() { return shaders.size(); }

 private:
  static std::unordered_map<std::string, std::shared_ptr<platform::Shader>> shaders;
  static std::shared_ptr<platform::AssetBundle> bundle;
};

}  // namespace Core
