// The value that maps a switch value to the child a switch container plays: sound switch
// containers map to sound containers, music switch containers to music containers (each container
// checks the kind when it plays).
//
// Ownership: the mapping shares the authored event. Thread-safety: plain value.
#pragma once

#include <memory>
#include <string>

#include "audio/model/audio_config.h"

namespace Sonivo {

struct SwitchEventMapping {
  std::string SwitchName;
  std::shared_ptr<::Sonivo::AudioEvent> AudioEvent;
};

}  // namespace Sonivo
