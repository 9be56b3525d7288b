/*
 * Renders a camera by running callbacks in a fixed order, appending a record of its matrices and
 * settings to a log, and passing a temporary image through the components that take one. The order
 * in Render is pre hooks, OnPreRender, will-render listeners, the record, OnPostRender, the image
 * chain, then post hooks. Hooks, log, camera stack and global settings share one CameraWorld
 * without a lock. Callbacks may change hooks or components during a render, so Render works from
 * copies and handles.
 */
#include "platform/assets/camera.h"

#include <map>

#include "platform/app/app.h"
#include "platform/assets/graphics.h"
#include "platform/engine/transform.h"

namespace platform {
namespace {

struct CameraWorld {
  // Keyed by handle, and handles only grow, so hooks run in the order they were added.
  std::map<std::uint64_t, Camera::Hook> pre, post;
  struct Listener {
    Handle<SceneObject> object;
    std::function<void()> fn;
  };
  std::map<std::uint64_t, Listener> willRender;
  // One counter serves all three maps, so a handle belongs to a single hook and RemoveHook can try
  // each map.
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
  // A hook removed by an earlier one in this pass still runs; one added during the pass waits for
  // the next.
  copy.reserve(hooks.size());
  for (const auto& [h, fn] : hooks) copy.push_back(fn);
  for (const auto& fn : copy) fn(cam);
}

}  // namespace

Matrix4x4 Camera::worldToCameraMatrix() const {
  if (worldToCamera_) return *worldToCamera_;
  // Negates z: a point at local z 5 gets view z -5.
  return Matrix4x4::Scale({1, 1, -1}) * transform().worldToLocalMatrix();
}

Matrix4x4 Camera::projectionMatrix() const {
  if (projection_) return *projection_;
  if (orthographic) {
    // orthographicSize is half the view height: size 5 with aspect 2 spans -10 to 10 across and -5
    // to 5 up.
    const float h = orthographicSize, w = orthographicSize * aspect;
    return Matrix4x4::Ortho(-w, w, -h, h, nearClipPlane, farClipPlane);
  }
  return Matrix4x4::Perspective(fieldOfView, aspect, nearClipPlane, farClipPlane);
}

// Maps x and y from -1..1 to 0..1, so c.x / c.w of 0.5 gives 0.75. The returned z is the view
// depth, positive in front of the camera. With w at 0 there is nothing to divide by, and the
// answer is the viewport centre.
Vector3 Camera::WorldToViewportPoint(const Vector3& p) const {
  const Vector3 v = worldToCameraMatrix().MultiplyPoint3x4(p);
  const Vector4 c = projectionMatrix() * Vector4(v.x, v.y, v.z, 1);
  if (c.w == 0) return {0.5f, 0.5f, -v.z};
  return {(c.x / c.w + 1) * 0.5f, (c.y / c.w + 1) * 0.5f, -v.z};
}

void Camera::Render() {
  CameraWorld& w = world();
  w.current.push_back(this);
  // Pops on every exit, exceptions included, so current() goes back to the camera whose render
  // encloses this one.
  struct Pop {
    ~Pop() { world().current.pop_back(); }
  } pop;
  RunHooks(w.pre, *this);
  // Chosen before OnPreRender runs, so an object switched off there still gets its call in this
  // render.
  std::vector<std::function<void()>> listeners;
  for (const auto& [h, l] : w.willRender) {
    SceneObject* o = l.object.Get();
    // Layer 5 passes when bit 5 of the mask is set; & 31 keeps the shift in range.
    if (o && o->activeInHierarchy() && ((cullingMask >> (o->layer() & 31)) & 1)) listeners.push_back(l.fn);
  }
  // Components may switch each other off (or destroy themselves) from these calls: hold handles.
  std::vector<Handle<CameraComponent>> parts;
  for (CameraComponent* c : gameObject().GetComponents<CameraComponent>()) parts.emplace_back(c);
  // Looked up again before each call, because an earlier callback may have disabled or destroyed
  // the component.
  auto live = [](const Handle<CameraComponent>& h) {
    CameraComponent* c = h.Get();
    return c && c->isActiveAndEnabled() ? c : nullptr;
  };
  for (const auto& h : parts)
    if (CameraComponent* c = live(h)) c->OnPreRender();
  for (const auto& fn : listeners) fn();
  // Picked after the listeners, so a component switched off by then causes no image to be
  // allocated.
  std::vector<Handle<CameraComponent>> takers;
  for (const auto& h : parts)
    if (CameraComponent* c = live(h); c && c->takesImage()) takers.push_back(h);
  std::shared_ptr<RenderTexture> image;
  // Until the chain takes it over, the image goes back to the pool if a callback throws.
  struct Unused {
    // A reference, so it reads null once the image has been moved into RunImageChain, and the
    // image is not released twice.
    std::shared_ptr<RenderTexture>& image;
    ~Unused() {
      if (image) RenderTexture::ReleaseTemporary(image);
    }
  } unused{image};
  RenderTextureDescriptor imageDesc;
  if (!takers.empty()) {
    imageDesc.width = targetTexture ? targetTexture->width() : App::screenWidth();
    imageDesc.height = targetTexture ? targetTexture->height() : App::screenHeight();
    imageDesc.format = targetTexture ? targetTexture->format() : RenderTextureFormat::ARGB32;
    imageDesc.depthBuffer = 24;
    image = RenderTexture::GetTemporary(imageDesc);
  }
  // Filled after OnPreRender and the listeners, so changes they make to the camera show up in the
  // record.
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
  r.target = image ? image : targetTexture;
  r.position = transform().position();
  r.eulerAngles = transform().eulerAngles();
  r.orthographic = orthographic;
  if (r.target) r.target->NoteRead();
  w.log.push_back(std::move(r));
  for (const auto& h : parts)
    if (CameraComponent* c = live(h)) c->OnPostRender();
  if (image) RunImageChain(takers, std::move(image), imageDesc);
  RunHooks(w.post, *this);
}

// Each component reads what the one before it wrote. With three, the first writes one temporary,
// the second another, and the last writes targetTexture, which may be null.
void Camera::RunImageChain(const std::vector<Handle<CameraComponent>>& takers,
                           std::shared_ptr<RenderTexture> source, RenderTextureDescriptor desc) {
  desc.depthBuffer = 0;
  // Holds the source and the temporaries made below; targetTexture is left out because the chain
  // does not own it.
  std::vector<std::shared_ptr<RenderTexture>> own{source};
  // A throwing effect must not leak the chain's textures.
  struct Release {
    std::vector<std::shared_ptr<RenderTexture>>& list;
    ~Release() {
      for (const auto& t : list) RenderTexture::ReleaseTemporary(t);
    }
  } release{own};
  std::vector<CameraComponent*> live;
  for (const auto& h : takers)
    if (CameraComponent* c = h.Get(); c && c->isActiveAndEnabled()) live.push_back(c);
  if (live.empty()) {
    // OnPostRender may have switched off every taker, and the rendered image must still reach the
    // target.
    Graphics::Blit(source, targetTexture);
    return;
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    std::shared_ptr<RenderTexture> dest = targetTexture;
    if (i + 1 < live.size()) {
      dest = RenderTexture::GetTemporary(desc);
      own.push_back(dest);
    }
    live[i]->OnRenderImage(source, dest);
    source = dest;
  }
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

// Erasing an absent key does nothing, so an unknown or already removed handle is harmless.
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
  // The counter survives the reset, so a handle from before it cannot remove a hook added
  // afterwards.
  const auto next = world().nextHandle;
  world() = CameraWorld{};
  world().nextHandle = next;
}

}  // namespace platform
