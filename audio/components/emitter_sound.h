// EmitterSound: a looping ambient emitter under distance control. The frame driver's distance
// pass stops it when the listener is 65 units or more away and posts its events again when it
// comes nearer and nothing plays (isTriggered follows its looping clip instance).
//
// Ownership: an engine component; the registry keys it by its first event's name plus its
// object's instance id. Thread-safety: main thread only. Failure: none.
#pragma once

#include <vector>

#include "audio/model/references.h"
#include "platform/engine/component.h"

namespace Sonivo {

class EmitterSound : public platform::Component {
 public:
  std::vector<PostEventReference> AudioEvents;
  bool isTriggered = false;

  // Stops every event of the emitter on its object.
  virtual void StopSound();
  // Posts every event of the emitter on its object.
  virtual void PostEvents3D(Tools::AudioTriggerSource trigger);

  std::string TypeName() const override { return "EmitterSound"; }
};

}  // namespace Sonivo
