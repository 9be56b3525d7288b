// SoundBank: a list of events and controllers loaded together. In the built-in mode it is an
// authored asset listing them (by asset path; null entries are "missing"); in the bundle mode an
// empty object made from a name, filled through the catalogue as its events load on demand.
//
// Ownership: the bank shares its entries with the loader's registries. Thread-safety: main thread
// only. Failure: missing entries are reported by the loader; nothing here throws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/model/audio_config.h"
#include "audio/model/sound_bank_config.h"

namespace Sonivo {

class SoundBank : public AudioConfig {
 public:
  bool UseLoadCounter = true;
  std::vector<std::shared_ptr<AudioEvent>> AudioEvents;
  std::vector<std::shared_ptr<AudioController>> AudioControllers;
  std::string EventsFolder;

  SoundBank() = default;
  // The bundle-mode bank: empty lists, its wait list from the catalogue.
  explicit SoundBank(const std::string& bankName);

  void CleanUp() override;
  bool IsValid() const override;
  void Load();
  void Unload();
  void LoadEvt(const std::string& evtName, bool isAudioEvent);
  void RegisterEvent(const std::shared_ptr<AudioEvent>& evt);
  void RegisterController(const std::shared_ptr<AudioController>& ac);
  void UnregisterEvent(const std::shared_ptr<AudioEvent>& evt);
  void UnRegisterController(const std::shared_ptr<AudioController>& ac);
  void Sort();
  std::size_t WaitListSize() const { return waitList_.size(); }

  const char* ClassName() const override { return "SoundBank"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  void Arrived(bool isEvent, const std::string& key);
  std::vector<SoundBankConfig> waitList_;
};

}  // namespace Sonivo
