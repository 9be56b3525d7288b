// MobileBloom: a bloom with a choice of one to five blur passes (pass 0 bright/downsample, 1
// blur, 2 composite). The blurred image B is built in temporaries sized by the screen divided
// by 2, 4, 8 or 16 (at least one pixel), set as "_BloomTex", and the camera image is composited
// through pass 2; any other number of passes composites with "_BloomTex" cleared.
//
// Ownership: the engine owns the component; every temporary goes back to the pool in the frame
// that took it, B after the composite that reads it, and "_BloomTex" is cleared then.
// Thread-safety: main thread only.
// Failure: when enabled, a missing material or shader or an unsupported one switches it off with
// one warning, quality level 0 silently. A zero-sized screen or a non-finite setting switches it
// off with one warning; that frame is copied plainly.
#pragma once

#include <memory>

#include "platform/assets/camera.h"

class MobileBloom : public platform::CameraComponent {
 public:
  std::shared_ptr<platform::Material> material;
  int NumberOfPasses = 3;
  float BlurAmount = 2;
  platform::Color BloomColor{1, 1, 1, 1};
  float BloomAmount = 1;
  float BloomThreshold = 0.2f;

  bool takesImage() const override { return true; }
  void OnRenderImage(const std::shared_ptr<platform::RenderTexture>& source,
                     const std::shared_ptr<platform::RenderTexture>& destination) override;
  std::string TypeName() const override { return "MobileBloom"; }

 protected:
  void OnEnable() override;
};
