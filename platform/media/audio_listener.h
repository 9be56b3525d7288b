// AudioListener: the engine's ear. The headless engine keeps no listener state beyond the
// component itself: audio rendering (audio_render.h) mixes every playing source as heard from
// the one listener; a scene is expected to carry at most one.
//
// Ownership: the engine owns the component (through its scene object). Thread-safety: main thread
// only. Failure: none.
#pragma once

#include "platform/engine/component.h"

namespace platform {

class AudioListener : public Component {
 public:
  std::string TypeName() const override { return "AudioListener"; }
};

}  // namespace platform
