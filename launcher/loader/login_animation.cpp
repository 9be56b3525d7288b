#include "launcher/loader/login_animation.h"

#include <cmath>

#include "platform/scene_loader.h"

void LoginAnimation::RegisterType() {
  platform::ComponentTypes::Register<LoginAnimation>(kTypeName);
}

void LoginAnimation::ReadFields(const nlohmann::json& fields) {
  clips.clear();
  auto it = fields.find("clips");
  if (it == fields.end()) return;
  for (const auto& [name, length] : it->items()) {
    const float v = length.get<float>();
    // A negative or non-finite length would stall or skip the countdown: such a clip is left out.
    if (std::isfinite(v) && v >= 0) clips[name] = v;
  }
}

std::optional<float> LoginAnimation::ClipLength(const std::string& name) const {
  auto it = clips.find(name);
  if (it == clips.end()) return std::nullopt;
  return it->second;
}
