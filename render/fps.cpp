/*
 * Keeps a running average of the frame time and turns it, with the bundle count, into text labels.
 * Start fixes the font size, Update advances the average, and OnGUI builds the labels from both
 * without changing state, for OnGUIPass to draw.
 */
#include "render/fps.h"

#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/base/time.h"
#include "resources/manager/resource_manager.h"

namespace Core {

FPS::FPS() = default;

std::string FPS::QualityName(int level) {
  if (level <= 0) return "Low";
  if (level == 1) return "Medium";
  return "High";
}

void FPS::Awake() {
  gameObject().SetName("[FPS]");
  platform::Engine::DontDestroyOnLoad(&gameObject());
}

// Integer arithmetic, multiplied first: a height of 1080 gives 4320 / 100 = 43.
void FPS::Start() { fontSize_ = platform::App::screenHeight() * fontSizeMultiplier / 100; }

void FPS::Update() {
  // Moves a tenth of the way to the newest time. From 0, steady 20 ms frames give 2 ms, then 3.8
  // ms, so the displayed rate starts high and settles.
  m_deltaTime += (platform::Time::unscaledDeltaTime() - m_deltaTime) * 0.1f;
}

void FPS::OnGUIPass() {
  for (GuiLabel& label : OnGUI()) platform::GUI::Label(std::move(label));
}

std::vector<GuiLabel> FPS::OnGUI() const {
  const float w = static_cast<float>(platform::App::screenWidth());
  const float screenH = static_cast<float>(platform::App::screenHeight());
  const float h = static_cast<float>(fontSize_);
  std::vector<GuiLabel> out;
  out.push_back({0, screenH - 3 * h, w, h, kGreen,
                 "AssetBundle: " + std::to_string(ResourceManager::GetBundleCount()), fontSize_,
                 kAlignment});
  if (m_deltaTime <= 0) return out;
  const int ms = static_cast<int>(m_deltaTime * 1000.0f);
  const int fps = static_cast<int>(1.0f / m_deltaTime);
  // The casts truncate: 0.0005 s becomes 0 ms and 1.5 s becomes 0 fps.
  if (ms < 1 || fps < 1) return out;
  const GuiColor color = fps > 25 ? kGreen : (fps > 20 ? kYellow : kRed);
  out.push_back({0, screenH - 2 * h, w, h, color,
                 std::to_string(ms) + " ms (" + std::to_string(fps) + ") fps (" +
                     QualityName(platform::App::qualityLevel()) + ")",
                 fontSize_, kAlignment});
  return out;
}

}  // namespace Core
