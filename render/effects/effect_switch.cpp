/*
 * Gives the camera effects one way to stop. The two checks answer true when nothing is wrong;
 * otherwise they call SwitchOff and answer false, so a caller only has to leave or copy the frame.
 * SwitchOff logs before it disables, and PassThrough touches no effect state.
 */
#include "render/effects/effect_switch.h"

#include <cmath>
#include <string>

#include "platform/assets/graphics.h"
#include "platform/base/log.h"

namespace effects {

void SwitchOff(platform::Component& effect, std::string_view reason) {
  std::string line = effect.TypeName();
  line += " on ";
  line += effect.name();
  line += " switched off: ";
  line += reason;
  platform::EngineLog::Warning(line);
  effect.SetEnabled(false);
}

bool MaterialUsable(platform::Component& effect, const std::shared_ptr<platform::Material>& m,
                    std::string_view field) {
  // Tested in this order because each step dereferences what the one before found present: the
  // material for its shader, the shader for its support.
  if (platform::IsNull(m)) {
    SwitchOff(effect, std::string("no ") + std::string(field));
    return false;
  }
  const auto& shader = m->shader();
  if (platform::IsNull(shader)) {
    SwitchOff(effect, std::string(field) + " " + m->name() + " has no shader");
    return false;
  }
  if (!shader->isSupported()) {
    SwitchOff(effect, "shader " + shader->name() + " is not supported");
    return false;
  }
  return true;
}

bool FiniteOrOff(platform::Component& effect, std::string_view what,
                 std::initializer_list<float> values) {
  // Stops at the first bad value, so several bad ones still give a single warning.
  for (float v : values)
    if (!std::isfinite(v)) {
      SwitchOff(effect, std::string(what) + " is not a finite number");
      return false;
    }
  return true;
}

void PassThrough(const std::shared_ptr<platform::RenderTexture>& source,
                 const std::shared_ptr<platform::RenderTexture>& destination) {
  platform::Graphics::Blit(source, destination);
}

}  // namespace effects
