/*
 * Keeps a float value per scene object and pushes each change to the mappings registered on that
 * object. Requests enter through AudioParameter, which finds or adds the object's instance; the
 * instance records the request and SlewValue moves CurrentValue, at once or step by step through
 * UpdateSlewValues. Instances enter themselves in the asset's list on Init and leave it in
 * OnDestroy, and EmitterManager is told both times.
 */
#include "audio/model/audio_parameter.h"

#include <cmath>

#include <fmt/format.h>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/engine/engine.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;
using Tools::SvEngineHelper;

AudioParameterInstance* AudioParameter::GetOrAddInstance(platform::SceneObject* obj) {
  if (!obj || obj->IsDestroyed()) return nullptr;
  // An object can carry instances of several parameters, so the match is on the Parameter pointer,
  // not on the component type alone.
  for (auto* existing : obj->GetComponents<AudioParameterInstance>())
    if (existing->Parameter.get() == this) return existing;
  auto* instance = obj->AddComponent<AudioParameterInstance>();
  // shared_from_this needs the asset to be owned by a shared_ptr already; one on the stack would
  // throw here.
  if (instance) instance->Init(std::static_pointer_cast<AudioParameter>(shared_from_this()));
  return instance;
}

void AudioParameter::SetValue(float newValue, platform::SceneObject* obj) {
  if (auto* instance = GetOrAddInstance(obj)) instance->SetParameterValue(newValue);
}

// Reaches only objects that already have an instance; one added later still starts at
// DefaultValue. The loop walks a copy, so mappings that add or remove instances cannot invalidate
// it.
void AudioParameter::SetValueGlobal(float newValue) {
  const auto instances = _activeInstances;
  for (const auto& h : instances)
    if (auto* instance = h.Get()) instance->SetParameterValue(newValue);
}

// Adds an instance if the object has none, so a first read gives DefaultValue. During a slew this
// is the value reached so far, not the one requested. The 0 for a missing object can also be a
// real value.
float AudioParameter::GetValue(platform::SceneObject* obj) {
  auto* instance = GetOrAddInstance(obj);
  if (!instance) return 0;
  SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Parameter, AudioAction::GetValue,
                                  AudioTriggerSource::Code, name(), &instance->gameObject(),
                                  fmt::format("{:.3f}", instance->CurrentValue));
  return instance->CurrentValue;
}

// Only reports; the fields are left as they are. Equal limits count as an error too.
void AudioParameter::CleanUp() {
  if (MinValue >= MaxValue) platform::EngineLog::Error("Min Value in AudioParameter " + name() + " >= Max Value!");
  if (DefaultValue < MinValue || DefaultValue > MaxValue)
    platform::EngineLog::Error("Default Value in AudioParameter " + name() + " out of range!");
}

void AudioParameter::Init() { _activeInstances.clear(); }

void AudioParameter::Dispose() {
  // A copy, because destroying an instance leads to RemoveInstance, which erases from the list.
  const auto instances = _activeInstances;
  for (const auto& h : instances)
    if (auto* instance = h.Get()) platform::Engine::Destroy(instance);
}

void AudioParameter::RegisterMapping(const std::shared_ptr<ParameterMapping>& mapping, platform::SceneObject* obj) {
  // The mapping is not applied here; it first acts on the next value change.
  if (auto* instance = GetOrAddInstance(obj)) instance->ParameterMappings.push_back(mapping);
}

void AudioParameter::UnRegisterMapping(const std::shared_ptr<ParameterMapping>& mapping, platform::SceneObject* obj) {
  for (const auto& h : _activeInstances) {
    auto* instance = h.Get();
    if (!instance || &instance->gameObject() != obj) continue;
    auto& list = instance->ParameterMappings;
    // Removes one entry by pointer identity, so a mapping registered twice must be unregistered
    // twice.
    if (auto it = std::find(list.begin(), list.end(), mapping); it != list.end()) list.erase(it);
  }
}

void AudioParameter::AddInstance(AudioParameterInstance* instance) {
  _activeInstances.emplace_back(instance);
  EmitterManager::AddParameterInstance(instance);
}

void AudioParameter::RemoveInstance(AudioParameterInstance* instance) {
  // Also drops handles whose instance is already gone.
  std::erase_if(_activeInstances, [instance](const auto& h) { return !h.Alive() || h.Get() == instance; });
  EmitterManager::RemoveParameterInstance(instance);
}

void AudioParameter::ReadAudioFields(AssetFields& f) {
  AudioController::ReadAudioFields(f);
  f.Read("MinValue", MinValue);
  f.Read("MaxValue", MaxValue);
  f.Read("Slew", Slew);
  f.Read("SlewRate", SlewRate, 0);
  f.Read("DefaultValue", DefaultValue);
}

void AudioParameterInstance::Init(std::shared_ptr<AudioParameter> parameter) {
  Parameter = std::move(parameter);
  // The default counts as the last request, so with a default of 50 a first SetParameterValue(50)
  // does nothing.
  _targetSetValue = CurrentValue = Parameter->DefaultValue;
  Parameter->AddInstance(this);
}

void AudioParameterInstance::SetParameterValue(float newValue) {
  // Compares with the raw last request, not with CurrentValue. With a maximum of 100, a request
  // for 150 is stored as 150 and yields 100; a second 150 is then ignored.
  if (std::isnan(newValue) || newValue == _targetSetValue || !Parameter) return;
  SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Parameter, AudioAction::SetValue,
                                  AudioTriggerSource::Code, gameObject().name(), &gameObject(),
                                  fmt::format("{:.3f}", newValue));
  _targetSetValue = newValue;
  SlewValue(newValue);
}

// When slewing, the target comes from _targetSetValue and the argument is unused, which is why
// UpdateSlewValues can pass CurrentValue.
void AudioParameterInstance::SlewValue(float value) {
  const AudioParameter& p = *Parameter;
  if (!p.Slew) {
    CurrentValue = std::clamp(value, p.MinValue, p.MaxValue);
  } else {
    const float target = std::clamp(_targetSetValue, p.MinValue, p.MaxValue);
    const float gap = target - CurrentValue;
    if (std::fabs(gap) > p.SlewRate * 0.01f) {
      _isSlewing = true;
      // With SlewRate 20 and a fixed step of 0.02 a step is 0.4 and the snap distance 0.2. From 50
      // to 51.1 the value goes 50.4, 50.8, and then the remaining 0.3 is shorter than a step, so
      // it lands on 51.1.
      const float step = p.SlewRate * platform::Time::fixedDeltaTime();
      // Never past the target: a step longer than the gap lands on it and ends the slew.
      if (step >= std::fabs(gap)) {
        CurrentValue = target;
        _isSlewing = false;
      } else {
        CurrentValue += gap > 0 ? step : -step;
      }
    } else {
      _isSlewing = false;
      CurrentValue = target;
    }
  }
  // Copied because a mapping may register or unregister others while it is applied.
  const auto mappings = ParameterMappings;
  for (const auto& m : mappings)
    if (m) m->ApplyParameterChange(CurrentValue, &gameObject());
}

void AudioParameterInstance::UpdateSlewValues() {
  if (_isSlewing && Parameter) SlewValue(CurrentValue);
}

void AudioParameterInstance::OnDestroy() {
  if (Parameter) Parameter->RemoveInstance(this);
}

}  // namespace Sonivo
