// FPS: the on-screen frame-time overlay. Its object is named "[FPS]" and kept across scene loads.
// Each frame it smooths the unscaled frame time; in each GUI pass of the engine it draws, with
// platform::GUI, two labels across the full screen width, centred at the top of their rows and
// without background: the loaded-bundle count in green, and below it
// "<ms> ms (<fps>) fps (<quality>)" coloured by the rate (green above 25, yellow 21 to 25, red at
// 20 or below), shown only when both numbers are at least 1. OnGUI answers the same labels
// without drawing.
//
// Thread-safety: main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/gui.h"

namespace Core {

using GuiColor = platform::GuiColor;
using GuiLabel = platform::GuiLabel;

class FPS : public platform::Component {
 public:
  static constexpr int fontSizeMultiplier = 4;
  static inline const GuiColor kGreen{0, 1, 0, 1};
  static inline const GuiColor kYellow{1, 0.92f, 0.016f, 1};
  static inline const GuiColor kRed{1, 0, 0, 1};
  static constexpr platform::TextAnchor kAlignment = platform::TextAnchor::UpperCenter;

  FPS();
  std::string TypeName() const override { return "FPS"; }

  // The labels of one GUI pass, top first.
  std::vector<GuiLabel> OnGUI() const;
  int fontSize() const { return fontSize_; }
  // Low, Medium, High for the engine's levels 0, 1, 2 and above.
  static std::string QualityName(int level);

  float m_deltaTime = 0;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnGUIPass() override;

 private:
  int fontSize_ = 0;  // the style's font size, set at start
};

}  // namespace Core
