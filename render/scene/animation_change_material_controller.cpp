#include "render/scene/animation_change_material_controller.h"

#include <cmath>
#include <limits>

#include "platform/base/time.h"

using namespace platform;

namespace Core {

void AnimationChangeMaterialController::Awake() {
  ani_ = GetComponent<Animation>();
  skinMesh_ = GetComponent<SkinnedMeshRenderer>();
}

void AnimationChangeMaterialController::Apply(const std::shared_ptr<Material>& m) {
  if (!m || !skinMesh_ || m == applied_) return;
  skinMesh_->SetMaterial(m);
  applied_ = m;
}

void AnimationChangeMaterialController::Reset() {
  time = 0;
  Apply(originMateiral);
}

void AnimationChangeMaterialController::OnEnable() {
  time = 0;
  Apply(defaultMaterial);
}

void AnimationChangeMaterialController::OnDisable() { Apply(defaultMaterial); }

void AnimationChangeMaterialController::Update() {
  if (!changeMaterial || animationName.empty() || !ani_ || !ani_->isPlaying()) return;
  const std::string& current = ani_->playingClip();
  if (!seen_ || current != ac_) {
    seen_ = true;
    ac_ = current;
    time = 0;
    if (current == animationName) {
      Apply(originMateiral);
      clipLength = ani_->ClipLength(current).value_or(0);
      const auto clip = ani_->ClipObject(current);
      const float fps = clip ? clip->frameRate : 0;
      frameRate = fps > 0 && std::isfinite(fps) ? 1 / fps : 0;
      // Compared as floats first: a frame count past the 16-bit range is no frame number.
      const float frames = frameRate > 0 ? std::ceil(clipLength / frameRate) : 0;
      totalFrames = frames >= 0 && frames <= std::numeric_limits<std::int16_t>::max()
                        ? static_cast<std::int16_t>(frames)
                        : 0;
    }
  }
  if (current != animationName || frameRate <= 0 || totalFrames <= 0) return;
  time += Time::deltaTime();
  const float f = time >= clipLength ? static_cast<float>(totalFrames - 1) : std::trunc(time / frameRate);
  if (f == static_cast<float>(changeMaterialFrame)) Apply(changeMaterial);
}

}  // namespace Core
