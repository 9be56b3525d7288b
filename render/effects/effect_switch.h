// What the camera image effects share: switching an effect off on bad input with one clear
// engine warning, the material check they all make, and a finite-parameter check.
//
// Thread-safety: main thread only. Nothing here throws.
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>

#include "platform/assets/assets.h"
#include "platform/assets/render_texture.h"
#include "platform/engine/component.h"

namespace effects {

// Logs "<type> on <object> switched off: <reason>" as an engine warning and disables `effect`.
void SwitchOff(platform::Component& effect, std::string_view reason);

// True when `m` is present, not destroyed, and has a supported shader; otherwise switches the
// effect off naming `field` ("no material", "material has no shader", "shader <name> is not
// supported") and answers false.
bool MaterialUsable(platform::Component& effect, const std::shared_ptr<platform::Material>& m,
                    std::string_view field);

// True when every value is finite; otherwise switches the effect off naming `what`.
bool FiniteOrOff(platform::Component& effect, std::string_view what,
                 std::initializer_list<float> values);

// The frame still has to reach its destination when an effect stops mid-frame: a plain copy.
void PassThrough(const std::shared_ptr<platform::RenderTexture>& source,
                 const std::shared_ptr<platform::RenderTexture>& destination);

}  // namespace effects
