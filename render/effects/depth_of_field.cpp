/*
 * Blurs a reduced copy of the camera image and blends it with the sharp one by depth. OnEnable
 * finds the camera and asks it for depth, which the blend needs; OnRenderImage then does the work
 * each frame with two pooled textures, and OnDisable withdraws the depth request.
 */
#include "render/effects/depth_of_field.h"

#include <algorithm>

#include "platform/app/app.h"
#include "platform/assets/graphics.h"
#include "platform/engine/transform.h"
#include "render/effects/effect_switch.h"

using namespace platform;

void DepthOfField::OnEnable() {
  if (!effects::MaterialUsable(*this, mat, "mat")) return;
  if (App::qualityLevel() <= 1) return SetEnabled(false);
  camera_ = GetComponent<Camera>();
  // The flag is recorded only when it was added here, so OnDisable leaves a depth request made by
  // something else in place.
  if (camera_ && !(camera_->depthTextureMode & DepthTextureDepth)) {
    camera_->depthTextureMode |= DepthTextureDepth;
    flagAdded_ = true;
  }
}

void DepthOfField::OnDisable() {
  if (camera_ && flagAdded_) camera_->depthTextureMode &= ~DepthTextureDepth;
  flagAdded_ = false;
}

void DepthOfField::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                 const std::shared_ptr<RenderTexture>& destination) {
  if (!camera_) return;
  if (!effects::MaterialUsable(*this, mat, "mat") ||
      !effects::FiniteOrOff(*this, "a depth-of-field setting",
                            {focalDistance, nearBlurScale, farBlurScale, sampleScale}))
    return effects::PassThrough(source, destination);
  const float nearPlane = camera_->nearClipPlane, farPlane = camera_->farClipPlane;
  // Also true for NaN planes; past this point the divisor far - near is positive.
  if (!(farPlane > nearPlane)) {
    effects::SwitchOff(*this, "the camera's far plane is not beyond its near plane");
    return effects::PassThrough(source, destination);
  }
  focalDistance = std::clamp(focalDistance, nearPlane, farPlane);

  const int shift = std::clamp(downSample, 0, 15);
  RenderTextureDescriptor d;
  // The lower bound matters for small images: a width of 5 shifted by 3 would be 0.
  d.width = std::max(1, source->width() >> shift);
  d.height = std::max(1, source->height() >> shift);
  d.depthBuffer = 0;
  d.format = source->format();
  const auto a = RenderTexture::GetTemporary(d);
  const auto b = RenderTexture::GetTemporary(d);
  // The destructor returns both textures however the function is left, including by an exception.
  struct Release {
    std::shared_ptr<RenderTexture> a, b;
    ~Release() {
      RenderTexture::ReleaseTemporary(a);
      RenderTexture::ReleaseTemporary(b);
    }
  } release{a, b};

  Graphics::Blit(source, a);
  mat->SetVector("_offset", {0, sampleScale, 0, 0});
  Graphics::Blit(a, b, mat.get(), 0);
  // The second pass writes back into a, which therefore holds the finished blur.
  mat->SetVector("_offset", {sampleScale, 0, 0, 0});
  Graphics::Blit(b, a, mat.get(), 0);

  const Transform& t = camera_->transform();
  // With near 1, far 101 and a focal distance of 11, the point lies 10 ahead of the camera and the
  // shader gets 10 / 100 = 0.1.
  const Vector3 focus = t.position() + t.forward() * (focalDistance - nearPlane);
  mat->SetTexture("_BlurTex", a);
  mat->SetFloat("_focalDistance",
                camera_->WorldToViewportPoint(focus).z / (farPlane - nearPlane));
  mat->SetFloat("_nearBlurScale", nearBlurScale);
  mat->SetFloat("_farBlurScale", farBlurScale);
  Graphics::Blit(source, destination, mat.get(), 1);
  // Cleared before the guard returns a to the pool, so the material keeps no reference to a
  // texture that may be reused.
  mat->SetTexture("_BlurTex", nullptr);
}
