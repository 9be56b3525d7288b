// MixerController: ducks one sub-mixer while it is enabled. Enable sets "<sub>Cutoff" to
// cutoffFreq, transitions to the snapshot "<sub>Resonance" over `resonance` seconds (when the
// mixer has it) and ramps "<sub>Volume" from the stored music level down by fadevol over
// fadetime; disable sets the cut-off to 22000 and ramps back up.
//
// Ownership: an engine component; it reaches the mixer through AudioManager. Thread-safety:
// main thread only. Failure: without a mixer or a global emitter the writes and ramps are skipped.
#pragma once

#include <string>

#include "platform/engine/component.h"

namespace Sonivo {

class MixerController : public platform::Component {
 public:
  std::string subMixerName;
  float cutoffFreq = 22000;
  float resonance = 1;
  float fadevol = 10;
  float fadetime = 1;

  std::string TypeName() const override { return "MixerController"; }

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Apply(bool duck);
  std::string cutoffName_, resonanceName_, volumeName_;
};

}  // namespace Sonivo
