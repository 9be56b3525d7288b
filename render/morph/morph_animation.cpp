/*
 * Plays a legacy animation by swapping per-frame meshes into a mesh filter. Awake hides the
 * skinned rig, builds the display object and registers with a behaviour obtained from the shared
 * MorphEngine. OnBeforeUpdate then follows the current clip, advances the time and orders a frame,
 * and OnUpdate has to come after it, because nextFrame_ carries the chosen frame between them.
 */
#include "render/morph/morph_animation.h"

#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/engine/engine.h"
#include "render/morph/morph_engine.h"

namespace Core {

using platform::EngineLog;

void MorphAnimation::Awake() {
  auto* smr = gameObject().GetComponentInChildren<platform::SkinnedMeshRenderer>(true);
  auto* anim = GetComponent<platform::Animation>();
  if (!smr || !smr->sharedMesh || !anim) {
    EngineLog::Error("MorphAnimation on " + gameObject().name() +
                     " needs a skinned renderer with a mesh and an animation component");
    SetEnabled(false);
    return;
  }
  smr_ = platform::Handle<platform::SkinnedMeshRenderer>(smr);
  anim_ = platform::Handle<platform::Animation>(anim);
  if (platform::Transform* root = smr->rootBone()) root->gameObject().SetActive(false);
  smr->SetEnabled(false);
  anim->SetEnabled(false);
  anim->cullingType = platform::AnimationCullingType::BasedOnRenderers;

  platform::SceneObject* display = platform::SceneObject::Create({});
  // Parenting without keeping the world position leaves the new object's local transform as it is,
  // so it moves with the skinned renderer's object.
  display->SetParent(&smr->gameObject(), false);
  auto* mf = display->AddComponent<platform::MeshFilter>();
  mf->sharedMesh = smr->sharedMesh;
  display->AddComponent<platform::MeshRenderer>()->SetSharedMaterials(smr->sharedMaterials());
  display_ = platform::Handle<platform::SceneObject>(display);
  meshFilter_ = platform::Handle<platform::MeshFilter>(mf);

  if (!MorphEngine::Instance()) MorphEngine::CreateInstance();
  // Registration comes last, when the handles are filled. If no engine or behaviour is available,
  // morph_ stays empty and OnBeforeUpdate returns early.
  if (MorphEngine* engine = MorphEngine::Instance()) {
    if (MorphBehaviour* b = engine->GetMorphBehaviour(*this)) {
      morph_ = platform::Handle<MorphBehaviour>(b);
      b->Registory(this);
    }
  }
}

void MorphAnimation::OnEnable() {
  time_ = 0;
  nextFrame_ = 0;
  // What was shown before may have been pooled and rewritten meanwhile.
  nowFrame_ = -1;
}

bool MorphAnimation::displayActive() const {
  const platform::SceneObject* d = display_.Get();
  return d && d->activeInHierarchy();
}

void MorphAnimation::OnBeforeUpdate() {
  MorphBehaviour* morph = morph_.Get();
  platform::Animation* anim = anim_.Get();
  if (!morph || !anim) return;
  const auto current = anim->clipObject();
  // On a clip change StartTime becomes the new time; otherwise it is added once, so 0.5 with Speed
  // 2 and a delta of 0.02 advances the time by 0.54. The reference count moves from the old record
  // to the new one, and a clip without a record is not looked up again until the clip changes.
  if (current != ac_) {
    ac_ = current;
    time_ = StartTime;
    StartTime = 0;
    nextFrame_ = 0;
    nowFrame_ = -1;  // the new record's slot of the same index is another mesh
    if (clip_) --clip_->RefCount;
    clip_ = morph->GetClip(ac_);
    if (!clip_) return;
    ++clip_->RefCount;
  } else {
    time_ += platform::Time::deltaTime() * Speed + StartTime;
    StartTime = 0;
    if (!clip_) return;
  }
  nextFrame_ = clip_->TimeToFrame(time_);
  clip_->OrderFrame(nextFrame_);
}

void MorphAnimation::OnUpdate() {
  platform::MeshFilter* mf = meshFilter_.Get();
  platform::SkinnedMeshRenderer* smr = smr_.Get();
  if (!clip_ || !ac_ || !mf || !smr) return;
  // Also redraw when the slot's mesh is not the one shown: it was pooled while the display
  // object was inactive.
  const auto& slot = clip_->meshs.empty() ? nullptr : clip_->meshs[static_cast<std::size_t>(clip_->Reduce(nextFrame_))];
  // An empty slot also forces a draw, even when the frame number has not changed.
  if (nextFrame_ != nowFrame_ || !slot || slot != mf->sharedMesh) {
    clip_->DrawFrame(nextFrame_, *mf, *smr, ac_, gameObject());
    nowFrame_ = nextFrame_;
  }
}

void MorphAnimation::OnDestroy() {
  // Each handle is tested because its object may already be gone at teardown.
  if (platform::Animation* anim = anim_.Get()) {
    anim->Stop();
    anim->SetEnabled(false);
  }
  ac_.reset();
  clip_ = nullptr;
  if (platform::SceneObject* d = display_.Get()) d->SetActive(false);
  if (MorphBehaviour* morph = morph_.Get()) morph->UnRegistory(this);
}

}  // namespace Core
