// Core::EffectSimulater: skips or jumps an effect (its particle systems and the animations below
// it) in time. SetSkipTime poses the animations at t and has the particles advanced by t on the
// next frame; JumpSimulaterTime plays the animations from t and re-simulates the particles to t.
// Each frame the particles advance by the frame's delta time, or once by a pending skip.
//
// The animations it drives are those of the object and its active children, last found first,
// without the object's own one (the first found when the object has one).
// After a jump the particles stand at t and the next frame advances them by its delta time.
//
// Ownership: the engine owns the component; particle systems are held by handle (a destroyed
// one is skipped). Thread-safety: main thread only. Nothing here fails.
#pragma once

#include <vector>

#include "platform/assets/animation.h"
#include "platform/assets/particle_system.h"

namespace Core {

class EffectSimulater : public platform::Component {
 public:
  std::vector<platform::Handle<platform::ParticleSystem>> particles;
  bool particlesFound = false;  // the list exists (after the start step)
  float skipTime = 0;
  float time = 0;

  void SetSkipTime(float t);
  void JumpSimulaterTime(float jumpTime);
  std::string TypeName() const override { return "EffectSimulater"; }

 protected:
  void OnEnable() override;
  void Start() override;
  void Update() override;

 private:
  // Last found first, without the object's own.
  std::vector<platform::Animation*> Animations() const;
};

}  // namespace Core
