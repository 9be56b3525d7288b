// Baked vertex animation for crowds: MorphEngine, the one component (on the scene object
// "MorphEngine") that holds a MorphBehaviour per shared source mesh. MorphBehaviour drives every
// MorphAnimation of its mesh in its late update: order the frames to show, pool the meshes of
// frames nobody shows, draw. See morph_animation.h for the character side.
//
// Ownership: the engine owns the components; the behaviour owns its clip records and the pool
// of spare meshes (shared with the display objects' filters while shown). Destroying the engine
// destroys its behaviours; a destroyed behaviour destroys its animation components, returns every
// record's meshes to the pool and destroys the pooled meshes.
// Thread-safety: main thread only. Failure: a clip without frames is refused by GetClip (no
// record; logged once per clip), and its characters show the unanimated mesh.
#pragma once

#include <list>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "foundation/singleton_behaviour.h"
#include "platform/assets/animation_clip.h"
#include "platform/assets/mesh.h"
#include "platform/engine/component.h"
#include "render/morph/morph_animation_clip.h"

namespace Core {

class MorphAnimation;

class MorphBehaviour : public platform::Component {
 public:
  MorphBehaviour() = default;
  // A copy made by Instantiate starts empty: records and meshes belong to one behaviour.
  MorphBehaviour(const MorphBehaviour&) = delete;
  std::string TypeName() const override { return "MorphBehaviour"; }
  // Takes the source mesh and the clip capacity from the first character.
  void Init(MorphAnimation& animation);

  void Registory(MorphAnimation* animation);
  void UnRegistory(MorphAnimation* animation);
  // None for no clip or a clip without frames; else the record of the clip, made on first use.
  MorphAnimationClip* GetClip(const std::shared_ptr<platform::AnimationClip>& ac);

  std::shared_ptr<platform::Mesh> sharedMesh;
  std::vector<std::unique_ptr<MorphAnimationClip>> clips;
  std::list<platform::Handle<MorphAnimation>> animations;
  MorphAnimationClip::MeshStack recycles;

 protected:
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  std::set<int> refused_;  // clips logged as having no frames
};

class MorphEngine : public SingletonBehaviour<MorphEngine> {
 public:
  std::string TypeName() const override { return "MorphEngine"; }

  // Makes the object "MorphEngine" with the component when there is no instance.
  static void CreateInstance();
  // Count users of the instance (none: nothing). A release that leaves the count at 0 or below
  // destroys the instance's object (at the end of the frame).
  static void Retain();
  static void Release();

  // The behaviour of the animation's source mesh, added and initialised from it when absent.
  MorphBehaviour* GetMorphBehaviour(MorphAnimation& animation);

  std::unordered_map<int, platform::Handle<MorphBehaviour>> behaviours;
  int refCount = 0;

 protected:
  void Created() override;
  void Destroyed() override;
};

}  // namespace Core
