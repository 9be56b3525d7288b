/*
 * Keeps a page selection that notifies listeners on change, and plays named transitions as linear
 * tweens from 0 to 1.
 */
#include "platform/ui/ui_controller.h"

#include <algorithm>

namespace platform {

// A start index out of range falls back to page 0, or to -1 without pages: index 5 of 3 pages
// gives 0.
Controller::Controller(std::string name, int pageCount, int selectedIndex)
    : name_(std::move(name)), pageCount_(std::max(0, pageCount)),
      selected_(selectedIndex >= 0 && selectedIndex < pageCount_ ? selectedIndex : (pageCount_ > 0 ? 0 : -1)) {}

void Controller::SetSelectedIndex(int index) {
  if (index < 0 || index >= pageCount_ || index == selected_) return;
  previous_ = selected_;
  selected_ = index;
  onChanged.Call();
}

Transition::Transition(std::string name, float duration) : name_(std::move(name)), duration_(duration) {}

// A play still running must not call back into a destroyed transition.
Transition::~Transition() { Stop(); }

void Transition::Play(std::function<void()> onComplete) {
  if (tween_) tween_->Kill(false);
  playing_ = true;
  ++playCount_;
  tween_ = GTween::To(0, 1, duration_);
  tween_->SetTarget(this).SetEase(EaseType::Linear).OnComplete([this, onComplete](GTweener&) {
    // State is cleared before onComplete, which may call Play again; clearing afterwards would
    // drop the new tween.
    playing_ = false;
    tween_.reset();
    if (onComplete) onComplete();
  });
}

void Transition::Stop() {
  if (tween_) tween_->Kill(false);
  tween_.reset();
  playing_ = false;
}

}  // namespace platform
