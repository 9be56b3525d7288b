// MorphAnimationClip: one animation clip baked for one shared skinned mesh. Each frame is sampled
// and skinned once, its positions kept in `verts`; the mesh objects that show the frames cycle
// through the owning behaviour's spare-mesh stack `recycles`.
//
// Frame indices handed in may be unreduced (a looping character's index keeps growing); they are
// used modulo `totulFrames` (floor modulo, so negative indices wrap too). A frame is baked by
// sampling the clip at `frameRate` x its reduced index, so a slot holds the same pose whichever
// loop baked it first.
//
// Ownership: owned by its MorphBehaviour, which outlives it and owns `recycles`; meshes are
// shared with the display objects' mesh filters. Thread-safety: main thread only.
// Failure: Create answers null (the caller logs) for a clip without frames; DrawFrame leaves the
// frame empty when the bake is refused (the renderer logs why).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/animation_clip.h"
#include "platform/assets/mesh.h"
#include "platform/assets/renderer.h"
#include "platform/engine/scene_object.h"

namespace Core {

class MorphAnimationClip {
 public:
  using MeshStack = std::vector<std::shared_ptr<platform::Mesh>>;

  // Null, with `error` set, when the clip has no frames (length or frames per second not
  // positive and finite) or more than 32767 of them.
  static std::unique_ptr<MorphAnimationClip> Create(const platform::AnimationClip& ac,
                                                    std::shared_ptr<platform::Mesh> sharedMesh,
                                                    MeshStack* recycles, std::string& error);

  int NameHash = 0;
  int RefCount = 0;
  std::shared_ptr<platform::Mesh> sharedMesh;
  MeshStack* recycles = nullptr;
  float length = 0;
  float frameRate = 0;  // seconds per frame
  std::int16_t totulFrames = 0;
  std::vector<std::shared_ptr<platform::Mesh>> meshs;
  std::vector<bool> ordered;
  // Each baked frame's positions, as the baked mesh's snapshot (shared, never changed).
  std::vector<platform::MeshStream<platform::Vector3>> verts;
  bool IsOnce = false;

  // The frame of a playing time: play-once clips hold their last frame from `length` on and
  // their first before 0; looping clips answer the unreduced index (negative before 0).
  int TimeToFrame(float time) const;
  // `frameId` modulo totulFrames, in [0, totulFrames).
  int Reduce(int frameId) const;
  void OrderFrame(int frameId);
  void DrawFrame(int frameId, platform::MeshFilter& mf, platform::SkinnedMeshRenderer& smr,
                 const std::shared_ptr<platform::AnimationClip>& ac, platform::SceneObject& o);
  void RecycleMesh();
  void Dispose();

 private:
  MorphAnimationClip() = default;
  std::vector<bool> baked_;  // verts[i] holds a bake (a mesh may have no vertices)
};

}  // namespace Core
