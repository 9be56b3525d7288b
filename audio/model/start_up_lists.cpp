/*
 * Turns the name lists of a JSON asset into handles, then at start-up loads the banks and plays
 * the events, each list behind its own flag.
 */
#include "audio/model/start_up_lists.h"

namespace Sonivo {

void AudioInitLoadData::LoadAudioData() const {
  if (LoadBanks)
    for (const auto& bank : Banks) bank.Load({}, nullptr, Tools::AudioTriggerSource::Initialization);
  if (PostEvents)
    for (const auto& evt : AudioEvents) evt.Play(nullptr, Tools::AudioTriggerSource::Initialization);
}

void AudioInitLoadData::ReadFields(const nlohmann::json& fields) {
  AssetFields f(fields, "AudioInitLoadData '" + name() + "'");
  f.Read("LoadBanks", LoadBanks);
  f.Read("PostEvents", PostEvents);
  std::vector<std::string> names;
  f.Read("Banks", names);
  for (auto& n : names) Banks.emplace_back(std::move(n));
  // Without the clear, an absent "AudioEvents" field could leave the bank strings here to become
  // events.
  names.clear();
  f.Read("AudioEvents", names);
  for (auto& n : names) AudioEvents.emplace_back(std::move(n));
  f.WarnUnknown();
}

}  // namespace Sonivo
