/*
 * Holds the process's clock values in one set of atomics, which the getters read and the frame
 * driver and tests write. A frame starts with AdvanceFrame, may run fixed ticks between
 * EnterFixedStep and LeaveFixedStep, and finishes with EndFrame. The `inFixed` flag redirects
 * time() and deltaTime() to the fixed-step values, and `manualRealtime` chooses between the steady
 * clock and a stored reading.
 */
#include "platform/base/time.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

struct TimeState {
  std::atomic<float> time{0}, delta{0}, unscaledTime{0}, unscaledDelta{0};
  std::atomic<float> fixedTime{0}, fixedDelta{0.02f}, scale{1};
  std::atomic<bool> inFixed{false};
  std::atomic<int> frames{0}, targetFps{60};
  std::atomic<bool> manualRealtime{false};
  std::atomic<double> realtime{0};
};

// Built on first use, so a static initialiser in another file can already call Time.
TimeState& S() {
  static TimeState s;
  return s;
}

}  // namespace

float Time::time() { return S().inFixed ? S().fixedTime.load() : S().time.load(); }
float Time::deltaTime() { return S().inFixed ? S().fixedDelta.load() : S().delta.load(); }
float Time::unscaledTime() { return S().unscaledTime; }
float Time::unscaledDeltaTime() { return S().unscaledDelta; }
float Time::fixedTime() { return S().fixedTime; }
float Time::fixedDeltaTime() { return S().fixedDelta; }
bool Time::inFixedTimeStep() { return S().inFixed; }

double Time::realtimeSinceStartup() {
  if (S().manualRealtime) return S().realtime;
  return std::chrono::duration<double>(Clock::now() - kStart).count();
}

float Time::timeScale() { return S().scale; }
int Time::frameCount() { return S().frames; }
int Time::targetFrameRate() { return S().targetFps; }

// NaN fails the comparison too and becomes 0.
void Time::SetTimeScale(float scale) { S().scale = scale > 0 ? scale : 0.0f; }
void Time::SetTargetFrameRate(int fps) { S().targetFps = fps; }
void Time::SetFixedDeltaTime(float seconds) { S().fixedDelta = seconds > 0 ? seconds : 0.02f; }

void Time::AdvanceFrame(float unscaledDt) {
  if (!(unscaledDt > 0)) unscaledDt = 0;  // also catches NaN
  auto& s = S();
  s.unscaledDelta = unscaledDt;
  // A separate load and store, not one atomic addition: correct only with a single writer.
  s.unscaledTime = s.unscaledTime + unscaledDt;
  // The scale is read once per frame, so a later SetTimeScale acts from the next frame. 0.1 s at
  // scale 0.5 gives a delta of 0.05.
  const float scaled = unscaledDt * s.scale;
  s.delta = scaled;
  s.time = s.time + scaled;
}

void Time::EndFrame() { S().frames.fetch_add(1); }

void Time::EnterFixedStep() {
  auto& s = S();
  // Advanced before the flag is raised, so time() inside the tick already shows the new step.
  s.fixedTime = s.fixedTime + s.fixedDelta;
  s.inFixed = true;
}

void Time::LeaveFixedStep() { S().inFixed = false; }

void Time::SetRealtime(double seconds) {
  // The value is stored before the flag, so a reader that sees manual mode finds a reading in
  // place.
  S().realtime = seconds;
  S().manualRealtime = true;
}

void Time::AdvanceRealtime(double seconds) {
  // Starts from the live reading, so the switch to manual mode causes no jump.
  if (!S().manualRealtime) SetRealtime(realtimeSinceStartup());
  S().realtime = S().realtime + seconds;
}

void Time::UseLiveRealtime() { S().manualRealtime = false; }
void Time::SetTime(float t) {
  S().time = t;
  S().fixedTime = t;  // a jump in time is not a backlog of fixed ticks
}
void Time::SetDeltaTime(float dt) { S().delta = dt; }
void Time::SetUnscaledTime(float t) { S().unscaledTime = t; }
void Time::SetUnscaledDeltaTime(float dt) { S().unscaledDelta = dt; }
void Time::SetFrameCount(int frames) { S().frames = frames; }

// `kStart` stays as it is, so live real time does not restart from 0.
void Time::Reset() {
  auto& s = S();
  s.time = 0;
  s.delta = 0;
  s.unscaledTime = 0;
  s.unscaledDelta = 0;
  s.fixedTime = 0;
  s.fixedDelta = 0.02f;
  s.scale = 1;
  s.inFixed = false;
  s.frames = 0;
  s.targetFps = 60;
  s.manualRealtime = false;
  s.realtime = 0;
}

}  // namespace platform
