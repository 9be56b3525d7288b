// VoiceLimiter: a shared settings asset that caps how many voices of the events naming it sound
// at once (sound and voice events alike) and chooses the voice that gives way; AudioVoiceInstance
// is its entry for one voice.
//
// AddVoice admits while fewer than MaxVoicesLimit voices are listed; when full, one candidate of
// the new voice's kind (else of the first entry's kind) gives way by the rule, or the new voice is
// refused. A stopped voice leaves the list at once and fades out over FadeOutTime. A limit of 0
// admits nothing (one error line per refusal) instead of looking for a voice in an empty list.
//
// Record of a displacement or refusal: Notification, type SFX (also for voices), VoiceLimit,
// trigger Code, message "Voice limit of <N> reached, <rule text>".
//
// Ownership: the asset is shared by the events that name it; the list shares its entries with the
// instances, which the entries hold by handle (weak). Thread-safety: main thread only. Failure:
// entries whose instance is gone are skipped as candidates; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/model/audio_config.h"
#include "audio/model/event_instance_kinds.h"

namespace Sonivo {

enum class VoiceRemovalRule : int { Oldest = 0, Farthest = 1, LowestPriority = 2, DiscardNew = 3 };

struct AudioVoiceInstance {
  platform::Handle<Sonivo::SoundClipInstance> SoundClipInstance;
  platform::Handle<Sonivo::VoiceEventInstance> VoiceEventInstance;
  std::uint8_t Priority = 127;
  bool isVoice = false;
  float PlayTime = 0;
  float SpatialBlend = 1;  // the event's, taken when the voice asked to start

  // 0 for a plain stereo event; else the emitter's listener distance (1000 when either is missing).
  float Distance() const;
  // The instance's emitter, or null.
  platform::SceneObject* Emitter() const;
  // A sound: its root event's name; a voice: its object's name.
  std::string Name() const;
  void StopInstance(float fadeOutTime) const;
};

class VoiceLimiter : public platform::DataObject {
 public:
  Sonivo::VoiceRemovalRule VoiceRemovalRule = Sonivo::VoiceRemovalRule::Oldest;
  std::uint8_t MaxVoicesLimit = 16;
  float FadeOutTime = 0.1f;

  bool AddVoice(const std::shared_ptr<AudioVoiceInstance>& voice);
  void RemoveVoice(const AudioVoiceInstance* voice);
  const std::vector<std::shared_ptr<AudioVoiceInstance>>& voices() const { return _voices; }

 protected:
  void ReadFields(const nlohmann::json& fields) override;

 private:
  // Index of the voice to stop, or -1 to refuse the new one.
  int ChooseVictim(const AudioVoiceInstance& newVoice) const;
  std::vector<std::shared_ptr<AudioVoiceInstance>> _voices;
};

}  // namespace Sonivo
