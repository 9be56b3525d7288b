// The UI toolkit's tweens: a float (or the alpha of a UI object) moved from a start to an end
// value over a duration, after an optional delay, with an ease. Tweens advance once per engine
// frame on scaled time, driven by the toolkit's stage (ui_root.h); a time scale of 0 holds them.
//
// Ownership: the tween manager holds every running tweener until it completes or is killed;
// callers may keep the shared_ptr to read the value afterwards. A tweener's target is an opaque
// identity used only by Kill/IsTweening (the toolkit passes the UI object it animates).
//
// Thread-safety: main thread only.
// Failure: an exception thrown by an update or complete hook ends that tweener (it is killed)
// and is reported to Stage's exception sink; the other tweeners go on.
#pragma once

#include <functional>
#include <memory>

namespace platform {

enum class EaseType { Linear, QuadIn, QuadOut, QuadInOut };

class GTweener {
 public:
  using Hook = std::function<void(GTweener&)>;

  GTweener& SetDelay(float seconds);
  GTweener& SetDuration(float seconds);
  GTweener& SetEase(EaseType ease);
  GTweener& SetTarget(const void* target);
  GTweener& OnUpdate(Hook hook);
  GTweener& OnComplete(Hook hook);
  // The toolkit's own setter (a bar's value, an object's alpha): runs before OnUpdate's hook
  // on every update, so a caller's hook never replaces it.
  GTweener& OnApply(Hook hook);

  float startValue() const { return start_; }
  float endValue() const { return end_; }
  // The current value (the start value while the delay runs, the end value once complete).
  float value() const { return value_; }
  float delay() const { return delay_; }
  float duration() const { return duration_; }
  EaseType ease() const { return ease_; }
  const void* target() const { return target_; }
  // Seconds run past the delay, at most the duration.
  float elapsed() const { return elapsed_; }
  bool completed() const { return completed_; }
  bool killed() const { return killed_; }

  // Stops the tweener; with complete, it jumps to the end value and its complete hook runs.
  void Kill(bool complete = false);

  // Advances by dt seconds (the manager calls this; tests may too).
  void Advance(float dt);

 private:
  friend class GTween;
  GTweener(float start, float end, float duration) : start_(start), end_(end), duration_(duration), value_(start) {}
  void Finish();

  float start_;
  float end_;
  float duration_;
  float delay_ = 0;
  float value_;
  float elapsed_ = 0;
  float delayLeft_ = -1;  // set from delay_ on the first Advance
  EaseType ease_ = EaseType::QuadOut;
  const void* target_ = nullptr;
  bool completed_ = false;
  bool killed_ = false;
  Hook onApply_;
  Hook onUpdate_;
  Hook onComplete_;
};

class GTween {
 public:
  GTween() = delete;

  // Starts a tween from the next frame on. A duration <= 0 completes on the next frame.
  static std::shared_ptr<GTweener> To(float start, float end, float duration);
  // Kills every running tweener of that target.
  static void Kill(const void* target, bool complete = false);
  static bool IsTweening(const void* target);
  static std::size_t RunningCount();
  // Advances every running tweener by dt (the stage calls this once a frame).
  static void Update(float dt);
  // Drops every tweener without running hooks (tests, shutdown).
  static void Clear();
};

float Ease(EaseType ease, float t);

}  // namespace platform
