/*
 * Applies the depth-texture setting once in Awake, so a quality level changed later is not picked
 * up by this component.
 */
#include "render/effects/camera_depth_texture_mode.h"

#include "platform/app/app.h"
#include "platform/engine/engine.h"

namespace Core {

void CameraDepthTextureMode::Awake() {
  if (auto* cam = GetComponent<platform::Camera>())
    cam->depthTextureMode =
        platform::App::qualityLevel() >= 2 ? depthTextureMode : platform::DepthTextureNone;
  platform::Engine::Destroy(this);
}

}  // namespace Core
