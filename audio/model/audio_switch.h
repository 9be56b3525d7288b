// AudioSwitch: a named set of text values with a default and an optional cooldown; its value
// lives per scene object in an AudioSwitchInstance component, which switch containers, voice
// events and music switches read and which notifies them when it changes.
//
// Cooldown: a change within CooldownTime of the last cooldown-checked change waits (the last
// request wins) and is applied by the frame driver on the first frame the cooldown has run out;
// asking for the current value meanwhile cancels it.
//
// Ownership: the asset is shared; it lists its live instances by handle; instances are
// components owned by their objects. Thread-safety: main thread only. Failure: an unknown value
// is refused with the record "Invalid Switch name"; nothing throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/model/audio_config.h"
#include "audio/model/audio_event_instance.h"

namespace Sonivo {

class AudioSwitchInstance;

class AudioSwitch : public AudioController {
 public:
  std::vector<std::string> SwitchNames;
  std::optional<std::string> DefaultSwitch;
  float CooldownTime = 0;

  void SetSwitch(const std::string& newSwitch, platform::SceneObject* obj, Tools::AudioTriggerSource trigger);
  void SetSwitchGlobal(const std::string& newSwitch, Tools::AudioTriggerSource trigger);
  std::string GetSwitch(platform::SceneObject* obj);
  AudioSwitchInstance* GetSwitchInstance(platform::SceneObject* obj) const;
  AudioSwitchInstance* GetOrAddSwitchInstance(platform::SceneObject* obj);
  void CleanUp() override;
  void Init() override;
  void Dispose() override;
  void AddInstance(AudioSwitchInstance* instance);
  void RemoveInstance(AudioSwitchInstance* instance);
  const std::vector<platform::Handle<AudioSwitchInstance>>& activeInstances() const { return _activeInstances; }

  const char* ClassName() const override { return "AudioSwitch"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  std::vector<platform::Handle<AudioSwitchInstance>> _activeInstances;
};

class AudioSwitchInstance : public AudioControllerInstance {
 public:
  std::shared_ptr<Sonivo::AudioSwitch> AudioSwitch;
  std::string CurrentSwitch;
  Core::CallBack<platform::SceneObject*> OnSwitchChanged;

  void Init(std::shared_ptr<Sonivo::AudioSwitch> audioSwitch);
  void SetSwitch(const std::string& newSwitch, Tools::AudioTriggerSource trigger);
  void CheckPendingSwitch();
  const std::string& pendingSwitch() const { return _pendingSwitch; }

  std::string TypeName() const override { return "AudioSwitchInstance"; }

 protected:
  void OnDestroy() override;

 private:
  void Change(const std::string& newSwitch, Tools::AudioTriggerSource trigger);
  float _lastSetTimeStamp = -10000;
  std::string _pendingSwitch;
};

}  // namespace Sonivo
