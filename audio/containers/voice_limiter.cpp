/*
 * Caps the voices that sound together by keeping a list of entries in order of admission and, when
 * it is full, picking one to give way. AddVoice asks ChooseVictim for an index, drops that entry,
 * fades its instance out and lists the new one; -1 refuses the newcomer. Entries reach their
 * instances through weak handles, so one whose instance is gone has no emitter, an empty name and
 * nothing to stop. It still fills its place until RemoveVoice or a displacement takes it out.
 */
#include "audio/containers/voice_limiter.h"

#include <algorithm>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/base/log.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;
using Tools::SvEngineHelper;

// Measured anew at each call, so it follows a moving emitter. The 0 for a blend of exactly 0 makes
// such voices the last to give way under the Farthest rule.
float AudioVoiceInstance::Distance() const {
  if (SpatialBlend == 0) return 0;
  return ListenerManager::GetListenerDistance(Emitter());
}

platform::SceneObject* AudioVoiceInstance::Emitter() const {
  if (auto* s = SoundClipInstance.Get()) return s->Emitter.Get();
  if (auto* v = VoiceEventInstance.Get()) return v->Emitter.Get();
  return nullptr;
}

// Goes by isVoice and not by which handle is set, so the flag must match the handle or the name
// comes out empty.
std::string AudioVoiceInstance::Name() const {
  if (isVoice) {
    auto* v = VoiceEventInstance.Get();
    return v ? v->gameObject().name() : std::string();
  }
  auto* s = SoundClipInstance.Get();
  return s ? s->Name() : std::string();
}

void AudioVoiceInstance::StopInstance(float fadeOutTime) const {
  if (auto* s = SoundClipInstance.Get()) s->Stop(fadeOutTime);
  if (auto* v = VoiceEventInstance.Get()) v->Stop(fadeOutTime);
}

namespace {

// The named voice supplies the record's name and object. The limit is widened to an int by
// to_string, so 16 is written as digits and not as a character.
void Record(const AudioVoiceInstance& named, std::uint8_t limit, const char* rule) {
  SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::SFX, AudioAction::VoiceLimit,
                                  AudioTriggerSource::Code, named.Name(), named.Emitter(),
                                  "Voice limit of " + std::to_string(limit) + " reached, " + rule);
}

}  // namespace

// With a limit of 16, sizes 0 to 15 admit at once and ChooseVictim is asked from 16 on. A false
// answer leaves the list as it was.
bool VoiceLimiter::AddVoice(const std::shared_ptr<AudioVoiceInstance>& voice) {
  if (!voice) return false;
  if (_voices.size() < MaxVoicesLimit) {
    _voices.push_back(voice);
    return true;
  }
  if (MaxVoicesLimit == 0) {
    platform::EngineLog::Error("VoiceLimiter " + name() + " has a limit of 0 voices: " + voice->Name() +
                               " won't play");
    return false;
  }
  const int victim = ChooseVictim(*voice);
  if (victim < 0) return false;
  // This copy keeps the entry alive after the erase. Erasing comes before stopping, so if the
  // stopped instance calls RemoveVoice for itself, no other entry is touched.
  std::shared_ptr<AudioVoiceInstance> stopped = _voices[static_cast<std::size_t>(victim)];
  _voices.erase(_voices.begin() + victim);
  stopped->StopInstance(FadeOutTime);
  _voices.push_back(voice);
  return true;
}

// Matches by address, so an entry already gone, or removed twice, is ignored.
void VoiceLimiter::RemoveVoice(const AudioVoiceInstance* voice) {
  auto it = std::find_if(_voices.begin(), _voices.end(), [voice](const auto& v) { return v.get() == voice; });
  if (it != _voices.end()) _voices.erase(it);
}

// The list must not be empty, since the fallback reads its front entry. The list itself is left
// unchanged; AddVoice does the removal.
int VoiceLimiter::ChooseVictim(const AudioVoiceInstance& newVoice) const {
  bool kind = newVoice.isVoice;
  const bool anyOfKind =
      std::any_of(_voices.begin(), _voices.end(), [kind](const auto& v) { return v->isVoice == kind; });
  // After this fallback at least one entry has the kind, so the loop below is sure to find a
  // candidate and the indexing by pick is valid.
  if (!anyOfKind) kind = _voices.front()->isVoice;
  int candidate = -1;
  for (std::size_t i = 0; i < _voices.size(); ++i) {
    if (_voices[i]->isVoice != kind) continue;
    candidate = static_cast<int>(i);
    break;
  }
  // The rule's pick among the candidate's kind; ties keep the earlier entry.
  auto best = [&](auto better) {
    // Starting from the first of the kind and replacing it on a strict win gives the tie rule:
    // play times 3, 1, 1 pick index 1.
    int pick = candidate;
    for (std::size_t i = static_cast<std::size_t>(candidate) + 1; i < _voices.size(); ++i)
      if (_voices[i]->isVoice == kind && better(*_voices[i], *_voices[static_cast<std::size_t>(pick)]))
        pick = static_cast<int>(i);
    return pick;
  };
  switch (VoiceRemovalRule) {
    case Sonivo::VoiceRemovalRule::Oldest: {
      const int pick = best([](const AudioVoiceInstance& a, const AudioVoiceInstance& b) { return a.PlayTime < b.PlayTime; });
      Record(*_voices[static_cast<std::size_t>(pick)], MaxVoicesLimit, "oldest voice stops");
      return pick;
    }
    case Sonivo::VoiceRemovalRule::Farthest: {
      const int pick =
          best([](const AudioVoiceInstance& a, const AudioVoiceInstance& b) { return a.Distance() > b.Distance(); });
      // With the farthest at 20, a newcomer at 25 is refused, while one at 20 or nearer takes the
      // place.
      if (_voices[static_cast<std::size_t>(pick)]->Distance() < newVoice.Distance()) return -1;
      Record(*_voices[static_cast<std::size_t>(pick)], MaxVoicesLimit, "farthest voice stops");
      return pick;
    }
    case Sonivo::VoiceRemovalRule::LowestPriority: {
      const int pick = best([](const AudioVoiceInstance& a, const AudioVoiceInstance& b) { return a.Priority < b.Priority; });
      // A smaller number is a lower priority. Against a lowest of 100, a newcomer of 90 is refused
      // and one of 100 displaces it.
      if (newVoice.Priority < _voices[static_cast<std::size_t>(pick)]->Priority) {
        Record(newVoice, MaxVoicesLimit, "voice with lowest priority stops");
        return -1;
      }
      Record(*_voices[static_cast<std::size_t>(pick)], MaxVoicesLimit, "voice with lowest priority stops");
      return pick;
    }
    case Sonivo::VoiceRemovalRule::DiscardNew:
      Record(*_voices[static_cast<std::size_t>(candidate)], MaxVoicesLimit, "new voices won't play");
      return -1;
  }
  // Reached when the rule holds a value outside the enum: the first entry of the kind gives way.
  return candidate;
}

void VoiceLimiter::ReadFields(const nlohmann::json& fields) {
  AssetFields f(fields, "VoiceLimiter '" + name() + "'");
  std::string shortName = name();
  // The part after the last slash or dollar sign is the starting value for the name, so
  // Voices/Main$Boss gives Boss.
  if (const auto cut = shortName.find_last_of("/$"); cut != std::string::npos) shortName = shortName.substr(cut + 1);
  f.Read("name", shortName);
  f.ReadEnum("VoiceRemovalRule", VoiceRemovalRule, {"Oldest", "Farthest", "LowestPriority", "DiscardNew"});
  // Read through an int with the bounds of the 8-bit field, so a value within them survives the
  // cast back.
  int limit = MaxVoicesLimit;
  f.Read("MaxVoicesLimit", limit, 0, 255);
  MaxVoicesLimit = static_cast<std::uint8_t>(limit);
  f.Read("FadeOutTime", FadeOutTime, 0);
  f.WarnUnknown();
  SetName(std::move(shortName));
}

}  // namespace Sonivo
