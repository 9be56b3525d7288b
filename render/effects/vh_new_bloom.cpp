/*
 * Redirects the camera into a temporary before it draws, then blurs the bright parts of that image
 * and composites them onto the screen. OnPreRender takes target_ and OnPostRender moves it out, so
 * a non-null target_ means a redirect is under way; OnDisable undoes one that was cut short.
 * isEnabled carries the global switch from the first step to the second, so a change in between
 * does not split a frame.
 */
#include "render/effects/vh_new_bloom.h"

#include "foundation/global_settings.h"
#include "platform/app/app.h"
#include "platform/assets/graphics.h"
#include "render/effects/effect_switch.h"

using namespace platform;

namespace {
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
}  // namespace

void VH_NewBloom::OnEnable() {
  mainCamera = GetComponent<Camera>();
  if (mainCamera) {
    mainCamera->allowHDR = true;
    mainCamera->allowMSAA = true;
  } else {
    return effects::SwitchOff(*this, "no camera");
  }
  if (!effects::MaterialUsable(*this, material, "material")) return;
  if (App::qualityLevel() <= 1) SetEnabled(false);
}

void VH_NewBloom::OnDisable() {
  if (!target_) return;
  // Only a camera still pointing at this texture is reset, so a target set by other code stays.
  // The reset comes before the release, or the camera would keep a pooled texture.
  if (mainCamera && mainCamera->targetTexture == target_) mainCamera->targetTexture = nullptr;
  RenderTexture::ReleaseTemporary(target_);
  target_.reset();
}

void VH_NewBloom::OnPreRender() {
  isEnabled = Core::GlobalSettings::IsEnabledBloom.load();
  if (!isEnabled || !mainCamera) return;
  if (App::screenWidth() < 1 || App::screenHeight() < 1) {
    isEnabled = false;
    return effects::SwitchOff(*this, "the screen has no pixels");
  }
  if (target_) RenderTexture::ReleaseTemporary(target_);  // a frame that never finished
  target_ = RenderTexture::GetTemporary(App::screenWidth(), App::screenHeight(), 24,
                                        RenderTextureFormat::ARGB32);
  mainCamera->targetTexture = target_;
}

void VH_NewBloom::OnPostRender() {
  if (!isEnabled || !mainCamera || !target_) return;
  // Taken out of target_ first: switching off below runs OnDisable, which must not release it
  // while this frame still reads it.
  std::shared_ptr<RenderTexture> source = std::move(target_);
  // Put back before the checks below, so that an early return does not leave the camera on a
  // released texture.
  mainCamera->targetTexture = nullptr;
  // Releases on every way out; a and b are null until they are taken, and the test skips them.
  struct Release {
    std::shared_ptr<RenderTexture> source, a, b;
    ~Release() {
      for (const auto* t : {&a, &b, &source})
        if (*t) RenderTexture::ReleaseTemporary(*t);
    }
  } release{source, nullptr, nullptr};

  // Lerp does not clamp: values of 1 and 3 give 2 at a factor of 0.5, but 5 at a factor of 2. A
  // NaN factor makes all four results NaN, even where day and night are equal, and the check below
  // catches it.
  const float n = Shader::GetGlobalFloat("_nightFactor");
  const float blur = Lerp(blurSize, blurSize_N, n);
  const float factor = Lerp(GlobalBloomFactor, GlobalBloomFactor_N, n);
  const float threshold = Lerp(luminanceThreshold, luminanceThreshold_N, n);
  const float bloom = Lerp(intensity, intensity_N, n);
  if (!effects::MaterialUsable(*this, material, "material") ||
      !effects::FiniteOrOff(*this, "the blended bloom parameters", {blur, factor, threshold, bloom}))
    return effects::PassThrough(source, nullptr);

  RenderTextureDescriptor d;
  d.width = App::screenWidth() / 2;
  d.height = App::screenHeight() / 2;
  d.depthBuffer = 24;
  d.format = source->format();
  auto a = release.a = RenderTexture::GetTemporary(d);
  auto b = release.b = RenderTexture::GetTemporary(d);
  a->filterMode = b->filterMode = FilterMode::Bilinear;

  Shader::SetGlobalFloat("_GlobalBloomFactor", factor);
  material->SetFloat("_LuminanceThreshold", threshold);
  material->SetFloat("_BloomIntensity", bloom);
  Graphics::Blit(source, a, material.get(), 0);
  for (int i = 0; i < iterations; ++i) {
    // With a blur of 1.5 four rounds use 1, 2.5, 4 and 5.5. Each round starts and ends in a, so a
    // holds a usable image even when iterations is 0.
    material->SetFloat("_BlurSize", blur * static_cast<float>(i) + 1);
    Graphics::Blit(a, b, material.get(), 1);
    Graphics::Blit(b, a, material.get(), 2);
  }
  material->SetTexture("_BlurTex", a);
  Graphics::Blit(source, nullptr, material.get(), 3);
  // The material must not keep a texture that goes back to the pool now.
  material->SetTexture("_BlurTex", nullptr);
}
