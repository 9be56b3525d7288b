#include "platform/assets/camera.h"

#include <map>

#include "platform/engine/transform.h"

namespace platform {
namespace {

struct CameraWorld {
  std::map<std::uint64_t, Camera::Hook> pre, post;
  struct Listener {
    Handle<SceneObject> object;
    std::function<void()> fn;
  };
  std::map<std::uint64_t, Listener> willRender;
  std::uint64_t nextHandle = 1;
  std::vector<Camera*> current;  // a stack: a hook may render another camera
  std::vector<CameraRenderRecord> log;
  bool invertCulling = false;
  int pixelLights = 4;
};

CameraWorld& world() {
  static CameraWorld w;
  return w;
}

void RunHooks(const std::map<std::uint64_t, Camera::Hook>& hooks, Camera& cam) {
  // A hook may remove hooks: walk a copy.
  std::vector<Camera::Hook> copy;
  copy.reserve(hooks.size());
  for (const auto& [h, fn] : hooks) copy.push_back(fn);
  for (const auto& fn : copy) fn(cam);
}

}  // namespace

Matrix4x4 Camera::worldToCameraMatrix() const {
  if (worldToCamera_) return *worldToCamera_;
  return Matrix4x4::Scale({1, 1, -1}) * transform().worldToLocalMatrix();
}

Matrix4x4 Camera::projectionMatrix() const {
  if (projection_) return *projection_;
  if (orthographic) {
    const float h = orthographicSize, w = orthographicSize * aspect;
    return Matrix4x4::Ortho(-w, w, -h, h, nearClipPlane, farClipPlane);
  }
  return Matrix4x4::Perspective(fieldOfView, aspect, nearClipPlane, farClipPlane);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& p) const {
  const Vector3 v = worldToCameraMatrix().MultiplyPoint3x4(p);
  const Vector4 c = projectionMatrix() * Vector4(v.x, v.y, v.z, 1);
  if (c.w == 0) return {0.5f, 0.5f, -v.z};
  return {(c.x / c.w + 1) * 0.5f, (c.y / c.w + 1) * 0.5f, -v.z};
}

void Camera::Render() {
  CameraWorld& w = world();
  w.current.push_back(this);
  struct Pop {
    ~Pop() { world().current.pop_back(); }
  } pop;
  RunHooks(w.pre, *this);
  std::vector<std::function<void()>> listeners;
  for (const auto& [h, l] : w.willRender) {
    SceneObject* o = l.object.Get();
    if (o && o->activeInHierarchy() && ((cullingMask >> (o->layer() & 31)) & 1)) listeners.push_back(l.fn);
  }
  for (const auto& fn : listeners) fn();
  CameraRenderRecord r;
  r.objectName = gameObject().name();
  r.worldToCamera = worldToCameraMatrix();
  r.projection = projectionMatrix();
  r.nearClip = nearClipPlane;
  r.farClip = farClipPlane;
  r.cullingMask = cullingMask;
  r.clearFlags = clearFlags;
  r.invertCulling = w.invertCulling;
  r.globalMaximumLOD = Shader::globalMaximumLOD();
  r.pixelLightCount = w.pixelLights;
  r.target = targetTexture;
  r.position = transform().position();
  r.eulerAngles = transform().eulerAngles();
  r.orthographic = orthographic;
  if (targetTexture) targetTexture->NoteRead();
  w.log.push_back(std::move(r));
  RunHooks(w.post, *this);
}

std::uint64_t Camera::AddPreRender(Hook hook) {
  const auto h = world().nextHandle++;
  world().pre[h] = std::move(hook);
  return h;
}

std::uint64_t Camera::AddPostRender(Hook hook) {
  const auto h = world().nextHandle++;
  world().post[h] = std::move(hook);
  return h;
}

std::uint64_t Camera::AddWillRenderObject(SceneObject* object, std::function<void()> fn) {
  const auto h = world().nextHandle++;
  world().willRender[h] = {Handle<SceneObject>(object), std::move(fn)};
  return h;
}

void Camera::RemoveHook(std::uint64_t handle) {
  world().willRender.erase(handle);
  world().pre.erase(handle);
  world().post.erase(handle);
}

std::size_t Camera::hookCount() {
  return world().pre.size() + world().post.size() + world().willRender.size();
}
Camera* Camera::current() { return world().current.empty() ? nullptr : world().current.back(); }
const std::vector<CameraRenderRecord>& Camera::renderLog() { return world().log; }
void Camera::ClearRenderLog() { world().log.clear(); }
bool Camera::invertCulling() { return world().invertCulling; }
void Camera::SetInvertCulling(bool on) { world().invertCulling = on; }
int Camera::pixelLightCount() { return world().pixelLights; }
void Camera::SetPixelLightCount(int n) { world().pixelLights = n; }

void Camera::ResetAll() {
  const auto next = world().nextHandle;
  world() = CameraWorld{};
  world().nextHandle = next;
}

}  // namespace platform
