// AudioInit: the component a start-up scene carries to start the audio middleware. When it is
// created it makes its settings the active AudioInitSettings (or takes the active ones) and, with
// InitOnAwake, runs their Initialize(LoadAudioData) (once per process).
//
// Ownership: an engine component; it shares its settings. Thread-safety: main thread only.
// Failure: as AudioInitSettings::Initialize (a missing settings asset is an empty one, warned).
#pragma once

#include <memory>

#include "audio/runtime/audio_manager.h"
#include "platform/engine/component.h"

namespace Sonivo {

class AudioInit : public platform::Component {
 public:
  std::shared_ptr<::AudioInitSettings> AudioInitSettings;
  bool InitOnAwake = true;
  bool LoadAudioData = true;

  std::string TypeName() const override { return "AudioInit"; }

 protected:
  void Awake() override;
};

}  // namespace Sonivo
