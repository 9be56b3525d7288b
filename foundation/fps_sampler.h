// FPSSampler: an engine component that measures the frame rate between BeginSample and
// StopSample. Both results are sums of per-frame rates divided by seconds and by the target
// frame rate, so a steady rate f gives about f x f / target (60 at 60 with target 60, 15 at 30).
//
// Failure: a target frame rate of 0 or less, no elapsed time or a zero frame time give 0 rather
// than an undefined conversion. Thread-safety: main thread only.
#pragma once

#include <cstdint>

#include "platform/engine/component.h"

namespace Core {

class FPSSampler : public platform::Component {
 public:
  void BeginSample();
  // At most once per engine frame, while sampling.
  void CalculateFPS();
  void StopSample();

  int MinFPS = 0;
  int AverageFPS = 0;

 protected:
  void Update() override { CalculateFPS(); }

 private:
  float beginTime = 0;  // -1 when stopped; 0 before the first BeginSample
  float lastCalculateTime = 0;
  float deltaTime = 0;
  std::int64_t totulFPS = 0;
  float lastTotulFPS = 0;
  int calculateFrame = 0;
};

}  // namespace Core
