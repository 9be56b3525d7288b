#include "render/scene/effect_simulater.h"

#include "platform/base/time.h"

using namespace platform;

namespace Core {

std::vector<Animation*> EffectSimulater::Animations() const {
  std::vector<Animation*> found = gameObject().GetComponentsInChildren<Animation>(false);
  std::size_t first = 0;
  if (!found.empty() && &found.front()->gameObject() == &gameObject()) first = 1;
  std::vector<Animation*> out;
  for (std::size_t i = found.size(); i > first; --i) out.push_back(found[i - 1]);
  return out;
}

void EffectSimulater::OnEnable() {
  if (skipTime > 0) SetSkipTime(skipTime);
}

void EffectSimulater::Start() {
  particles.clear();
  for (ParticleSystem* p : gameObject().GetComponentsInChildren<ParticleSystem>(false))
    particles.emplace_back(p);
  particlesFound = true;
}

void EffectSimulater::SetSkipTime(float t) {
  skipTime = time = t;
  for (Animation* a : Animations()) {
    a->playAutomatically = false;
    if (auto clip = a->clipObject()) clip->SampleAnimation(a->gameObject(), t);
    a->SetEnabled(false);
  }
}

void EffectSimulater::JumpSimulaterTime(float jumpTime) {
  time = jumpTime;
  for (Animation* a : Animations()) {
    a->playAutomatically = true;
    if (a->clip.empty()) continue;
    a->SetEnabled(true);
    // Play starts a clip from its start: the jump's time is set on the playing clip.
    a->Play();
    a->SetStateTime(a->clip, time);
  }
  if (particlesFound)
    for (auto it = particles.rbegin(); it != particles.rend(); ++it)
      if (ParticleSystem* p = it->Get()) p->Simulate(time, true, true, false);
  // The particles stand at the jump's time now; applying it again next frame would double it.
  time = 0;
}

void EffectSimulater::Update() {
  if (time <= 0) time = Time::deltaTime();
  for (auto it = particles.rbegin(); it != particles.rend(); ++it)
    if (ParticleSystem* p = it->Get()) p->Simulate(time, false, false, false);
  time = 0;
}

}  // namespace Core
