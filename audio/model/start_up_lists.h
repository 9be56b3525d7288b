// AudioInitLoadData: the settings asset listing the banks to load and the events to play at
// start-up when the bundle mode is off. Banks load before events.
//
// Ownership: a shared asset holding name handles only. Thread-safety: main thread only.
// Failure: invalid entries do nothing.
#pragma once

#include <vector>

#include "audio/model/audio_config.h"
#include "audio/model/references.h"

namespace Sonivo {

class AudioInitLoadData : public platform::DataObject {
 public:
  bool LoadBanks = true;
  std::vector<SoundBankReference> Banks;
  bool PostEvents = false;
  std::vector<AudioEventReference> AudioEvents;

  void LoadAudioData() const;

 protected:
  void ReadFields(const nlohmann::json& fields) override;
};

}  // namespace Sonivo
