#include "audio/components/emitter_sound.h"

#include "audio/runtime/audio_manager.h"

namespace Sonivo {

void EmitterSound::StopSound() {
  for (const auto& e : AudioEvents)
    if (e.IsValid()) AudioManager::StopSound(*e.Name, &gameObject(), 0, Tools::AudioTriggerSource::EmitterSound);
}

void EmitterSound::PostEvents3D(Tools::AudioTriggerSource trigger) {
  for (const auto& e : AudioEvents) e.Post(&gameObject(), trigger);
}

}  // namespace Sonivo
