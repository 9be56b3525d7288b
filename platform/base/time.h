// Engine time: the frame clock every main-thread service reads.
//
// Scaled time (`time`, `deltaTime`) is fixed for the whole of a frame and follows `timeScale`;
// unscaled time follows the frame deltas the driver hands in; `realtimeSinceStartup` is the live
// wall clock (a test may freeze it to a manual value with SetRealtime).
//
// While the engine runs a fixed tick, `time` answers the fixed-step time and `deltaTime` answers
// `fixedDeltaTime`, as game code inside a fixed step expects.
//
// Thread-safety: every getter may be called from any thread (values are atomics). The frame
// driver (platform::Engine) and tests are the only writers, on the main thread.
#pragma once

#include <cstdint>

namespace platform {

class Time {
 public:
  Time() = delete;

  // Scaled seconds since start, fixed within a frame (the fixed-step time inside a fixed tick).
  static float time();
  // Scaled seconds of the current frame (fixedDeltaTime inside a fixed tick).
  static float deltaTime();
  static float unscaledTime();
  static float unscaledDeltaTime();
  // Scaled time of the last fixed tick.
  static float fixedTime();
  static float fixedDeltaTime();
  static bool inFixedTimeStep();
  // Live seconds since process start, or the manual value set by SetRealtime.
  static double realtimeSinceStartup();
  static float timeScale();
  // Frames completed so far (the driver adds one at the end of each frame).
  static int frameCount();
  // Frames per second the real-time runner aims for (default 60); the runner takes 60 for <= 0.
  static int targetFrameRate();

  // A negative scale is clamped to 0.
  static void SetTimeScale(float scale);
  static void SetTargetFrameRate(int fps);
  static void SetFixedDeltaTime(float seconds);

  // --- frame driver ---
  // Starts a frame of `unscaledDt` seconds (negative is taken as 0): unscaled time and delta
  // advance by it, scaled ones by it times timeScale.
  static void AdvanceFrame(float unscaledDt);
  // Ends a frame: frameCount + 1.
  static void EndFrame();
  // Enters / leaves a fixed tick; Enter advances the fixed-step time by fixedDeltaTime.
  static void EnterFixedStep();
  static void LeaveFixedStep();

  // --- test setters ---
  // Freezes realtimeSinceStartup at `seconds` (manual mode) until UseLiveRealtime.
  static void SetRealtime(double seconds);
  static void AdvanceRealtime(double seconds);  // manual mode only; switches to it if live
  static void UseLiveRealtime();
  // Also moves the fixed-step time there: the jump owes no fixed ticks.
  static void SetTime(float scaledTime);
  static void SetDeltaTime(float scaledDt);
  static void SetUnscaledTime(float t);
  static void SetUnscaledDeltaTime(float dt);
  static void SetFrameCount(int frames);
  // Back to the start state: all times 0, scale 1, frame 0, 0.02 s fixed step, 60 fps, live
  // real time.
  static void Reset();
};

}  // namespace platform
