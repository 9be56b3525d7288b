// The engine's blit as a log: each Graphics::Blit appends what it would draw (source, target or
// the screen, material, pass) with a snapshot of the material's properties and keywords at the
// call, so that effect chains can be checked step by step without pixels.
//
// Ownership: entries share the textures and copy the material's state.
// Thread-safety: main thread only.
// Failure: a released source or target counts a stale read (RenderTexture::staleReads); a null
// material blits with the engine's plain copy (recorded with an empty material name).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "platform/assets/render_texture.h"

namespace platform {

struct BlitRecord {
  std::shared_ptr<RenderTexture> source;
  std::shared_ptr<RenderTexture> target;  // null: the screen
  std::string material;
  int pass = -1;  // -1: every pass
  nlohmann::json properties;
  std::vector<std::string> keywords;
  // The material's render-texture slots at the call (null entries: cleared slots).
  std::map<std::string, std::shared_ptr<RenderTexture>, std::less<>> textures;
};

class Graphics {
 public:
  Graphics() = delete;
  static void Blit(const std::shared_ptr<RenderTexture>& source,
                   const std::shared_ptr<RenderTexture>& target);
  static void Blit(const std::shared_ptr<RenderTexture>& source,
                   const std::shared_ptr<RenderTexture>& target, const Material* material,
                   int pass = -1);
  static const std::vector<BlitRecord>& blitLog();
  static void ClearBlitLog();
};

}  // namespace platform
