// VH_NewBloom: a bloom whose parameters blend between a day and a night set by the global shader
// value "_nightFactor" (0 day, 1 night). While the global bloom switch is on, the camera draws
// into a screen-sized temporary before it renders; after it rendered, the image is thresholded
// (pass 0) into half-size A, blurred iterations times (pass 1 A->B, pass 2 B->A, "_BlurSize" =
// blur x i + 1) and composited onto the screen (pass 3, "_BlurTex" = A).
//
// Ownership: the engine owns the component; every temporary it takes goes back to the pool in
// the same frame, or when it is disabled between the two steps (the camera's target then goes
// back to the screen).
// Thread-safety: main thread only.
// Failure: when enabled, no camera, no material or shader or an unsupported one switch it off
// with one warning; quality level 1 or below switches it off silently. A zero-sized screen or
// a non-finite blended value switches it off with one warning; that frame is copied plainly.
#pragma once

#include <memory>

#include "platform/assets/camera.h"

class VH_NewBloom : public platform::CameraComponent {
 public:
  std::shared_ptr<platform::Material> material;
  int iterations = 4;
  float blurSize = 1.5f, blurSize_N = 1.5f;
  float luminanceThreshold = 0.3f, luminanceThreshold_N = 0.3f;
  float intensity = 1, intensity_N = 1;
  float GlobalBloomFactor = 0.1f, GlobalBloomFactor_N = 0.1f;

  platform::Camera* mainCamera = nullptr;
  bool isEnabled = false;

  void OnPreRender() override;
  void OnPostRender() override;
  std::string TypeName() const override { return "VH_NewBloom"; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  // The camera target this component took (null when none is out).
  std::shared_ptr<platform::RenderTexture> target_;
};
