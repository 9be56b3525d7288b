/*
 * Draws the scene as seen in a plane into a pooled texture and hands that texture to the mirror's
 * materials. Awake hooks OnWillRenderObject to the drawing of the object; each call fetches the
 * texture and a reflection camera cached per source camera, copies the source's settings, sets
 * view, then clip plane, then projection, renders, and binds the result. The order matters,
 * because the clip plane is computed from the view matrix just set. Global state changed for the
 * render is restored by scope objects. Both classes share the matrix helpers, but they differ in
 * layers, camera angles and clean-up.
 */
#include "render/shadow/mirror.h"

#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/transform.h"

using namespace platform;

namespace {

// Sets a flag for the life of a scope, so that a throwing render cannot leave it set for good.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

// Mirroring turns clockwise triangles into counter-clockwise ones, so without inverted culling the
// reflection would show back faces. The former value is put back instead of a plain false, so
// nested use stays correct.
class ScopedInvertCulling {
 public:
  ScopedInvertCulling() : old_(Camera::invertCulling()) { Camera::SetInvertCulling(true); }
  ~ScopedInvertCulling() { Camera::SetInvertCulling(old_); }
  ScopedInvertCulling(const ScopedInvertCulling&) = delete;
  ScopedInvertCulling& operator=(const ScopedInvertCulling&) = delete;

 private:
  bool old_;
};

// The reflection camera is rendered at the reflected position and put back afterwards, also when
// the render throws.
class ScopedMove {
 public:
  // Only records the target; the caller makes the move itself. Both callers pass the source
  // camera's position, so the reflection camera ends up there, not where it stood before.
  ScopedMove(Transform& t, const Vector3& back) : t_(t), back_(back) {}
  ~ScopedMove() { t_.SetPosition(back_); }
  ScopedMove(const ScopedMove&) = delete;
  ScopedMove& operator=(const ScopedMove&) = delete;

 private:
  Transform& t_;
  Vector3 back_;
};

// Baked textures get two samples and, where supported, the 16-bit RGB565 format; the others keep
// the descriptor's defaults and switch mipmaps off. The caller owns the result and must give it
// back with ReleaseTemporary.
std::shared_ptr<RenderTexture> TakeReflectionTexture(int size, bool bake) {
  RenderTextureDescriptor d;
  d.width = d.height = size;
  d.depthBuffer = 16;
  if (bake) {
    d.antiAliasing = 2;
    if (RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat::RGB565))
      d.format = RenderTextureFormat::RGB565;
  }
  auto t = RenderTexture::GetTemporary(d);
  t->name = "__MirrorReflection";
  t->isPowerOfTwo = true;
  t->hideAndDontSave = true;
  if (!bake) t->useMipMap = false;
  return t;
}

SceneObject* MakeReflectionCamera(const std::string& name, const Transform& mirror) {
  SceneObject* go = SceneObject::Create(name);
  auto* c = go->AddComponent<Camera>();
  // Disabled so that it draws only through the explicit Render() calls below.
  c->SetEnabled(false);
  go->AddComponent<Skybox>();
  go->AddComponent<FlareLayer>();
  go->transform().SetPosition(mirror.position());
  go->transform().SetRotation(mirror.rotation());
  return go;
}

// The reflection camera is reused between frames, so a source without a sky material must switch
// the copy off, or the sky of an earlier frame would remain.
void CopySkybox(Camera* src, Camera* dest) {
  auto* sky = dest->GetComponent<Skybox>();
  if (!sky) return;
  auto* mysky = src->GetComponent<Skybox>();
  if (!mysky || !mysky->material) {
    sky->SetEnabled(false);
  } else {
    sky->SetEnabled(true);
    sky->material = mysky->material;
  }
}

void CopyProjection(Camera* src, Camera* dest) {
  dest->farClipPlane = src->farClipPlane;
  dest->nearClipPlane = src->nearClipPlane;
  dest->orthographic = src->orthographic;
  dest->fieldOfView = src->fieldOfView;
  dest->aspect = src->aspect;
  dest->orthographicSize = src->orthographicSize;
  dest->renderingPath = src->renderingPath;
}

// Returns (n, -p.n) in view space, so points on the side the normal faces give positive values; a
// sideSign of -1 swaps the sides. For example, point (0,0,-5) and normal (0,0,-1) in view space
// give (0,0,-1,-5).
Vector4 PlaneInView(const Matrix4x4& worldToCamera, const Vector3& point, const Vector3& normal,
                    float sideSign) {
  const Vector3 cpos = worldToCamera.MultiplyPoint(point);
  const Vector3 cnormal = worldToCamera.MultiplyVector(normal).normalized() * sideSign;
  return {cnormal.x, cnormal.y, cnormal.z, -Vector3::Dot(cpos, cnormal)};
}

}  // namespace

// --- BakeMirror -------------------------------------------------------------------------------

void BakeMirror::CalculateReflectionMatrix(Matrix4x4& r, const Vector4& plane) {
  // Column-major: m[12] to m[14] hold the translation. The normal must have unit length, or the
  // result also scales. For example, plane (0,1,0,-2), which is y = 2, gives m[5] = -1 and m[13] =
  // 4, so y = 5 maps to -1.
  r.m[0] = 1 - 2 * plane.x * plane.x;
  r.m[4] = -2 * plane.x * plane.y;
  r.m[8] = -2 * plane.x * plane.z;
  r.m[12] = -2 * plane.w * plane.x;
  r.m[1] = -2 * plane.y * plane.x;
  r.m[5] = 1 - 2 * plane.y * plane.y;
  r.m[9] = -2 * plane.y * plane.z;
  r.m[13] = -2 * plane.w * plane.y;
  r.m[2] = -2 * plane.z * plane.x;
  r.m[6] = -2 * plane.z * plane.y;
  r.m[10] = 1 - 2 * plane.z * plane.z;
  r.m[14] = -2 * plane.w * plane.z;
  r.m[3] = r.m[7] = r.m[11] = 0;
  r.m[15] = 1;
}

void BakeMirror::CalculateObliqueMatrix(Matrix4x4& projection, const Vector4& c) {
  // q is the view-space far corner on the plane's positive side. Only the third row is replaced:
  // third plus fourth row is the near plane, so it becomes c times s, and s makes the far plane
  // pass through q. Check with an OpenGL-style matrix of near 1 and far 3 and c = (0,0,-1,-1): q =
  // (0,0,-1,1/3), dot = 2/3, s = 3, so m[10] = -2 and m[14] = -3, the values it had before.
  const Vector4 q = projection.inverse() * Vector4(Sgn(c.x), Sgn(c.y), 1, 1);
  const float dot = c.x * q.x + c.y * q.y + c.z * q.z + c.w * q.w;
  // A plane through the eye (or a singular matrix) has no oblique form: keep P.
  if (!std::isfinite(dot) || std::fabs(dot) < 1e-6f) return;
  const float s = 2.0f / dot;
  projection.m[2] = c.x * s - projection.m[3];
  projection.m[6] = c.y * s - projection.m[7];
  projection.m[10] = c.z * s - projection.m[11];
  projection.m[14] = c.w * s - projection.m[15];
}

Vector4 BakeMirror::CameraSpacePlane(Camera* cam, const Vector3& pos, const Vector3& normal,
                                     float sideSign) const {
  return PlaneInView(cam->worldToCameraMatrix(), pos + normal * (m_ClipPlaneOffset + m_WaterHeight),
                     normal, sideSign);
}

void BakeMirror::Awake() {
  // The hook stays registered while the component is disabled, which is why the callback tests
  // isActiveAndEnabled itself.
  hook_ = Camera::AddWillRenderObject(&gameObject(), [this] { OnWillRenderObject(); });
}

void BakeMirror::UpdateCameraModes(Camera* src, Camera* dest) {
  if (!src || !dest) return;
  dest->clearFlags = src->clearFlags;
  dest->backgroundColor = src->backgroundColor;
  CopySkybox(src, dest);
  CopyProjection(src, dest);
}

// One texture serves all source cameras, as it is redrawn for each before use; it is swapped only
// when the size changes. The camera lookup goes through a handle, so an object destroyed elsewhere
// reads as null and a new one replaces its map entry.
void BakeMirror::CreateMirrorObjects(Camera* currentCamera, Camera*& reflectionCamera) {
  const int size = m_TextureSize > 0 ? m_TextureSize : 1;
  if (!texture_ || oldTextureSize_ != size) {
    if (texture_) RenderTexture::ReleaseTemporary(texture_);
    texture_ = TakeReflectionTexture(size, true);
    oldTextureSize_ = size;
  }
  reflectionCamera = nullptr;
  auto it = cameras_.find(currentCamera);
  if (it != cameras_.end()) {
    if (SceneObject* go = it->second.Get()) reflectionCamera = go->GetComponent<Camera>();
  }
  if (reflectionCamera) return;
  SceneObject* go = MakeReflectionCamera("Mirror Camera", transform());
  reflectionCamera = go->GetComponent<Camera>();
  cameras_[currentCamera] = Handle<SceneObject>(go);
}

void BakeMirror::OnWillRenderObject() {
  if (!isActiveAndEnabled()) return;
  auto* rend = GetComponent<Renderer>();
  if (!rend || !rend->sharedMaterial() || !rend->enabled()) return;
  Camera* cur = Camera::current();
  if (!cur || s_InsideRendering) return;
  // Rendering the reflection can draw further mirrors and so re-enter this method; the flag makes
  // those calls return early instead of recursing.
  ScopedFlag inside(s_InsideRendering);

  Camera* refl = nullptr;
  CreateMirrorObjects(cur, refl);
  UpdateCameraModes(cur, refl);

  const Vector3 n = transform().up();
  const Vector3 p = transform().position();
  // The water height lifts the plane along the normal. With n up, p.y = 3 and height 0.5, d is
  // -3.5, so the plane is y = 3.5 and an eye at y = 5 is reflected to y = 2.
  const float d = -Vector3::Dot(n, p) - m_WaterHeight;
  Matrix4x4 r = Matrix4x4::identity();
  CalculateReflectionMatrix(r, {n.x, n.y, n.z, d});
  // World points are mirrored first and then viewed, hence r on the right.
  refl->SetWorldToCameraMatrix(cur->worldToCameraMatrix() * r);

  // Must follow SetWorldToCameraMatrix, since the plane is expressed in the reflected view. Sign 1
  // keeps what lies on the normal's side and cuts off what lies behind the mirror.
  const Vector4 clip = CameraSpacePlane(refl, p, n, 1.0f);
  Matrix4x4 proj = cur->projectionMatrix();
  CalculateObliqueMatrix(proj, clip);
  refl->SetProjectionMatrix(proj);

  // Layer 4 is left out of the reflection whatever m_ReflectLayers says: -1 becomes -17.
  refl->cullingMask = ~(1 << 4) & m_ReflectLayers;
  refl->targetTexture = texture_;
  {
    ScopedInvertCulling invert;
    const Vector3 oldPos = cur->transform().position();
    ScopedMove back(refl->transform(), oldPos);
    refl->transform().SetPosition(r.MultiplyPoint(oldPos));
    const Vector3 e = cur->transform().eulerAngles();
    refl->transform().SetEulerAngles({0, e.y, e.z});
    // Overrides the value CopyProjection took from the source, so it has to come after
    // UpdateCameraModes.
    refl->orthographic = IsOrthographic;
    refl->Render();
  }
  const auto& mats = rend->sharedMaterials();
  // These materials are shared, so other objects using them show this texture too.
  for (auto i = mats.size(); i-- > 0;)
    if (mats[i] && mats[i]->HasProperty("_MirrorTex")) mats[i]->SetTexture("_MirrorTex", texture_);
}

// May run twice, on disable and again on destroy: the second call finds no texture and an empty
// map. After a re-enable the next callback builds everything anew. Slots that meanwhile hold
// another texture are left alone.
void BakeMirror::Release() {
  if (texture_) {
    // Materials must not keep pointing at a texture that went back to the pool.
    if (auto* rend = GetComponent<Renderer>())
      for (const auto& m : rend->sharedMaterials())
        if (m && m->GetTexture("_MirrorTex") == texture_) m->SetTexture("_MirrorTex", nullptr);
    RenderTexture::ReleaseTemporary(texture_);
    texture_.reset();
  }
  for (auto& [c, go] : cameras_)
    if (SceneObject* o = go.Get()) Engine::DestroyImmediate(o);
  cameras_.clear();
}

void BakeMirror::OnDisable() { Release(); }

void BakeMirror::OnDestroy() {
  // Removed first: the hook captures this object, and a late call could recreate what Release
  // frees.
  Camera::RemoveHook(hook_);
  Release();
}

// --- Mirror -----------------------------------------------------------------------------------

void Mirror::Awake() {
  hook_ = Camera::AddWillRenderObject(&gameObject(), [this] { OnWillRenderObject(); });
}

// Works like BakeMirror's version, but the new camera object becomes a child of the source
// camera's object.
void Mirror::CreateMirrorObjects(Camera* c, Camera*& reflectionCamera) {
  const int size = m_TextureSize > 0 ? m_TextureSize : 1;
  if (!texture_ || oldTextureSize_ != size) {
    if (texture_) RenderTexture::ReleaseTemporary(texture_);
    texture_ = TakeReflectionTexture(size, false);
    oldTextureSize_ = size;
  }
  reflectionCamera = nullptr;
  auto it = cameras_.find(c);
  if (it != cameras_.end()) {
    if (SceneObject* go = it->second.Get()) reflectionCamera = go->GetComponent<Camera>();
  }
  if (reflectionCamera) return;
  SceneObject* go = MakeReflectionCamera("MirrorCamera", transform());
  go->SetParent(&c->gameObject(), true);
  reflectionCamera = go->GetComponent<Camera>();
  cameras_[c] = Handle<SceneObject>(go);
}

void Mirror::UpdateCameraModes(Camera* src, Camera* dest) {
  if (!src || !dest) return;
  // Neither mode clears colour, so copying it would let the previous image show through in the
  // reused texture; the reflection camera keeps its own clear mode instead.
  if (src->clearFlags == CameraClearFlags::Depth || src->clearFlags == CameraClearFlags::Nothing) {
    dest->backgroundColor = src->backgroundColor;
  } else {
    dest->clearFlags = src->clearFlags;
    dest->backgroundColor = src->backgroundColor;
    if (src->clearFlags == CameraClearFlags::Skybox) CopySkybox(src, dest);
  }
  CopyProjection(src, dest);
}

void Mirror::OnWillRenderObject() {
  // The source is always `cam`, whichever camera is drawing the object.
  SceneObject* camObject = cam.Get();
  Camera* c = camObject ? camObject->GetComponent<Camera>() : nullptr;
  if (!c || !isActiveAndEnabled()) return;
  if (!render_) render_ = GetComponent<Renderer>();
  if (!render_ || !render_->sharedMaterial() || !render_->enabled()) return;
  // Read once and kept: materials put on the renderer later are not picked up, and OnDestroy
  // clears exactly the set filled here.
  if (!materialsRead_) {
    shareMaterials_ = render_->sharedMaterials();
    materialsRead_ = true;
  }
  if (s_InsideRendering) return;
  ScopedFlag inside(s_InsideRendering);

  Camera* refl = nullptr;
  CreateMirrorObjects(c, refl);
  UpdateCameraModes(c, refl);

  const Vector3 pos = transform().position();
  // A flat mirror uses world up and ignores its own rotation. Otherwise the normal runs from the
  // camera to the mirror, so the plane turns to face the viewer: camera (0,0,-4) and mirror at the
  // origin give (0,0,1).
  const Vector3 normal = m_IsFlatMirror ? Vector3::up() : (pos - c->transform().position()).normalized();
  // Unlike BakeMirror, the clip offset moves the reflecting plane too, so it coincides with the
  // clip plane below: pos.y = 2 and offset 0.015 give y = 2.015 for both.
  const float d = -Vector3::Dot(normal, pos) - m_ClipPlaneOffset;
  Matrix4x4 r = Matrix4x4::identity();
  BakeMirror::CalculateReflectionMatrix(r, {normal.x, normal.y, normal.z, d});
  refl->SetWorldToCameraMatrix(c->worldToCameraMatrix() * r);
  const Vector4 clip =
      PlaneInView(refl->worldToCameraMatrix(), pos + normal * m_ClipPlaneOffset, normal, 1.0f);
  Matrix4x4 proj = c->projectionMatrix();
  BakeMirror::CalculateObliqueMatrix(proj, clip);
  refl->SetProjectionMatrix(proj);
  refl->cullingMask = m_ReflectLayers;
  refl->targetTexture = texture_;
  {
    const int oldLights = Camera::pixelLightCount();
    // Built before the count is changed, so the old value returns even when Render throws.
    struct RestoreLights {
      int n;
      ~RestoreLights() { Camera::SetPixelLightCount(n); }
    } restore{oldLights};
    if (m_DisablePixelLights) Camera::SetPixelLightCount(0);
    ScopedInvertCulling invert;
    const Vector3 oldPos = c->transform().position();
    ScopedMove back(refl->transform(), oldPos);
    refl->transform().SetPosition(r.MultiplyPoint(oldPos));
    const Vector3 e = c->transform().eulerAngles();
    // Pitch changes sign: a camera looking 30 degrees down is mirrored by one looking 30 degrees
    // up.
    refl->transform().SetEulerAngles({-e.x, e.y, e.z});
    refl->Render();
  }
  for (auto i = shareMaterials_.size(); i-- > 0;) {
    const auto& m = shareMaterials_[i];
    if (m && m->HasProperty("_Ref")) {
      m->SetTexture("_Ref", texture_);
      m->EnableKeyword("PLANE_REFLECTION");
    }
  }
}

// There is no OnDisable here, so a disabled mirror keeps its texture and cameras until this point.
// The texture comparison spares shared materials that another mirror has since filled.
void Mirror::OnDestroy() {
  Camera::RemoveHook(hook_);
  if (texture_) {
    for (const auto& m : shareMaterials_)
      if (m && m->GetTexture("_Ref") == texture_) {
        m->SetTexture("_Ref", nullptr);
        m->DisableKeyword("PLANE_REFLECTION");
      }
    RenderTexture::ReleaseTemporary(texture_);
    texture_.reset();
  }
  for (auto& [c, go] : cameras_)
    if (SceneObject* o = go.Get()) Engine::Destroy(o);
  cameras_.clear();
}
