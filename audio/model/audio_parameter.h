// AudioParameter: a named float controller (range, default, optional slewing); its value lives
// per scene object in an AudioParameterInstance component, which drives the mappings registered
// on that object.
//
// Slewing moves the current value towards the last requested one by SlewRate x the fixed step
// per frame and snaps within SlewRate x 0.01; a step never passes the target (so a long fixed step
// cannot make it swing). A NaN request is ignored.
//
// Ownership: the asset is shared (loader registry, banks); it lists its live instances by handle.
// Instances are components owned by their objects, destroyed with them or by Dispose.
// Thread-safety: main thread only. Failure: records and error lines, never exceptions.
#pragma once

#include <memory>
#include <vector>

#include "audio/model/audio_config.h"
#include "audio/model/audio_event_instance.h"

namespace Sonivo {

class AudioParameterInstance;

class AudioParameter : public AudioController {
 public:
  float MinValue = 0;
  float MaxValue = 100;
  bool Slew = false;
  float SlewRate = 20;
  float DefaultValue = 50;

  void SetValue(float newValue, platform::SceneObject* obj);
  void SetValueGlobal(float newValue);
  float GetValue(platform::SceneObject* obj);
  void CleanUp() override;
  void Init() override;
  void Dispose() override;
  void RegisterMapping(const std::shared_ptr<ParameterMapping>& mapping, platform::SceneObject* obj);
  void UnRegisterMapping(const std::shared_ptr<ParameterMapping>& mapping, platform::SceneObject* obj);
  void AddInstance(AudioParameterInstance* instance);
  void RemoveInstance(AudioParameterInstance* instance);
  // The object's instance, created when absent (null for a null or destroyed object).
  AudioParameterInstance* GetOrAddInstance(platform::SceneObject* obj);
  const std::vector<platform::Handle<AudioParameterInstance>>& activeInstances() const { return _activeInstances; }

  const char* ClassName() const override { return "AudioParameter"; }

 protected:
  void ReadAudioFields(AssetFields& fields) override;

 private:
  std::vector<platform::Handle<AudioParameterInstance>> _activeInstances;
};

class AudioParameterInstance : public AudioControllerInstance {
 public:
  std::shared_ptr<AudioParameter> Parameter;
  std::vector<std::shared_ptr<ParameterMapping>> ParameterMappings;
  float CurrentValue = 0;

  void Init(std::shared_ptr<AudioParameter> parameter);
  void SetParameterValue(float newValue);
  void UpdateSlewValues();
  bool isSlewing() const { return _isSlewing; }

  std::string TypeName() const override { return "AudioParameterInstance"; }

 protected:
  void OnDestroy() override;

 private:
  void SlewValue(float value);
  bool _isSlewing = false;
  float _targetSetValue = 0;
};

}  // namespace Sonivo
