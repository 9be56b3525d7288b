// Planar reflections: BakeMirror renders, for every camera that draws the mirror's object, a
// reflection camera through the mirror plane with an oblique near plane into "_MirrorTex";
// Mirror does the same for one camera (`cam`) into "_Ref" with the "PLANE_REFLECTION" keyword.
// A reflection being rendered never renders another mirror (one process-wide guard per class,
// released by scope even when a render throws).
//
// The rendered camera is left as it is: the reflection camera takes its clear mode, background
// and skybox material. When a mirror is switched off (BakeMirror) or destroyed (both), its
// texture goes back to the pool and the material slots it filled are cleared.
//
// Ownership: the engine owns the components and the reflection cameras' objects (made by the
// mirror, destroyed by it); the reflection texture is a pool temporary owned by the mirror.
// Thread-safety: main thread only.
// Failure: a mirror without a usable renderer, material or camera does nothing; sizes <= 0 are
// taken as 1. Nothing is logged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/assets/camera.h"
#include "platform/assets/renderer.h"

class BakeMirror : public platform::Component {
 public:
  bool IsStatic = false;
  bool IsOrthographic = true;
  bool m_DisablePixelLights = true;
  int m_TextureSize = 1024;
  float m_ClipPlaneOffset = 0.07f;
  float m_WaterHeight = 0;
  int m_ReflectLayers = -1;

  void OnWillRenderObject();
  void UpdateCameraModes(platform::Camera* src, platform::Camera* dest);
  void CreateMirrorObjects(platform::Camera* currentCamera, platform::Camera*& reflectionCamera);
  // The reflection through the plane (n, d) with n.p + d = 0 on it.
  static void CalculateReflectionMatrix(platform::Matrix4x4& reflectionMat,
                                        const platform::Vector4& plane);
  // The plane through pos + normal x (clip offset + water height) in cam's view space.
  platform::Vector4 CameraSpacePlane(platform::Camera* cam, const platform::Vector3& pos,
                                     const platform::Vector3& normal, float sideSign) const;
  // Moves the near plane of `projection` onto `clipPlane` (view space); keeps the matrix when
  // the plane is (nearly) parallel to the view's far corner direction.
  static void CalculateObliqueMatrix(platform::Matrix4x4& projection,
                                     const platform::Vector4& clipPlane);
  static float Sgn(float a) { return a > 0 ? 1.0f : (a < 0 ? -1.0f : 0.0f); }

  const std::shared_ptr<platform::RenderTexture>& reflectionTexture() const { return texture_; }
  std::size_t reflectionCameraCount() const { return cameras_.size(); }
  std::string TypeName() const override { return "BakeMirror"; }

 protected:
  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void Release();
  std::map<platform::Camera*, platform::Handle<platform::SceneObject>> cameras_;
  std::shared_ptr<platform::RenderTexture> texture_;
  int oldTextureSize_ = 0;
  std::uint64_t hook_ = 0;
  static inline bool s_InsideRendering = false;
};

class Mirror : public platform::Component {
 public:
  bool m_DisablePixelLights = true;
  int m_TextureSize = 256;
  float m_ClipPlaneOffset = 0.015f;
  bool m_IsFlatMirror = true;
  int m_ReflectLayers = -1;
  platform::Handle<platform::SceneObject> cam;  // the object of the camera reflected for

  void OnWillRenderObject();
  const std::shared_ptr<platform::RenderTexture>& reflectionTexture() const { return texture_; }
  std::size_t reflectionCameraCount() const { return cameras_.size(); }
  std::string TypeName() const override { return "Mirror"; }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void CreateMirrorObjects(platform::Camera* c, platform::Camera*& reflectionCamera);
  void UpdateCameraModes(platform::Camera* src, platform::Camera* dest);
  std::map<platform::Camera*, platform::Handle<platform::SceneObject>> cameras_;
  std::shared_ptr<platform::RenderTexture> texture_;
  int oldTextureSize_ = 0;
  std::uint64_t hook_ = 0;
  platform::Renderer* render_ = nullptr;
  std::vector<std::shared_ptr<platform::Material>> shareMaterials_;
  bool materialsRead_ = false;
  static inline bool s_InsideRendering = false;
};
