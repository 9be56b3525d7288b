// One mixer entry of an event's ControlData: a parameter ramped (Volume, in dB) or set at once
// (the two filter kinds, in Hz) when the event plays. Plain value; main thread only.
#pragma once

#include <string>

namespace Sonivo {

enum class ParamType : int { Volume = 0, LowPass = 1, HightPass = 2 };

struct MixerControlData {
  std::string paramName;
  ParamType paramType = ParamType::Volume;
  float value = 0;
  float fadeTime = 3;
};

}  // namespace Sonivo
