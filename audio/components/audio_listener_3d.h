// AudioListener3D: a 3D listener; the frame driver moves the global audio emitter's object to the
// last one registered (registered from enable to disable, with the records "Add 3D Listener" and
// "Remove 3D Listener"). Position is the object's position plus its rotation applied to
// PositionOffset, moved along the forward axis by the camera's field of view mapped from
// [MinFOV, MaxFOV] onto [MinOffset, MaxOffset] when MoveZAxisByCameraFOV is on and the object has
// a camera. An empty field-of-view range (MinFOV = MaxFOV, the defaults) maps to MinOffset.
//
// Ownership: an engine component; ListenerManager holds it by handle. Thread-safety: main thread
// only. Failure: none.
#pragma once

#include "audio/components/sv_component.h"
#include "platform/base/math.h"
#include "platform/engine/transform.h"

namespace platform {
class Camera;
}

namespace Sonivo::Components {

class AudioListener3D : public SvComponent {
 public:
  platform::Vector3 PositionOffset;
  bool MoveZAxisByCameraFOV = false;
  float MinFOV = 0, MaxFOV = 0, MinOffset = 0, MaxOffset = 0;

  virtual platform::Vector3 Position() const;
  float DisFromCam() const;
  const char* ClassName() const override { return "AudioListener3D"; }

 protected:
  void Start() override;
  void HandleEnableEvent() override;
  void HandleDisableEvent() override;

 private:
  platform::Handle<platform::Camera> _camera;
  mutable float distancefromcam = 0;
};

}  // namespace Sonivo::Components

namespace Sonivo {
using Components::AudioListener3D;  // the frame driver's name for it
}
