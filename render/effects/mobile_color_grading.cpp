/*
 * Copies the component's settings into its material and draws the camera image through it in a
 * single blit. OnEnable decides whether the effect may start; OnRenderImage repeats the material
 * check, because the field is public, and writes the settings on each image, so a change shows on
 * the next one.
 */
#include "render/effects/mobile_color_grading.h"

#include "platform/app/app.h"
#include "platform/assets/graphics.h"
#include "render/effects/effect_switch.h"

using namespace platform;

namespace {
void Keyword(Material& m, const char* keyword, bool on) {
  if (on)
    m.EnableKeyword(keyword);
  else
    m.DisableKeyword(keyword);
}
}  // namespace

void MobileColorGrading::OnEnable() {
  if (!effects::MaterialUsable(*this, colorMaterial, "colorMaterial")) return;
  if (App::qualityLevel() <= 1) SetEnabled(false);
}

void MobileColorGrading::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                       const std::shared_ptr<RenderTexture>& destination) {
  if (!effects::MaterialUsable(*this, colorMaterial, "colorMaterial") ||
      !effects::FiniteOrOff(*this, "a grading setting",
                            {Exposure, Contrast, Saturation, Gamma, VignetteIntensity, R, G, B}))
    return effects::PassThrough(source, destination);
  Material& m = *colorMaterial;
  // An R of 500 gives a red of 0.5.
  m.SetColor("_Color", Color(R / 1000, G / 1000, B / 1000, 1));
  m.SetFloat("_Contrast", Contrast);
  m.SetFloat("_Gamma", Gamma);
  m.SetFloat("_Exposure", Exposure);
  m.SetFloat("_VignetteIntensity", VignetteIntensity);
  m.SetFloat("_Saturation", Saturation);
  // Set or cleared on each image, because a material keeps a keyword until it is disabled. A
  // negative Saturation leaves its keyword off, while a negative VignetteIntensity turns its own
  // on.
  Keyword(m, "SATURN_ON", Saturation > 0);
  Keyword(m, "VIGNETTE_ON", VignetteIntensity != 0);
  Keyword(m, "ACES_ON", toneMapping == ToneMapping::ACES);
  Graphics::Blit(source, destination, colorMaterial.get(), 0);
}
