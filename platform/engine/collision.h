// The engine's contact notices as the components that react to them see them: which object a
// collider belongs to, and for a collision the speed at which the two bodies met. The physics
// step (absent in the headless engine; tests stand in for it) calls the receiving components'
// notice operations with these values.
// Thread-safety: plain values. Ownership: the object pointer is the engine's (valid for the call).
#pragma once

#include "platform/base/math.h"

namespace platform {

class SceneObject;

struct Collision {
  SceneObject* gameObject = nullptr;  // the other body's object
  Vector3 relativeVelocity;
};

}  // namespace platform
