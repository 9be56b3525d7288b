/*
 * Keeps a shadow camera matched to the projector beside it, and moves a simple blob under a bone
 * as the cheaper choice. Awake checks the projector, fixes the texture size by quality level and
 * installs the camera hooks; LateUpdate then creates the texture when flagged and copies the
 * projector's lens each frame. The blob component runs only below quality level 2.
 */
#include "render/shadow/shadow_projector.h"

#include <algorithm>

#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/engine/transform.h"
#include "resources/shaders/shaders.h"

using namespace platform;

void ShadowProjector::Awake() {
  projector_ = GetComponent<Projector>();
  // Leaves at most this object's own layer in the mask: layer 10 turns -1 into 1024. The & 31
  // keeps the shift inside an int.
  if (projector_) projector_->ignoreLayers &= (1 << (gameObject().layer() & 31));
  // Leaving here means camera_ stays null, so LateUpdate does nothing.
  if (!projector_ || !projector_->material || App::qualityLevel() <= 0) {
    if (App::isEditor())
      gameObject().SetActive(false);
    else
      Engine::Destroy(&gameObject());
    return;
  }
  const auto& shader = projector_->material->shader();
  if (!shader || !shader->isSupported()) {
    if (!App::isEditor()) {
      Engine::Destroy(&gameObject());
      return;
    }
    projector_->material->SetShader(Core::Shaders::GetShader(projector_->material->shaderName()));
  }
  // Replaces sizes set before Awake. Later changes take effect only when textureChanged is set as
  // well.
  TextureWidth = TextureHeight = App::qualityLevel() == 1 ? 256 : 512;

  camera_ = GetComponent<Camera>();
  if (camera_) {
    camera_->depth = -100;
    camera_->cullingMask = 1 << (gameObject().layer() & 31);
    camera_->clearFlags = CameraClearFlags::Depth;
    camera_->backgroundColor = Color(1, 1, 1, 0);
    camera_->useOcclusionCulling = false;
    camera_->renderingPath = RenderingPath::Forward;
    camera_->nearClipPlane = 0.01f;
    camera_->opaqueSortMode = OpaqueSortMode::NoDistanceSort;
    camera_->forceIntoRenderTexture = true;
    camera_->allowHDR = false;
    camera_->allowMSAA = false;
    camera_->depthTextureMode = DepthTextureNone;
    camera_->allowDynamicResolution = false;
  }
  // These hooks run for every camera, so both handlers compare against camera_ first.
  preHook_ = Camera::AddPreRender([this](Camera& c) { OnCamreaPreRender(c); });
  postHook_ = Camera::AddPostRender([this](Camera& c) { OnCamreaPostRender(c); });
}

void ShadowProjector::OnCamreaPreRender(Camera& ca) {
  if (&ca != camera_) return;
  // Saved on each render, so a limit changed elsewhere between frames is the one restored.
  globalMaximumLOD_ = Shader::globalMaximumLOD();
  Shader::SetGlobalMaximumLOD(10);
}

void ShadowProjector::OnCamreaPostRender(Camera& ca) {
  if (&ca != camera_) return;
  Shader::SetGlobalMaximumLOD(globalMaximumLOD_);
}

void ShadowProjector::LateUpdate() {
  if (!projector_ || !camera_) return;
  // With a size of zero or less the flag stays set, and the texture is made once both sizes are
  // positive.
  if (textureChanged && TextureWidth > 0 && TextureHeight > 0) {
    textureChanged = false;
    DestoryShadowTexture();
    RenderTextureDescriptor d;
    d.width = TextureWidth;
    d.height = TextureHeight;
    d.depthBuffer = 0;
    d.format = RenderTextureFormat::Depth;
    d.readWrite = RenderTextureReadWrite::Linear;
    d.antiAliasing = 1;
    shadowTexture_ = RenderTexture::GetTemporary(d);
    shadowTexture_->useMipMap = false;
    shadowTexture_->wrapMode = TextureWrapMode::Clamp;
    shadowTexture_->filterMode = FilterMode::Bilinear;
    shadowTexture_->DiscardContents();
    if (projector_->material) projector_->material->SetTexture("_ShadowTex", shadowTexture_);
    camera_->targetTexture = shadowTexture_;
  }
  // The camera must cover the same volume as the projector, or the shadow would land displaced.
  // The near plane is not copied; it stays at the 0.01 from Awake.
  camera_->orthographic = projector_->orthographic;
  camera_->orthographicSize = projector_->orthographicSize;
  camera_->fieldOfView = projector_->fieldOfView;
  camera_->aspect = projector_->aspectRatio;
  camera_->farClipPlane = projector_->farClipPlane;
}

// Camera and material let go before the texture returns to the pool, where it may be handed to
// another user. Repeated calls do nothing.
void ShadowProjector::DestoryShadowTexture() {
  if (!shadowTexture_) return;
  if (camera_) camera_->targetTexture.reset();
  if (projector_ && projector_->material) projector_->material->SetTexture("_ShadowTex", nullptr);
  RenderTexture::ReleaseTemporary(shadowTexture_);
  shadowTexture_.reset();
}

void ShadowProjector::OnDestroy() {
  // The hooks capture this component: they must not outlive it.
  Camera::RemoveHook(preHook_);
  Camera::RemoveHook(postHook_);
  DestoryShadowTexture();
}

void FollowShadow::Awake() {
  render_ = GetComponent<MeshRenderer>();
  if (!bones || App::qualityLevel() >= 2) {
    SetEnabled(false);
    if (render_) render_->SetEnabled(false);
  }
}

void FollowShadow::Update() {
  SceneObject* bone = bones.Get();
  if (!bone) return;
  // Local positions are read and written, so bone and blob line up only when their parents share
  // one space.
  const Vector3 p = bone->transform().localPosition();
  if (p.y < 0) {
    if (render_) render_->SetEnabled(false);
    return;
  }
  if (render_ && !render_->enabled()) render_->SetEnabled(true);
  // Shrinks with height: y = 0 gives 2, y = 1 gives 1, and from y = 2 on it is 0. The clamp
  // prevents a negative, mirrored scale.
  const float s = std::max(0.0f, (1 - 0.5f * p.y) * 2);
  transform().SetLocalScale({s * Scale.x, s * Scale.y, s * Scale.z});
  transform().SetLocalPosition({p.x + Offset.x, 0.01f, p.z + Offset.z});
}
