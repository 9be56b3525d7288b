// The engine's timeline director as the audio timeline clips see it: a component whose `time` is
// the timeline's current time in seconds. The timeline itself (tracks, the playable graph, clip
// behaviours) is driven by its owner, which calls the clip behaviours' play and pause notices.
// Thread-safety: main thread only. Ownership: the engine owns the component.
#pragma once

#include "platform/engine/component.h"

namespace platform {

class PlayableDirector : public Component {
 public:
  double time = 0;
  std::string TypeName() const override { return "PlayableDirector"; }
};

}  // namespace platform
