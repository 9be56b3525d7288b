// Core::CameraDepthTextureMode: gives the camera on its object the depth-texture mode set in the
// scene at quality level 2 and above, no depth texture below, then removes itself.
//
// Ownership: the engine owns the component. Thread-safety: main thread only.
// Failure: without a camera it only removes itself.
#pragma once

#include "platform/assets/camera.h"

namespace Core {

class CameraDepthTextureMode : public platform::Component {
 public:
  int depthTextureMode = platform::DepthTextureNone;
  std::string TypeName() const override { return "CameraDepthTextureMode"; }

 protected:
  void Awake() override;
};

}  // namespace Core
