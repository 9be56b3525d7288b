// The engine's immediate-mode GUI as far as overlays use it: labels drawn in the GUI pass of a
// frame (see platform/engine.h), read afterwards by whoever shows them (the real-time runner
// draws them, a test checks them).
//
// A component draws by overriding Component::OnGUIPass() and calling GUI::Label from it. Every
// pass starts empty; when it ends, its labels replace those of the previous pass, in the order
// drawn. A label asked for outside a pass is dropped with an engine error.
//
// Thread-safety: main thread only. Owns copies of the labels. Nothing else fails.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct GuiColor {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const GuiColor&) const = default;
};

// Where a text sits in its rectangle, in the engine's numbering.
enum class TextAnchor : int {
  UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
  MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
  LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};

// A text in a screen rectangle (pixels, origin at the top left), in its colour, font size (0: the
// skin's default) and placement; labels have no background.
struct GuiLabel {
  float x = 0, y = 0, width = 0, height = 0;
  GuiColor color;
  std::string text;
  int fontSize = 0;
  TextAnchor alignment = TextAnchor::UpperLeft;
};

class GUI {
 public:
  GUI() = delete;

  static void Label(GuiLabel label);
  // True while the engine runs a GUI pass.
  static bool inPass();
  // The labels of the last finished pass, top-most (last drawn) last.
  static std::vector<GuiLabel> labels();
  // Frame count (Time::frameCount) of the frame whose pass made labels(); -1 before the first.
  static int labelsFrame();

  // --- engine ---
  static void BeginPass();
  static void EndPass();
  // Empties everything (Engine::Reset).
  static void Reset();
};

}  // namespace platform
