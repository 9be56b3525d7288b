// Cameras as recording stand-ins: the headless engine draws nothing, so a camera's Render()
// appends a record of the state it would draw with (matrices, clip planes, culling inversion,
// shader level of detail, pixel-light count, target) to a process-wide log, between the global
// before- and after-render hooks. Also the camera's companions: the skybox component, the
// lens-flare layer, and the engine switches a render reads (culling inversion, pixel lights).
//
// Matrices: worldToCameraMatrix is derived from the transform (view space looks down -z: the
// transform's inverse with z negated) until set, and again after ResetWorldToCameraMatrix;
// projectionMatrix likewise from fieldOfView/aspect/clip planes or the orthographic size.
//
// Ownership: the engine owns camera components; target textures and skybox materials are shared.
// Hooks are removed by their handle (removing an unknown handle does nothing).
// Thread-safety: main thread only.
// Failure: Render() of a camera on an inactive object still records (the engine renders
// disabled cameras on request); a target that was released counts a stale read.
//
// Camera components (CameraComponent, below) on the camera's object take part in each Render():
// the before-render hooks, then OnPreRender of each active and enabled one (component order),
// the will-render-object listeners, the record, OnPostRender of each, then the image chain, then
// the after-render hooks. The image chain runs when any of them takes the image: the camera
// draws into a temporary texture (the target's size and format, or the screen's in ARGB32, with
// a 24-bit depth buffer), and each image taker in order gets OnRenderImage(source, destination),
// the destination being a new temporary of the same kind without depth, or, for the last one,
// the camera's target (null: the screen). The chain's own temporaries go back to the pool
// after the chain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/assets.h"
#include "platform/assets/render_texture.h"
#include "platform/base/math_matrix.h"
#include "platform/engine/component.h"

namespace platform {

enum class CameraClearFlags : int { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
enum class RenderingPath : int { UsePlayerSettings = -1, VertexLit = 0, Forward = 1, DeferredShading = 3 };
enum class OpaqueSortMode : int { Default = 0, FrontToBack = 1, NoDistanceSort = 2 };
// Flags.
enum DepthTextureMode : int { DepthTextureNone = 0, DepthTextureDepth = 1, DepthTextureDepthNormals = 2 };

class Camera;
class CameraComponent;

struct CameraRenderRecord {
  std::string objectName;
  Matrix4x4 worldToCamera;
  Matrix4x4 projection;
  float nearClip = 0, farClip = 0;
  int cullingMask = 0;
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  bool invertCulling = false;
  int globalMaximumLOD = 0;
  int pixelLightCount = 0;
  std::shared_ptr<RenderTexture> target;
  Vector3 position;
  Vector3 eulerAngles;
  bool orthographic = false;
};

class Camera : public Component {
 public:
  float depth = 0;
  int cullingMask = -1;
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float fieldOfView = 60;
  float aspect = 16.0f / 9.0f;
  bool orthographic = false;
  float orthographicSize = 5;
  RenderingPath renderingPath = RenderingPath::UsePlayerSettings;
  OpaqueSortMode opaqueSortMode = OpaqueSortMode::Default;
  bool useOcclusionCulling = true;
  bool forceIntoRenderTexture = false;
  bool allowHDR = true;
  bool allowMSAA = true;
  bool allowDynamicResolution = false;
  int depthTextureMode = DepthTextureNone;
  std::shared_ptr<RenderTexture> targetTexture;

  Matrix4x4 worldToCameraMatrix() const;
  void SetWorldToCameraMatrix(const Matrix4x4& m) { worldToCamera_ = m; }
  void ResetWorldToCameraMatrix() { worldToCamera_.reset(); }
  Matrix4x4 projectionMatrix() const;
  void SetProjectionMatrix(const Matrix4x4& m) { projection_ = m; }
  void ResetProjectionMatrix() { projection_.reset(); }
  // Viewport x, y in [0, 1] across the view; z is the distance along the view direction.
  Vector3 WorldToViewportPoint(const Vector3& world) const;

  // Appends a record and runs the global hooks; the camera is current meanwhile.
  void Render();

  std::string TypeName() const override { return "Camera"; }

  // --- process-wide ---
  using Hook = std::function<void(Camera&)>;
  static std::uint64_t AddPreRender(Hook hook);
  static std::uint64_t AddPostRender(Hook hook);
  static void RemoveHook(std::uint64_t handle);
  static std::size_t hookCount();
  // Called during every Render() for each live, active listener object whose layer is in the
  // camera's culling mask (the engine's will-render-object callback), after the before-render
  // hooks. Removed with RemoveHook.
  static std::uint64_t AddWillRenderObject(SceneObject* object, std::function<void()> fn);
  // The camera rendering now (null outside a render).
  static Camera* current();
  static const std::vector<CameraRenderRecord>& renderLog();
  static void ClearRenderLog();

  // Engine switches recorded with every render.
  static bool invertCulling();
  static void SetInvertCulling(bool on);
  static int pixelLightCount();
  static void SetPixelLightCount(int n);

  // Forgets hooks, log, switches.
  static void ResetAll();

 private:
  void RunImageChain(const std::vector<Handle<CameraComponent>>& takers,
                     std::shared_ptr<RenderTexture> source, RenderTextureDescriptor desc);

  std::optional<Matrix4x4> worldToCamera_;
  std::optional<Matrix4x4> projection_;
};

// A component on a camera's object that takes part in the camera's renders (see above).
class CameraComponent : public Component {
 public:
  virtual void OnPreRender() {}
  virtual void OnPostRender() {}
  // Whether OnRenderImage is to be called (the camera then draws through the image chain).
  virtual bool takesImage() const { return false; }
  // Must write the destination (null: the screen) from the source; both are valid for this
  // call only.
  virtual void OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                             const std::shared_ptr<RenderTexture>& destination) {
    (void)source;
    (void)destination;
  }
};

class Skybox : public Component {
 public:
  std::shared_ptr<Material> material;
  std::string TypeName() const override { return "Skybox"; }
};

// Throws a material (e.g. a shadow texture) onto the scene; kept as settings only.
class Projector : public Component {
 public:
  std::shared_ptr<Material> material;
  int ignoreLayers = 0;
  bool orthographic = false;
  float orthographicSize = 10;
  float fieldOfView = 60;
  float aspectRatio = 1;
  float farClipPlane = 100;
  std::string TypeName() const override { return "Projector"; }
};

class FlareLayer : public Component {
 public:
  std::string TypeName() const override { return "FlareLayer"; }
};

}  // namespace platform
