// ColorPostProcess: colour grading through a lookup strip plus a vignette. MobileVignette: the
// vignette alone. Both copy the camera image through their material's default pass.
//
// Ownership: the engine owns the components; the material and the strip are shared.
// Thread-safety: main thread only.
// Failure: when enabled, a missing material or shader or an unsupported shader switches the
// effect off with one warning, quality level 0 switches it off silently; a non-finite setting
// switches it off with one warning at the frame (which is then copied plainly). A missing strip
// skips the strip's values.
#pragma once

#include <memory>

#include "platform/assets/camera.h"

class MobileVignette : public platform::CameraComponent {
 public:
  std::shared_ptr<platform::Material> material;
  platform::Color VignetteColor{0, 0, 0, 1};
  float VignetteIntensity = 0.25f;
  float VignetteSmoothness = 0.2f;

  bool takesImage() const override { return true; }
  void OnRenderImage(const std::shared_ptr<platform::RenderTexture>& source,
                     const std::shared_ptr<platform::RenderTexture>& destination) override;
  std::string TypeName() const override { return "MobileVignette"; }

 protected:
  void OnEnable() override;
  // Sets the vignette's values; false when the effect switched off.
  bool SetVignette();
};

class ColorPostProcess : public MobileVignette {
 public:
  std::shared_ptr<platform::Texture2D> LutTex;

  void OnRenderImage(const std::shared_ptr<platform::RenderTexture>& source,
                     const std::shared_ptr<platform::RenderTexture>& destination) override;
  std::string TypeName() const override { return "ColorPostProcess"; }
};
