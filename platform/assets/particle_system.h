// Particle systems as recording stand-ins: the headless engine spawns no particles. A system
// keeps its simulated time and a log of its Simulate calls, so that code that skips or jumps
// effects in time can be checked exactly.
//
// Simulate(t, withChildren, restart, fixedTimeStep): restart sets the time to t, otherwise t is
// added; withChildren applies the same to every particle system below the object (active or
// not). The engine itself advances nothing.
//
// Ownership: the engine owns the component. Thread-safety: main thread only.
// Failure: nothing here fails; a non-finite t is recorded and makes the time non-finite, as the
// engine would.
#pragma once

#include <vector>

#include "platform/engine/component.h"

namespace platform {

class ParticleSystem : public Component {
 public:
  struct SimulateCall {
    float t;
    bool withChildren, restart, fixedTimeStep;
    bool operator==(const SimulateCall&) const = default;
  };

  void Simulate(float t, bool withChildren = true, bool restart = true, bool fixedTimeStep = true);
  float time() const { return time_; }
  const std::vector<SimulateCall>& simulateLog() const { return log_; }
  std::string TypeName() const override { return "ParticleSystem"; }

 private:
  void Advance(const SimulateCall& call);

  float time_ = 0;
  std::vector<SimulateCall> log_;
};

}  // namespace platform
