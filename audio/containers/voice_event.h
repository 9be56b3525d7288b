// VoiceEvent: a spoken line. Each play picks one clip (the single clip, a random or stepped
// choice from Clips, or the clip mapped to the object's switch value) and plays it on its own
// VoiceEventInstance routed to the "Voice" mixer group.
//
// Play order: live object and voice on, the clip (stored in Clip for the non-Single logics), the
// clip's data loads, this event's voice limits, the instance, its start (limiter, then the
// probability draw when there is no fade-in). Refusals before the instance answer the empty text
// without a callback; a limiter refusal, and (sound form) a failed probability draw, call back
// once and end the instance at once, so a silent voice never holds its limiter slot and counts.
// A Probability of 0 still sounds for the draw 0 (one play in a hundred), as authored content
// expects.
//
// Ownership: shared authored asset; its live instances are listed by handle. Thread-safety: main
// thread only. Failure: engine error lines for missing clips; nothing throws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/containers/voice_counts.h"
#include "audio/model/audio_config.h"
#include "audio/model/event_instance_kinds.h"
#include "audio/model/references.h"
#include "platform/media/audio_source.h"

namespace Sonivo {

enum class VoicePlayLogic : int { Single = 0, Random = 1, SequenceStep = 2, Switch = 3 };

struct SwitchClipMapping {
  std::string SwitchName;
  std::shared_ptr<platform::AudioClip> Clip;
};

class VoiceEvent : public AudioEvent {
 public:
  VoicePlayLogic PlayLogic = VoicePlayLogic::Single;
  bool AvoidRepeat = true;
  Sonivo::AudioSwitchReference AudioSwitchReference{std::string()};
  std::vector<SwitchClipMapping> SwitchClipMappings;
  int Probability = 100;
  bool Is3D = false;
  float MinDistance = 1;
  float MaxDistance = 50;
  float SpatialBlend = 1;
  float SpreadWidth = 0;
  platform::AudioRolloffMode RollOffMode = platform::AudioRolloffMode::Logarithmic;
  std::vector<std::pair<float, float>> AttenuationCurve;
  bool EnableVoiceLimit = false;
  std::shared_ptr<Sonivo::VoiceLimiter> VoiceLimiter;
  std::uint8_t VoiceLimitGlobal = 8;
  std::uint8_t VoiceLimitGameObject = 2;
  std::uint8_t Priority = 127;
  std::shared_ptr<platform::AudioClip> Clip;
  std::vector<std::shared_ptr<platform::AudioClip>> Clips;

  void OnValidate() override;
  void CleanUp() override;
  bool IsValid() const override;
  void Init() override;
  void Dispose() override;
  std::string Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) override;
  void Stop(platform::SceneObject* soundSource, float fadeOutTime) override;
  void StopAll(float fadeOutTime) override;
  void Mute(platform::SceneObject* soundSource, float fadeOutTime) override;
  void UnMute(platform::SceneObject* soundSource, float fadeInTime) override;
  void Pause(platform::SceneObject* soundSource, float fadeOutTime) override;
  void Resume(platform::SceneObject* soundSource, float fadeInTime) override;
  Tools::AudioObjectType GetEventType() const override { return Tools::AudioObjectType::Voice; }

  void AddInstance(VoiceEventInstance* instance);
  void RemoveInstance(VoiceEventInstance* instance);
  std::vector<VoiceEventInstance*> PlayingInstances() const;
  int CurrentVoicesGlobal() const;
  std::uint8_t lastPlayedIndex() const { return _lastPlayedIndex; }
  const char* ClassName() const override { return "VoiceEvent"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  std::shared_ptr<platform::AudioClip> GetClip(platform::SceneObject* soundSource);
  bool ReachVoiceLimit(platform::SceneObject* soundSource);
  void AddVoicing(platform::SceneObject* soundSource, AudioEndCallback& endCallback);
  void RemoveVoicing(int objectId);
  template <class F>
  void ForEach(platform::SceneObject* emitter, F&& fn);

  std::uint8_t _lastPlayedIndex = 255;
  VoiceCounts _voiceCount;
  std::vector<platform::Handle<VoiceEventInstance>> _playingInstances;
};

}  // namespace Sonivo
