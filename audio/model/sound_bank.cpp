/*
 * Fills a bank's two lists, from an authored asset through ReadAudioFields or one asset at a time
 * through LoadEvt, and passes whole-bank requests to BankManager. An asset that arrives through
 * LoadEvt goes to the Register method for its type, which refuses a name already listed and
 * otherwise strikes the record off the wait list. Load, Unload and LoadEvt use shared_from_this,
 * so a shared_ptr must already own the bank.
 */
#include "audio/model/sound_bank.h"

#include <algorithm>

#include "audio/runtime/audio_manager.h"
#include "audio/runtime/bank_manager.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/base/log.h"

namespace Sonivo {

SoundBank::SoundBank(const std::string& bankName) {
  SetName(bankName);
  // The records are copied, so striking them off later leaves the catalogue as it was. A null
  // answer leaves the wait list empty.
  if (const auto* records = AudioManager::GetALLSoundBankConfig(bankName)) waitList_ = *records;
}

void SoundBank::CleanUp() {
  std::erase(AudioEvents, nullptr);
  std::erase(AudioControllers, nullptr);
}

// Only the list sizes count: a bank of nothing but null entries passes until CleanUp has removed
// them.
bool SoundBank::IsValid() const { return !AudioEvents.empty() || !AudioControllers.empty(); }

void SoundBank::Load() {
  if (IsValid()) BankManager::LoadBank(std::static_pointer_cast<SoundBank>(shared_from_this()), nullptr);
}

void SoundBank::Unload() {
  if (IsValid()) BankManager::UnloadBank(std::static_pointer_cast<SoundBank>(shared_from_this()), nullptr);
}

void SoundBank::LoadEvt(const std::string& evtName, bool isAudioEvent) {
  // The callback holds the bank weakly, so a pending load does not keep it alive, and an asset
  // that arrives after the bank is gone is not registered.
  std::weak_ptr<SoundBank> self = std::static_pointer_cast<SoundBank>(shared_from_this());
  SvAssetLoader::LoadEvt(evtName, isAudioEvent,
                         Core::CallBack<std::shared_ptr<platform::DataObject>>::Lambda(
                             [self](std::shared_ptr<platform::DataObject> asset) {
                               auto bank = self.lock();
                               if (!bank) return;
                               // The type of the arrived asset picks the list, not isAudioEvent. A
                               // null asset registers nothing, and its record stays on the wait
                               // list.
                               if (auto ac = std::dynamic_pointer_cast<AudioController>(asset)) {
                                 bank->RegisterController(ac);
                               } else if (auto evt = std::dynamic_pointer_cast<AudioEvent>(asset)) {
                                 bank->RegisterEvent(evt);
                               }
                             }));
}

// Kind and key must both match, so an event and a controller of the same name are struck off
// separately. The early return keeps the completion line from being logged again once the list is
// empty.
void SoundBank::Arrived(bool isEvent, const std::string& key) {
  if (waitList_.empty()) return;
  auto it = std::find_if(waitList_.begin(), waitList_.end(),
                         [&](const SoundBankConfig& r) { return r.IsEvt == isEvent && r.EvtName == key; });
  if (it != waitList_.end()) waitList_.erase(it);
  if (waitList_.empty()) platform::EngineLog::Info("SoundBank:" + name() + " all event load complet");
}

void SoundBank::RegisterEvent(const std::shared_ptr<AudioEvent>& evt) {
  if (!evt) return;
  for (const auto& e : AudioEvents)
    if (e && e->name() == evt->name()) return;
  AudioEvents.push_back(evt);
  Arrived(true, evt->name());
}

void SoundBank::RegisterController(const std::shared_ptr<AudioController>& ac) {
  if (!ac) return;
  for (const auto& c : AudioControllers)
    if (c && c->name() == ac->name()) return;
  AudioControllers.push_back(ac);
  Arrived(false, ac->name());
}

void SoundBank::UnregisterEvent(const std::shared_ptr<AudioEvent>& evt) {
  if (!evt) return;
  // Matches by name, not by pointer, so another object with the same name also removes the listed
  // one.
  auto it = std::find_if(AudioEvents.begin(), AudioEvents.end(), [&](const auto& e) { return e && e->name() == evt->name(); });
  if (it != AudioEvents.end()) AudioEvents.erase(it);
}

void SoundBank::UnRegisterController(const std::shared_ptr<AudioController>& ac) {
  if (!ac) return;
  auto it = std::find_if(AudioControllers.begin(), AudioControllers.end(),
                         [&](const auto& c) { return c && c->name() == ac->name(); });
  if (it != AudioControllers.end()) AudioControllers.erase(it);
}

void SoundBank::Sort() {
  auto less = [](const auto& a, const auto& b) { return a && b && a->CompareTo(b) < 0; };
  std::stable_sort(AudioEvents.begin(), AudioEvents.end(), less);
  std::stable_sort(AudioControllers.begin(), AudioControllers.end(), less);
}

void SoundBank::ReadAudioFields(AssetFields& f) {
  AudioConfig::ReadAudioFields(f);
  f.Read("UseLoadCounter", UseLoadCounter);
  f.ReadRefs("AudioEvents", AudioEvents);
  f.ReadRefs("AudioControllers", AudioControllers);
  f.Read("EventsFolder", EventsFolder);
}

}  // namespace Sonivo
