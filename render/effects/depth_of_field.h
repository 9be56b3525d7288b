// DepthOfField: the camera image blurred along y then x (pass 0) in textures of the source's
// size shifted right by downSample, then mixed with the sharp image by depth around the focal
// distance (pass 1). While enabled it adds the depth flag to its camera's depth-texture mode.
//
// "_focalDistance" is the view depth of the focal point, (focalDistance - near) / (far - near):
// 0 at the near plane, 1 at the far plane; focalDistance is kept between the two (stored back).
//
// Ownership: the engine owns the component; A and B go back to the pool in the frame that took
// them, and "_BlurTex" is cleared after the mix.
// Thread-safety: main thread only.
// Failure: when enabled (also on every re-enable), a missing mat or shader or an unsupported one
// switches it off with one warning, quality level 1 or below silently. A non-finite setting
// switches it off with one warning; that frame is copied plainly. downSample is kept in [0, 15]
// and the blur textures at one pixel or more.
#pragma once

#include <memory>

#include "platform/assets/camera.h"

class DepthOfField : public platform::CameraComponent {
 public:
  std::shared_ptr<platform::Material> mat;
  float focalDistance = 10;
  float nearBlurScale = 0;
  float farBlurScale = 50;
  int downSample = 1;
  float sampleScale = 1;

  bool takesImage() const override { return true; }
  void OnRenderImage(const std::shared_ptr<platform::RenderTexture>& source,
                     const std::shared_ptr<platform::RenderTexture>& destination) override;
  std::string TypeName() const override { return "DepthOfField"; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  platform::Camera* camera_ = nullptr;
  bool flagAdded_ = false;  // the depth flag is ours to remove
};
