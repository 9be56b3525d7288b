// Core::AnimationChangeMaterialController: while the object's animation plays `animationName`,
// the skinned renderer takes `changeMaterial` at frame `changeMaterialFrame` of that clip, and
// `originMateiral` when that clip starts; `defaultMaterial` on enable and disable.
//
// A material is applied as the renderer's own copy, and only when it differs from the one
// applied last (a frame that stays on the switch frame, or the clip's last frame, makes no new
// copies). The frame is time / (1 / clip frames per second) truncated, and the clip's last frame
// from its length on, so a switch frame beyond the clip never switches.
//
// Ownership: the engine owns the component; materials are shared.
// Thread-safety: main thread only.
// Failure: a clip without a clip object or with a frame rate that is not positive and finite
// never switches; missing materials, animation or renderer make their step do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/assets/animation.h"
#include "platform/assets/renderer.h"

namespace Core {

class AnimationChangeMaterialController : public platform::Component {
 public:
  std::shared_ptr<platform::Material> originMateiral, changeMaterial, defaultMaterial;
  std::string animationName;
  int changeMaterialFrame = 0;

  void Reset();
  std::string TypeName() const override { return "AnimationChangeMaterialController"; }

  float time = 0;
  std::int16_t totalFrames = 0;
  float frameRate = 0;  // seconds per frame
  float clipLength = 0;

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void Apply(const std::shared_ptr<platform::Material>& m);

  platform::SkinnedMeshRenderer* skinMesh_ = nullptr;
  platform::Animation* ani_ = nullptr;
  bool seen_ = false;  // ac_ holds the clip seen last
  std::string ac_;
  std::shared_ptr<platform::Material> applied_;
};

}  // namespace Core
