// By-name audio handles: small values embedded in components and assets that forward each request
// by name, with a trigger source, to the AudioManager facade. They hold names only, never the
// assets, so scenes do not depend on which banks are loaded.
//
// Equality (Equals) is per class: the same Name, plus Type for event handles, plus Action and
// FadeTime for post handles, plus UnloadOnDisable and LoadFinishEvents for bank-load handles.
// An invalid handle (empty name) does nothing and answers 0 or the empty text.
//
// Ownership: plain values, copied with their holder. Thread-safety: main thread only.
// Failure: whatever the facade reports for an unknown name; nothing here throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/model/audio_enums.h"
#include "foundation/callback.h"
#include "platform/engine/scene_object.h"

namespace Sonivo {

class AudioEvent;

enum class AudioEventType : int { SFX = 0, Music = 1, Voice = 2 };
enum class AudioEventAction : int { Play = 0, Stop = 1, Mute = 2, Unmute = 3, Pause = 4, Resume = 5, SetParameters = 6 };

using Trigger = Tools::AudioTriggerSource;

class AudioObjectReference {
 public:
  std::optional<std::string> Name;

  virtual ~AudioObjectReference() = default;
  bool IsValid() const { return Name && !Name->empty(); }
  virtual bool Equals(const AudioObjectReference& other) const;

 protected:
  AudioObjectReference() = default;
  explicit AudioObjectReference(std::optional<std::string> name) : Name(std::move(name)) {}
  const std::string& name() const;
};

class AudioEventReference : public AudioObjectReference {
 public:
  AudioEventType Type = AudioEventType::SFX;

  AudioEventReference() = default;
  // Music for "Music_…", Voice for "Vo_…" (case-sensitive), else SFX.
  explicit AudioEventReference(std::string name);
  explicit AudioEventReference(const AudioEvent& event);
  bool Equals(const AudioObjectReference& other) const override;
  // Plays by Type with fade 0 and no end callback (the facade ignores an empty name).
  void Play(platform::SceneObject* obj, Trigger trigger) const;

 protected:
  // The play and stop by Type, with a fade.
  void PlayWith(platform::SceneObject* obj, float fade, Trigger trigger) const;
  void StopWith(platform::SceneObject* obj, float fade, Trigger trigger) const;
};

class PostEventReference : public AudioEventReference {
 public:
  AudioEventAction Action = AudioEventAction::Play;
  float FadeTime = 0;

  PostEventReference() = default;
  explicit PostEventReference(std::string name) : AudioEventReference(std::move(name)) {}
  explicit PostEventReference(const AudioEvent& event) : AudioEventReference(event) {}
  bool Equals(const AudioObjectReference& other) const override;
  void Post(platform::SceneObject* obj, Trigger trigger) const;
  // Undoes the action on `obj` only.
  void Cancel(platform::SceneObject* obj, Trigger trigger) const;
};

class AudioParameterReference : public AudioObjectReference {
 public:
  AudioParameterReference() = default;
  explicit AudioParameterReference(std::string name) : AudioObjectReference(std::move(name)) {}
  void SetValue(float value, platform::SceneObject* obj, Trigger trigger) const;
  void SetValueGlobal(float value) const;
  float GetValue(platform::SceneObject* obj) const;
};

class SetAudioParameterReference : public AudioParameterReference {
 public:
  float Value = 0;
  SetAudioParameterReference() : AudioParameterReference(std::string()) {}
  bool Equals(const AudioObjectReference& other) const override;
  void SetValue(Trigger trigger) const;
  float GetValue() const;
};

class AudioSwitchReference : public AudioObjectReference {
 public:
  AudioSwitchReference() = default;
  explicit AudioSwitchReference(std::string groupName) : AudioObjectReference(std::move(groupName)) {}
  void SetValue(const std::string& switchName, platform::SceneObject* obj) const;
  void SetValueGlobal(const std::string& switchName) const;
  std::string GetValue(platform::SceneObject* obj) const;
};

class SetSwitchReference : public AudioSwitchReference {
 public:
  std::string Selection;
  SetSwitchReference() = default;
  SetSwitchReference(std::string groupName, std::string switchName)
      : AudioSwitchReference(std::move(groupName)), Selection(std::move(switchName)) {}
  bool Equals(const AudioObjectReference& other) const override;
  void SetValue(platform::SceneObject* obj, Trigger trigger) const;
  void SetValueGlobal(Trigger trigger) const;
  // Name + " / " + Selection.
  std::string FullName() const;
};

class SoundBankReference : public AudioObjectReference {
 public:
  SoundBankReference() = default;
  explicit SoundBankReference(std::string name) : AudioObjectReference(std::move(name)) {}
  void Load(Core::CallBack<> onLoadFinished, platform::SceneObject* source, Trigger trigger) const;
  void Unload(platform::SceneObject* source, Trigger trigger) const;
};

class LoadBankReference : public SoundBankReference {
 public:
  bool UnloadOnDisable = true;
  std::vector<AudioEventReference> LoadFinishEvents;

  LoadBankReference() = default;
  explicit LoadBankReference(std::string name) : SoundBankReference(std::move(name)) {}
  bool Equals(const AudioObjectReference& other) const override;
  // Loads the bank; when it reports loaded, runs onLoadFinished, then plays each follow-up event
  // on `source` in order.
  void Load(platform::SceneObject* source, Trigger trigger, Core::CallBack<> onLoadFinished) const;
};

class MusicTransitionReference : public AudioObjectReference {
 public:
  MusicTransitionReference() : AudioObjectReference(std::string()) {}
  explicit MusicTransitionReference(std::string name) : AudioObjectReference(std::move(name)) {}
};

class MusicSegmentReference : public AudioObjectReference {
 public:
  MusicSegmentReference() : AudioObjectReference(std::string()) {}
  explicit MusicSegmentReference(std::string name) : AudioObjectReference(std::move(name)) {}
};

}  // namespace Sonivo
