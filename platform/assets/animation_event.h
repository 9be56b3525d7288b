// The engine's animation event as the receiving components see it: the operation named by
// functionName is called on the animated object's components with this value. stateName is the
// animator state that fired it (empty for legacy clips).
// Thread-safety: a plain value.
#pragma once

#include <string>

namespace platform {

struct AnimationEvent {
  float time = 0;
  std::string functionName;
  std::string stringParameter;
  int intParameter = 0;
  float floatParameter = 0;
  std::string stateName;
  // The engine's state-name test.
  bool IsStateName(const std::string& name) const { return !stateName.empty() && stateName == name; }
};

}  // namespace platform
