/*
 * Holds the running tweeners in one list and moves each from its start to its end value.
 * GTween::To adds a tweener and starts the stage, whose frame step calls GTween::Update; that
 * advances a snapshot of the list and then removes what has completed or been killed. Hooks may
 * therefore start or kill tweens while the pass is under way.
 */
#include "platform/ui/ui_tween.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/ui/ui_root.h"

namespace platform {

namespace {

std::vector<std::shared_ptr<GTweener>>& Running() {
  static std::vector<std::shared_ptr<GTweener>> running;
  return running;
}

}  // namespace

float Ease(EaseType ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case EaseType::Linear: return t;
    case EaseType::QuadIn: return t * t;
    // Fast at first, then slowing: t = 0.5 gives 0.75.
    case EaseType::QuadOut: return -t * (t - 2);
    // The two halves meet at 0.5; t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
    case EaseType::QuadInOut: {
      if (t < 0.5f) return 2 * t * t;
      return -2 * t * t + 4 * t - 1;
    }
  }
  return t;
}

GTweener& GTweener::SetDelay(float seconds) { delay_ = std::max(0.0f, seconds); return *this; }
GTweener& GTweener::SetDuration(float seconds) { duration_ = seconds; return *this; }
GTweener& GTweener::SetEase(EaseType ease) { ease_ = ease; return *this; }
GTweener& GTweener::SetTarget(const void* target) { target_ = target; return *this; }
GTweener& GTweener::OnUpdate(Hook hook) { onUpdate_ = std::move(hook); return *this; }
GTweener& GTweener::OnComplete(Hook hook) { onComplete_ = std::move(hook); return *this; }
GTweener& GTweener::OnApply(Hook hook) { onApply_ = std::move(hook); return *this; }

void GTweener::Finish() {
  // State is final before any hook runs, so hooks read the end value and a Kill from inside one
  // does nothing.
  value_ = end_;
  elapsed_ = std::max(0.0f, duration_);
  completed_ = true;
  // Hooks are dropped after running so that captured objects are released.
  Hook apply = std::move(onApply_);
  Hook update = std::move(onUpdate_);
  Hook complete = std::move(onComplete_);
  if (apply) apply(*this);
  if (update) update(*this);
  if (complete) complete(*this);
}

void GTweener::Kill(bool complete) {
  if (completed_ || killed_) return;
  killed_ = true;
  if (complete) {
    // The tweener ends up both killed and completed, and its apply and update hooks run once more
    // before the complete hook.
    Finish();
  } else {
    onApply_ = nullptr;
    onUpdate_ = nullptr;
    onComplete_ = nullptr;
  }
}

void GTweener::Advance(float dt) {
  if (completed_ || killed_) return;
  if (dt < 0) dt = 0;
  // A negative value means not started yet. The delay is copied once, so SetDelay after the first
  // Advance has no effect.
  if (delayLeft_ < 0) delayLeft_ = delay_;
  if (delayLeft_ > 0) {
    // Time left over from the delay goes to the tween. With a 0.5 s delay and steps of 0.3 s, the
    // second step uses 0.2 and moves the tween by 0.1.
    const float used = std::min(delayLeft_, dt);
    delayLeft_ -= used;
    dt -= used;
    if (delayLeft_ > 0) return;
  }
  elapsed_ += dt;
  // Testing for a zero or negative duration here also keeps it out of the division below.
  if (duration_ <= 0 || elapsed_ >= duration_) {
    Finish();
    return;
  }
  value_ = start_ + (end_ - start_) * Ease(ease_, elapsed_ / duration_);
  if (onApply_) onApply_(*this);
  if (onUpdate_) onUpdate_(*this);
}

std::shared_ptr<GTweener> GTween::To(float start, float end, float duration) {
  Stage::EnsureRunning();
  std::shared_ptr<GTweener> t(new GTweener(start, end, duration));
  Running().push_back(t);
  return t;
}

void GTween::Kill(const void* target, bool complete) {
  if (!target) return;
  // The copy keeps iteration valid when a complete hook adds tweens to the list.
  const auto snapshot = Running();
  for (const auto& t : snapshot)
    if (t->target() == target) t->Kill(complete);
}

bool GTween::IsTweening(const void* target) {
  if (!target) return false;
  return std::any_of(Running().begin(), Running().end(), [target](const auto& t) {
    return t->target() == target && !t->completed() && !t->killed();
  });
}

std::size_t GTween::RunningCount() {
  return static_cast<std::size_t>(std::count_if(Running().begin(), Running().end(), [](const auto& t) {
    return !t->completed() && !t->killed();
  }));
}

void GTween::Update(float dt) {
  // Tweeners started by a hook begin on the next frame.
  const auto snapshot = Running();
  for (const auto& t : snapshot) {
    try {
      t->Advance(dt);
    } catch (const std::exception& e) {
      // If the hook threw from Finish, the tweener is already completed and this call changes
      // nothing; otherwise it drops the hooks and marks it for removal.
      t->Kill(false);
      Stage::ReportException(e.what());
    } catch (...) {
      t->Kill(false);
      Stage::ReportException("unknown exception in a tween hook");
    }
  }
  std::erase_if(Running(), [](const auto& t) { return t->completed() || t->killed(); });
}

void GTween::Clear() { Running().clear(); }

}  // namespace platform
