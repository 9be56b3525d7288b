/*
 * Finds a button's title through its child named "title" and drives a progress bar's value
 * directly or by a tween.
 */
#include "platform/ui/ui_widgets.h"

#include <algorithm>
#include <cmath>

namespace platform {

GTextField* GButton::titleField() const {
  GObject* t = GetChild("title");
  return t ? t->asTextField() : nullptr;
}

std::string GButton::title() const {
  GTextField* t = titleField();
  return t ? t->text : std::string();
}

void GButton::SetTitle(const std::string& title) {
  if (GTextField* t = titleField()) t->text = title;
}

void GProgressBar::SetValue(float value) {
  GTween::Kill(this, false);
  value_ = value;
}

std::shared_ptr<GTweener> GProgressBar::TweenValue(float value, float duration) {
  // Killed before value_ is read, so the new tween starts where the old one stopped.
  GTween::Kill(this, false);
  // A weak pointer lets the bar be destroyed while the tween manager still holds the hook.
  std::weak_ptr<GObject> self = weak_from_this();
  auto t = GTween::To(value_, value, duration);
  t->SetTarget(this).SetEase(EaseType::Linear).OnApply([self](GTweener& tw) {
    if (auto o = self.lock()) static_cast<GProgressBar*>(o.get())->value_ = tw.value();
  });
  return t;
}

int GProgressBar::percent() const {
  const float range = max_ - min_;
  // Written this way to reject NaN as well as an empty or reversed range.
  if (!(range > 0)) return 0;
  const float p = (value_ - min_) / range * 100;
  if (!std::isfinite(p)) return 0;
  // The fraction is cut off: 2 of 0..3 gives 66.
  return static_cast<int>(std::clamp(p, 0.0f, 100.0f));
}

}  // namespace platform
