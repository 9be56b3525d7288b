#include "render/scene/sprite_animation.h"

#include <cmath>

#include "platform/base/log.h"
#include "platform/base/time.h"

void SpriteAnimation::Awake() { spr_ = GetComponent<platform::SpriteRenderer>(); }

void SpriteAnimation::Play(const std::string& name) {
  std::shared_ptr<SpriteFrames::Sequence> seq;
  if (SharedFrames_) seq = SharedFrames_->GetFrames(name);
  sprites_ = seq && !seq->empty() ? seq : nullptr;
  elapsed_ = 0;
}

void SpriteAnimation::SetSprite(std::shared_ptr<platform::Sprite> sp) {
  if (spr_) spr_->sprite = std::move(sp);
}

void SpriteAnimation::Update() {
  if (!sprites_) return;
  elapsed_ += platform::Time::deltaTime();
  if (sprites_->empty()) return;  // emptied by Clear-and-refill elsewhere: nothing to show
  // Compared as floats first: a frame index past any int (fps 0, huge times) is no index.
  if (!(fps > 0) || !std::isfinite(fps)) {
    platform::EngineLog::Error("SpriteAnimation on " + name() + " has fps " + std::to_string(fps) +
                               ": stopped");
    sprites_.reset();
    return;
  }
  const double frame = std::floor(static_cast<double>(elapsed_) / fps);
  const auto index = static_cast<std::size_t>(std::fmod(frame, static_cast<double>(sprites_->size())));
  if (spr_) spr_->sprite = (*sprites_)[index];
}
