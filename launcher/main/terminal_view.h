// A terminal view of the UI root for the client runner: what a person would see of the
// launcher's screens, as text. Every object on stage is drawn in display order (depth first):
// progress bars as "[#####.....]", text fields as their text, buttons as "[ title ]" on one
// line per button row, image loaders as "(image: url)". Hidden objects, objects of hidden
// groups and empty texts are left out. Buttons are numbered in display order ("[ 1: OK ]"), and
// the key of a number clicks that button (PressKey), so a person can answer an alert.
//
// TerminalView is an engine component: put it on a kept scene object and it redraws after each
// frame whose picture changed (on a terminal the screen is cleared first; otherwise frames are
// appended, separated by a rule), so start-up can be watched live or read from a log; DrawFinal
// draws the last picture with moving bars settled at their ends. Given a
// key descriptor (the client passes its standard input), it reads the keys that arrived, without
// waiting, before each redraw; other bytes are ignored, and the end of the input stops reading.
//
// Ownership: the view holds nothing of the UI; it reads the root when it draws. The output
// stream must outlive the component; the descriptor is the caller's. Thread-safety: main thread
// only.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_tween.h"
#include "platform/ui/ui_widgets.h"

class TerminalView : public platform::Component {
 public:
  static constexpr int kBarWidth = 40;

  explicit TerminalView(std::ostream* out = &std::cout, bool clearScreen = ::isatty(STDOUT_FILENO) != 0,
                        int keysFd = -1)
      : out_(out), clear_(clearScreen), keysFd_(keysFd) {}

  // The picture of the UI root now.
  static std::string Render() {
    std::vector<std::string> lines;
    lastWasButton_ = false;
    buttons_.clear();
    for (const auto& child : platform::GRoot::inst().children()) Draw(*child, lines);
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
  }

  static std::string Bar(float value, float min, float max) {
    const float range = max - min;
    float f = range > 0 ? (value - min) / range : 0;
    if (!(f >= 0)) f = 0;  // also NaN
    f = std::min(f, 1.0f);
    const int filled = static_cast<int>(f * kBarWidth + 0.5f);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "]";
  }

  // '1' to '9' click the button of that number in the picture now; answers whether one was.
  static bool PressKey(char key) {
    if (key < '1' || key > '9') return false;
    Render();
    const auto n = static_cast<std::size_t>(key - '1');
    if (n >= buttons_.size()) return false;
    platform::GButton* b = buttons_[n];
    buttons_.clear();
    return b->FireClick();
  }

  // Draws when the picture changed since the last draw; answers whether it drew.
  bool DrawIfChanged() {
    std::string now = Render();
    if (now == last_) return false;
    last_ = now;
    if (clear_) {
      *out_ << "\x1b[H\x1b[2J" << now;
    } else {
      *out_ << "---- frame ----\n" << now;
    }
    out_->flush();
    return true;
  }

  // The runner's last picture: bars still moving are settled where they are going (their value
  // tweens completed, hooks included), so the final frame does not freeze a bar part-way, then
  // it draws if that changed the picture.
  bool DrawFinal() {
    for (const auto& child : platform::GRoot::inst().children()) SettleBars(*child);
    return DrawIfChanged();
  }

  std::string TypeName() const override { return "TerminalView"; }

 protected:
  void LateUpdate() override {
    ReadKeys();
    DrawIfChanged();
  }

 private:
  void ReadKeys() {
    while (keysFd_ >= 0) {
      pollfd p{keysFd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) return;
      char keys[64];
      const ssize_t n = ::read(keysFd_, keys, sizeof keys);
      if (n <= 0) {  // the end of the input (or an error): nothing more will come
        keysFd_ = -1;
        return;
      }
      for (ssize_t i = 0; i < n; ++i) PressKey(keys[i]);
    }
  }

  static void SettleBars(platform::GObject& o) {
    if (platform::GProgressBar* p = o.asProgress()) platform::GTween::Kill(p, true);
    if (platform::GComponent* c = o.asCom()) {
      const auto children = c->children();  // a completion hook may change them
      for (const auto& child : children) SettleBars(*child);
    }
  }

  static bool Shown(const platform::GObject& o) {
    if (!o.visible() || o.isDisposed()) return false;
    const platform::GGroup* g = o.group();
    return !g || g->visible();
  }

  static void Draw(platform::GObject& o, std::vector<std::string>& lines) {
    if (!Shown(o)) return;
    if (platform::GProgressBar* p = o.asProgress()) {
      lines.push_back(Bar(p->value(), p->min(), p->max()));
      return;
    }
    if (platform::GButton* b = o.asButton()) {
      buttons_.push_back(b);
      const std::string label = "[ " + std::to_string(buttons_.size()) + ": " + b->title() + " ]";
      // Buttons that follow each other share a row.
      if (!lines.empty() && lastWasButton_) {
        lines.back() += "   " + label;
      } else {
        lines.push_back(label);
      }
      lastWasButton_ = true;
      return;
    }
    lastWasButton_ = false;
    if (platform::GTextField* t = o.asTextField()) {
      if (!t->text.empty()) lines.push_back(t->text);
      return;
    }
    if (platform::GLoader* l = o.asLoader()) {
      if (!l->url.empty()) lines.push_back("(image: " + l->url + ")");
      return;
    }
    if (platform::GComponent* c = o.asCom()) {
      for (const auto& child : c->children()) Draw(*child, lines);
      lastWasButton_ = false;
    }
  }

  static inline bool lastWasButton_ = false;
  static inline std::vector<platform::GButton*> buttons_;  // of the last Render, in display order
  std::ostream* out_;
  bool clear_;
  int keysFd_;
  std::string last_;
};
