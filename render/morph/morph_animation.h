// MorphAnimation: a character shown by per-frame baked meshes instead of skinning. At creation
// it finds the first skinned renderer among its object and children (its root bone's object is
// deactivated, the renderer switched off), switches its legacy animation off (it is only
// sampled; culling based on renderers) and shows the mesh through a new display object under the
// skinned renderer. Its MorphBehaviour advances it and draws its frames (morph_engine.h). The game
// changes clips through the animation component's current clip and sets StartTime and Speed.
//
// Ownership: the engine owns the component and the display object. Thread-safety: main thread
// only. Failure: without a skinned renderer with a mesh or an animation component the set-up
// logs an engine error and switches the component off.
#pragma once

#include <memory>

#include "platform/assets/animation.h"
#include "platform/assets/renderer.h"
#include "platform/engine/component.h"
#include "render/morph/morph_animation_clip.h"

namespace Core {

class MorphBehaviour;

class MorphAnimation : public platform::Component {
 public:
  std::string TypeName() const override { return "MorphAnimation"; }

  // A time offset consumed by the next update.
  float StartTime = 0;
  float Speed = 1;

  // --- driven by the behaviour ---
  // Follows the current clip and advances the time; orders the frame to show.
  void OnBeforeUpdate();
  // Shows the ordered frame.
  void OnUpdate();
  // Active display object (what the behaviour checks before driving it).
  bool displayActive() const;

  // --- state, for the behaviour and for inspection ---
  platform::SkinnedMeshRenderer* smr() const { return smr_.Get(); }
  platform::Animation* anim() const { return anim_.Get(); }
  platform::MeshFilter* meshFilter() const { return meshFilter_.Get(); }
  platform::SceneObject* displayObject() const { return display_.Get(); }
  MorphAnimationClip* clip() const { return clip_; }
  float time() const { return time_; }
  int nowFrame() const { return nowFrame_; }
  int nextFrame() const { return nextFrame_; }

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;

 private:
  platform::Handle<platform::SkinnedMeshRenderer> smr_;
  platform::Handle<platform::Animation> anim_;
  platform::Handle<platform::MeshFilter> meshFilter_;
  platform::Handle<platform::SceneObject> display_;
  platform::Handle<MorphBehaviour> morph_;
  std::shared_ptr<platform::AnimationClip> ac_;
  MorphAnimationClip* clip_ = nullptr;  // owned by morph_
  float time_ = 0;
  int nowFrame_ = -1;
  int nextFrame_ = 0;
};

}  // namespace Core
