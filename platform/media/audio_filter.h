// The engine's low- and high-pass filter components. The headless engine keeps their settings
// only; the middleware and tests read them back.
//
// Ownership: the engine owns the components through their scene object. Thread-safety: main
// thread only. Failure: none; values are clamped (cut-off 10..22000 Hz, Q 1..10, NaN to the low
// end) as the engine does.
#pragma once

#include <utility>
#include <vector>

#include "platform/engine/component.h"

namespace platform {

class AudioLowPassFilter : public Component {
 public:
  float cutoffFrequency() const { return cutoff_; }
  void SetCutoffFrequency(float hz);
  float lowpassResonanceQ() const { return q_; }
  void SetLowpassResonanceQ(float q);
  // The cut-off over distance, as (distance, normalised level) keys; empty: none.
  std::vector<std::pair<float, float>> customCutoffCurve;
  std::string TypeName() const override { return "AudioLowPassFilter"; }

 private:
  float cutoff_ = 5000;
  float q_ = 1;
};

class AudioHighPassFilter : public Component {
 public:
  float cutoffFrequency() const { return cutoff_; }
  void SetCutoffFrequency(float hz);
  float highpassResonanceQ() const { return q_; }
  void SetHighpassResonanceQ(float q);
  std::string TypeName() const override { return "AudioHighPassFilter"; }

 private:
  float cutoff_ = 5000;
  float q_ = 1;
};

}  // namespace platform
