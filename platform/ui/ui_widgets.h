// The UI toolkit's widgets: text fields, buttons (a component whose child "title" is its
// title), progress bars (a value between min and max, which can be tweened), loaders (an image
// shown from a URL), groups (visibility shared by their members) and images.
//
// Ownership and threads: as for every display object (ui_object.h).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ui_object.h"

namespace platform {

class GTextField : public GObject {
 public:
  const char* typeName() const override { return "text"; }
  std::string text;
  std::string font;
  bool bold = false;
  float fontSize = 24;
};

class GImage : public GObject {
 public:
  const char* typeName() const override { return "image"; }
};

class GGroup : public GObject {
 public:
  const char* typeName() const override { return "group"; }
};

class GLoader : public GObject {
 public:
  const char* typeName() const override { return "loader"; }
  // The address of what is shown (empty: nothing).
  std::string url;
};

class GButton : public GComponent {
 public:
  const char* typeName() const override { return "button"; }
  // The text of the child "title" (empty when there is none).
  std::string title() const;
  void SetTitle(const std::string& title);
  GTextField* titleField() const;
};

class GProgressBar : public GComponent {
 public:
  const char* typeName() const override { return "progress"; }
  float min() const { return min_; }
  float max() const { return max_; }
  void SetMax(float max) { max_ = max; }
  void SetMin(float min) { min_ = min; }
  float value() const { return value_; }
  // Stops a running value tween and sets the value.
  void SetValue(float value);
  // Tweens the value from the current one to `value` over `duration` s (linear); replaces a
  // running value tween of this bar (its complete hook does not run).
  std::shared_ptr<GTweener> TweenValue(float value, float duration);
  // The value as a whole percentage of the range, clamped to 0..100.
  int percent() const;

 private:
  float min_ = 0;
  float max_ = 100;
  float value_ = 50;
};

}  // namespace platform
