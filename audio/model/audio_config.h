// The authored audio class tree: AudioConfig (every audio settings asset), AudioController
// (parameters and switches), AudioEvent (everything playable by name) with the fields shared by
// every event. Concrete kinds live in their own files (audio_parameter.h, audio_switch.h,
// sound_bank.h, and the containers, voice and music events built on AudioEvent).
//
// Ownership (see docs/ARCHITECTURE.md, "Audio objects"): authored assets are shared
// (std::shared_ptr) between the loader's registries, the banks that list them and the containers
// that name them; they never hold instances, only handles (weak) to them. Instances are engine
// components owned by their scene objects.
//
// Assets load from JSON (asset_fields.h); ReadAudioFields of each class reads its own fields after
// its base's. Thread-safety: main thread only. Failure: see asset_fields.h for loading; the
// operations report through the middleware's log record and never throw.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/model/asset_fields.h"
#include "audio/model/audio_enums.h"
#include "audio/model/mixer_control_data.h"
#include "audio/model/parameter_mapping.h"
#include "foundation/callback.h"
#include "platform/assets/assets.h"
#include "platform/engine/scene_object.h"

namespace Sonivo {

// The end callback of a play request: runs once with the scene object the sound played on.
using AudioEndCallback = Core::CallBack<platform::SceneObject*>;

class AudioConfig : public platform::DataObject {
 public:
  // 0 when `other` is not a live AudioConfig; else the names compared ordinally ignoring ASCII case.
  virtual int CompareTo(const std::shared_ptr<platform::Asset>& other) const;
  virtual void OnValidate() {}
  virtual void CleanUp() = 0;
  virtual bool IsValid() const = 0;

  // "Name (Sonivo.Class)": the asset's text form in type-error lines.
  std::string ToString() const;
  virtual const char* ClassName() const = 0;

 protected:
  AudioConfig() = default;
  void ReadFields(const nlohmann::json& fields) final;
  // Reads this class's fields; overrides call their base first.
  virtual void ReadAudioFields(AssetFields& fields) { (void)fields; }
};

class AudioController : public AudioConfig {
 public:
  bool IsValid() const override { return true; }
  virtual void Init() = 0;
  virtual void Dispose() = 0;
};

class AudioEvent : public AudioConfig {
 public:
  bool IndependentEvent = true;
  bool OverrideControls = false;
  float Volume = 1;
  float Pitch = 1;
  float Pan = 0;
  bool LowPassFilter = false;
  float LowPassResonance = 1;
  bool UseCustomCurve = false;
  std::vector<std::pair<float, float>> LowPassCurve;  // (distance, level) keys; empty: none
  float LowPassCutoff = 22000;
  bool HighPassFilter = false;
  float HighPassResonance = 1;
  float HighPassCutoff = 10;
  bool SubMixer = false;
  std::optional<std::string> AudioMixer;
  float FadeInTime = 0;
  float FadeOutTime = 0;
  std::vector<std::shared_ptr<ParameterMapping>> Mappings;
  bool EnableMixerControll = false;
  std::vector<MixerControlData> ControlData;

  virtual void Init() = 0;
  virtual void Dispose() = 0;
  // Answers the request's name, or the empty text when it was refused.
  virtual std::string Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) = 0;
  virtual void Stop(platform::SceneObject* soundSource, float fadeOutTime) = 0;
  virtual void StopAll(float fadeOutTime) = 0;
  virtual void Mute(platform::SceneObject* soundSource, float fadeOutTime) = 0;
  virtual void UnMute(platform::SceneObject* soundSource, float fadeInTime) = 0;
  virtual void Pause(platform::SceneObject* soundSource, float fadeOutTime) = 0;
  virtual void Resume(platform::SceneObject* soundSource, float fadeInTime) = 0;
  virtual Tools::AudioObjectType GetEventType() const = 0;

 protected:
  void ReadAudioFields(AssetFields& fields) override;
};

// Registers every audio asset class with the engine's data-object types (once; later calls do
// nothing). The loader calls it before its first load; kinds added later register here too.
void RegisterAudioAssetTypes();

}  // namespace Sonivo
