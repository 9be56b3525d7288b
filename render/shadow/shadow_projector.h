// ShadowProjector: a camera that renders its own object's layer into a temporary depth texture
// ("_ShadowTex") thrown by the projector beside it; the global shader level of detail is 10 while
// that camera renders. FollowShadow: a blob shadow placed and scaled from a bone's local height.
//
// Ownership: the engine owns the components; the shadow texture is a pool temporary owned by the
// projector until destruction. The camera hooks are removed when the component is destroyed.
// Thread-safety: main thread only.
// Failure: a missing projector or material, quality level 0 or an unsupported shader (outside
// the editor) remove the shadow object at set-up; sizes <= 0 make no texture. Nothing is logged.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/assets/camera.h"
#include "platform/assets/renderer.h"

class ShadowProjector : public platform::Component {
 public:
  int TextureWidth = 128;
  int TextureHeight = 128;
  bool textureChanged = true;

  void OnCamreaPreRender(platform::Camera& ca);
  void OnCamreaPostRender(platform::Camera& ca);
  void DestoryShadowTexture();

  const std::shared_ptr<platform::RenderTexture>& shadowTexture() const { return shadowTexture_; }
  std::string TypeName() const override { return "ShadowProjector"; }

 protected:
  void Awake() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  platform::Projector* projector_ = nullptr;
  platform::Camera* camera_ = nullptr;
  std::shared_ptr<platform::RenderTexture> shadowTexture_;
  int globalMaximumLOD_ = 0;
  std::uint64_t preHook_ = 0, postHook_ = 0;
};

class FollowShadow : public platform::Component {
 public:
  platform::Handle<platform::SceneObject> bones;
  platform::Vector3 Scale{1, 1, 1};
  platform::Vector3 Offset{0, 0, 0};  // y unused

  std::string TypeName() const override { return "FollowShadow"; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  platform::MeshRenderer* render_ = nullptr;
};
