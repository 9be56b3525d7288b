// AudioListener3D: a 3D listener component; the frame driver moves the global audio emitter's
// object to the last one registered. Position() is where the listener hears from (a camera-
// dependent offset may be added by the full component).
//
// Ownership: an engine component; ListenerManager holds it by handle. Thread-safety: main thread
// only. Failure: none.
#pragma once

#include "platform/base/math.h"
#include "platform/engine/component.h"
#include "platform/engine/transform.h"

namespace Sonivo {

class AudioListener3D : public platform::Component {
 public:
  virtual platform::Vector3 Position() const { return transform().position(); }
  std::string TypeName() const override { return "AudioListener3D"; }
};

}  // namespace Sonivo
