// Shared set-up for the image-effect tests and benchmark: a clean engine, pool, logs and globals,
// a 1280 x 720 screen, and effect materials on a camera object that is activated last.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/global_settings.h"
#include "platform/app/app.h"
#include "platform/assets/camera.h"
#include "platform/assets/graphics.h"
#include "platform/engine/engine.h"

namespace effects_test {

inline void ResetWorld() {
  platform::Engine::Reset();
  platform::RenderTexture::Reset();
  platform::Camera::ResetAll();
  platform::Graphics::ClearBlitLog();
  platform::Shader::ResetGlobals();
  platform::App::SetIsEditor(false);
  platform::App::SetQualityLevel(2);
  platform::App::SetScreen(1280, 720, 160);
  Core::GlobalSettings::IsEnabledBloom = true;
}

inline std::shared_ptr<platform::Material> MakeMaterial(const std::string& name,
                                                        bool supported = true) {
  auto shader = std::make_shared<platform::Shader>(name + "Shader", supported);
  return std::make_shared<platform::Material>(name, name + "Shader", shader,
                                              nlohmann::json::object());
}

// An inactive camera object: add effects, set them, then SetActive(true).
inline platform::SceneObject* MakeCameraObject(const std::string& name = "Main Camera") {
  platform::SceneObject* go = platform::SceneObject::Create(name);
  go->SetActive(false);
  go->AddComponent<platform::Camera>();
  return go;
}

}  // namespace effects_test
