// The UI toolkit's root and stage: the root component everything on screen is added to, the
// content scale (a design resolution matched to the screen), the safe area, the toolkit's
// settings, and the stage that advances tweens once per engine frame.
//
// The stage is the scene object "Stage Camera", kept across scenes, created on first use of the
// root or of a tween; its component advances GTween on the scaled frame time, then runs
// Stage::onUpdate. When an engine reset destroys it, the next use creates it again.
//
// Ownership: the root owns its children. Thread-safety: main thread only.
// Failure: exceptions thrown by click handlers, tween hooks and stage-update handlers are caught
// and passed to Stage::onException (an engine Exception line when none is set).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui_object.h"

namespace platform {

struct UIRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const UIRect&) const = default;
};

enum class ScreenMatchMode { MatchWidthOrHeight, MatchWidth, MatchHeight };

class GRoot : public GComponent {
 public:
  // The one root; its size follows the screen and the content scale.
  static GRoot& inst();
  // Disposes everything on the root (tests, shutdown).
  static void ResetForTests();

  // Appends `child`, or moves it on top when it already is a child.
  void ShowWindowOnTop(GObject* child);
  // Size of the root in design units (screen size / content scale factor).
  void UpdateSize();
  bool batching = false;

 private:
  GRoot() = default;
};

class UIContentScaler {
 public:
  UIContentScaler() = delete;
  // From now on the root measures the screen in design units.
  static void SetContentScaleFactor(int designWidth, int designHeight,
                                    ScreenMatchMode mode = ScreenMatchMode::MatchWidthOrHeight);
  static float scaleFactor();
  static int designWidth();
  static int designHeight();
  static void Reset();
};

struct UIColor {
  int r = 0, g = 0, b = 0, a = 255;
  bool operator==(const UIColor&) const = default;
};

// Process-wide toolkit settings.
struct UIConfig {
  static inline std::string defaultFont;
  static inline UIColor linkColor{58, 103, 204, 255};
  // When true the toolkit would unload a package's bundle itself on removal; the launcher
  // switches it off and unloads its bundles itself.
  static inline bool autoUnloadBundles = true;
  static void Reset();
};

class Stage {
 public:
  Stage() = delete;
  // The safe area of the screen in screen pixels (default: the whole screen).
  static UIRect safeArea();
  static void SetSafeArea(UIRect area);
  static void ClearSafeArea();
  // Runs once per frame, after the tweens.
  static EventListener& onUpdate();
  // Where caught exceptions go (text of the exception).
  static std::function<void(const std::string&)> onException;
  // Creates the stage object when it is missing (the root and tweens call this).
  static void EnsureRunning();
  static void ReportException(const std::string& text);
};

// Drops every package, item extension, tween, root child, stage handler and setting (tests).
void ResetUIToolkit();

}  // namespace platform
