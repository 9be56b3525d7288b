// SpriteAnimation: plays a sequence of a shared SpriteFrames on the object's sprite renderer,
// looping: entry trunc(elapsed / fps) modulo the length, fps being seconds per frame despite
// its name. An empty entry shows no sprite; an empty sequence stops playing.
//
// Ownership: the engine owns the component; the frames and the playing sequence are shared.
// Thread-safety: main thread only.
// Failure: Play of a sequence SharedFrames lacks throws std::out_of_range (see SpriteFrames) and
// changes nothing; Play without SharedFrames stops. An fps that is not positive and finite stops
// playing with one engine error.
#pragma once

#include <memory>
#include <string>

#include "platform/assets/renderer.h"
#include "render/scene/sprite_frames.h"

class SpriteAnimation : public platform::Component {
 public:
  float fps = 1.0f / 30;

  void Play(const std::string& name);
  void SetSprite(std::shared_ptr<platform::Sprite> sp);
  void SetSharedFrames(std::shared_ptr<SpriteFrames> sfs) { SharedFrames_ = std::move(sfs); }
  const std::shared_ptr<SpriteFrames>& SharedFrames() const { return SharedFrames_; }
  bool playing() const { return sprites_ != nullptr; }
  float elapsed() const { return elapsed_; }
  std::string TypeName() const override { return "SpriteAnimation"; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  platform::SpriteRenderer* spr_ = nullptr;
  std::shared_ptr<SpriteFrames> SharedFrames_;
  std::shared_ptr<SpriteFrames::Sequence> sprites_;
  float elapsed_ = 0;
};
