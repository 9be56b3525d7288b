// MobileColorGrading: exposure, contrast, saturation, gamma, tint and vignette, with optional
// ACES tone mapping, in one pass (pass 0) of its material. "_Color" = (R, G, B) / 1000 with
// alpha 1; keywords "SATURN_ON" (Saturation > 0), "VIGNETTE_ON" (VignetteIntensity != 0) and
// "ACES_ON" (toneMapping ACES).
//
// Ownership: the engine owns the component; the material is shared.
// Thread-safety: main thread only.
// Failure: when enabled (also on every re-enable), a missing material or shader or an
// unsupported one switches it off with one warning, quality level 1 or below silently. A
// non-finite setting switches it off with one warning; that frame is copied plainly.
#pragma once

#include <memory>

#include "platform/assets/camera.h"

enum class ToneMapping : int { ACES = 0, None = 1 };

class MobileColorGrading : public platform::CameraComponent {
 public:
  std::shared_ptr<platform::Material> colorMaterial;
  ToneMapping toneMapping = ToneMapping::ACES;
  float Exposure = 0.3f;
  float Contrast = 1.14f;
  float Saturation = 0;
  float Gamma = 0.4f;
  float VignetteIntensity = 0;
  float R = 0, G = 0, B = 0;

  bool takesImage() const override { return true; }
  void OnRenderImage(const std::shared_ptr<platform::RenderTexture>& source,
                     const std::shared_ptr<platform::RenderTexture>& destination) override;
  std::string TypeName() const override { return "MobileColorGrading"; }

 protected:
  void OnEnable() override;
};
