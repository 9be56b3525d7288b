/*
 * Each Simulate call is logged, then moves the clock of this system and, when asked, of the
 * systems below it.
 */
#include "platform/assets/particle_system.h"

namespace platform {

void ParticleSystem::Advance(const SimulateCall& call) {
  log_.push_back(call);
  time_ = call.restart ? call.t : time_ + call.t;
}

void ParticleSystem::Simulate(float t, bool withChildren, bool restart, bool fixedTimeStep) {
  const SimulateCall call{t, withChildren, restart, fixedTimeStep};
  Advance(call);
  if (!withChildren) return;
  // Calls Advance rather than Simulate, so a nested system is not advanced again by its ancestors.
  for (ParticleSystem* p : gameObject().GetComponentsInChildren<ParticleSystem>(true))
    if (p != this) p->Advance(call);
}

}  // namespace platform
