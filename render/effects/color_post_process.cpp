/*
 * Loads vignette and lookup-strip values into a material and draws the camera image through it.
 * ColorPostProcess sets the strip's values first and then calls the base class's render, so one
 * blit applies both. When a check fails, the source is passed through instead.
 */
#include "render/effects/color_post_process.h"

#include "platform/app/app.h"
#include "platform/assets/graphics.h"
#include "render/effects/effect_switch.h"

using namespace platform;

void MobileVignette::OnEnable() {
  if (!effects::MaterialUsable(*this, material, "material")) return;
  if (App::qualityLevel() <= 0) SetEnabled(false);
}

bool MobileVignette::SetVignette() {
  if (!effects::MaterialUsable(*this, material, "material")) return false;
  // Checked before the first setter, so a non-finite number never reaches the material.
  if (!effects::FiniteOrOff(*this, "the vignette",
                            {VignetteColor.r, VignetteColor.g, VignetteColor.b, VignetteColor.a,
                             VignetteIntensity, VignetteSmoothness}))
    return false;
  material->SetColor("_Tint", VignetteColor);
  material->SetFloat("_VignetteIntensity", VignetteIntensity);
  material->SetFloat("_Smooth", VignetteSmoothness);
  return true;
}

void MobileVignette::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                   const std::shared_ptr<RenderTexture>& destination) {
  if (!SetVignette()) return effects::PassThrough(source, destination);
  Graphics::Blit(source, destination, material.get());
}

void ColorPostProcess::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                     const std::shared_ptr<RenderTexture>& destination) {
  // The base class checks again, but the material is already used here before that call.
  if (!effects::MaterialUsable(*this, material, "material"))
    return effects::PassThrough(source, destination);
  if (LutTex && !LutTex->destroyed()) {
    const float w = static_cast<float>(LutTex->width()), h = static_cast<float>(LutTex->height());
    material->SetTexture2D("_LutTex", LutTex);
    // A 1024x32 strip gives 1/1024, 1/32, 31 and 1.
    material->SetVector("_LutParam", {1 / w, 1 / h, h - 1, 1});
  }
  MobileVignette::OnRenderImage(source, destination);
}
