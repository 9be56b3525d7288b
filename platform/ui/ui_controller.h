// A component's controllers (a selected page among a count of pages) and transitions (named
// animations that the toolkit plays over a duration on scaled time).
//
// Ownership: owned by their component; pointers answered by GComponent stay valid until it is
// destroyed. Thread-safety: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ui_event.h"
#include "platform/ui/ui_tween.h"

namespace platform {

class Controller {
 public:
  Controller(std::string name, int pageCount, int selectedIndex);
  const std::string& name() const { return name_; }
  int pageCount() const { return pageCount_; }
  int selectedIndex() const { return selected_; }
  int previousIndex() const { return previous_; }
  // Out-of-range pages are ignored; a change runs onChanged.
  void SetSelectedIndex(int index);
  EventListener onChanged;

 private:
  std::string name_;
  int pageCount_;
  int selected_;
  int previous_ = -1;
};

class Transition {
 public:
  Transition(std::string name, float duration);
  ~Transition();
  Transition(const Transition&) = delete;
  Transition& operator=(const Transition&) = delete;
  const std::string& name() const { return name_; }
  float duration() const { return duration_; }
  bool playing() const { return playing_; }
  int playCount() const { return playCount_; }
  // Plays from the start (a running play restarts); onComplete runs when it ends.
  void Play(std::function<void()> onComplete = {});
  void Stop();

 private:
  std::string name_;
  float duration_;
  bool playing_ = false;
  int playCount_ = 0;
  std::shared_ptr<GTweener> tween_;
};

}  // namespace platform
