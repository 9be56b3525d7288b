/*
 * Sums smoothed per-frame rates and scales them by time and target frame rate. BeginSample resets
 * the sums, CalculateFPS adds one frame and closes a window after a second or more, and StopSample
 * derives the average. The sign of beginTime tells whether sampling runs.
 */
#include "foundation/fps_sampler.h"

#include <cmath>

#include "platform/base/time.h"

namespace Core {
namespace {

// Truncation toward zero that answers 0 for what has no integer value (NaN, infinities).
template <typename I>
I Truncate(float v, I lo, I hi) {
  if (!std::isfinite(v)) return 0;
  if (v <= static_cast<float>(lo)) return lo;
  // INT32_MAX becomes 2147483648 as a float, so >= is needed to keep that value out of the cast.
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<I>(v);
}

float Now() { return static_cast<float>(platform::Time::realtimeSinceStartup()); }

}  // namespace

void FPSSampler::BeginSample() {
  const int target = platform::Time::targetFrameRate();
  beginTime = lastCalculateTime = Now();
  deltaTime = target > 0 ? 1.0f / static_cast<float>(target) : 0.0f;
  // Starting at the target means only a worse window changes it.
  MinFPS = target;
  totulFPS = 0;
  lastTotulFPS = 0;
  calculateFrame = 0;
}

void FPSSampler::CalculateFPS() {
  if (!(beginTime > 0)) return;
  const int frame = platform::Time::frameCount();
  if (frame == calculateFrame) return;
  calculateFrame = frame;

  // Moves a tenth of the way to the new frame time: from 1/60 s, one frame of 1/30 s gives 0.01833
  // s, which adds 54.
  deltaTime += (platform::Time::unscaledDeltaTime() - deltaTime) * 0.1f;
  if (deltaTime > 0) totulFPS += Truncate<std::int64_t>(1.0f / deltaTime, INT32_MIN, INT32_MAX);

  const float now = Now();
  const float elapsed = now - lastCalculateTime;
  if (elapsed >= 1.0f) {
    const int target = platform::Time::targetFrameRate();
    if (target > 0) {
      const float w = (static_cast<float>(totulFPS) - lastTotulFPS) / elapsed / static_cast<float>(target);
      const int value = Truncate<int>(w, INT32_MIN, INT32_MAX);
      if (value < MinFPS) MinFPS = value;
    }
    lastCalculateTime = now;
    lastTotulFPS = static_cast<float>(totulFPS);
  }
}

void FPSSampler::StopSample() {
  if (!(beginTime >= 0)) return;
  // Counts the current frame if Update has not yet done so.
  CalculateFPS();
  const float elapsed = Now() - beginTime;
  const int target = platform::Time::targetFrameRate();
  AverageFPS = 0;
  if (elapsed > 0 && target > 0) {
    AverageFPS = Truncate<int>(static_cast<float>(totulFPS) / elapsed / static_cast<float>(target), INT32_MIN, INT32_MAX);
  }
  beginTime = -1;
}

}  // namespace Core
