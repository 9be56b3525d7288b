/*
 * Keeps one text value per scene object and tells listeners when it changes. A request enters
 * through the asset, which refuses names outside SwitchNames, then goes to the component on the
 * object, which changes at once or holds the value as pending while the cooldown lasts. Held
 * values take effect only through CheckPendingSwitch, so that has to be called again and again.
 * Components join the lists of the asset and EmitterManager in Init and leave both in OnDestroy.
 */
#include "audio/model/audio_switch.h"

#include <algorithm>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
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

void AudioSwitch::SetSwitch(const std::string& newSwitch, platform::SceneObject* obj, AudioTriggerSource trigger) {
  if (std::find(SwitchNames.begin(), SwitchNames.end(), newSwitch) == SwitchNames.end()) {
    SvEngineHelper::DebugToProfiler(Severity::Error, AudioObjectType::Switch, AudioAction::SetValue, trigger,
                                    name() + " / " + newSwitch, obj, "Invalid Switch name");
    return;
  }
  if (auto* instance = GetOrAddSwitchInstance(obj)) instance->SetSwitch(newSwitch, trigger);
}

// Reaches only components that already exist on active objects; it adds none, and inactive objects
// keep their value.
void AudioSwitch::SetSwitchGlobal(const std::string& newSwitch, AudioTriggerSource trigger) {
  if (std::find(SwitchNames.begin(), SwitchNames.end(), newSwitch) == SwitchNames.end()) {
    SvEngineHelper::DebugToProfiler(Severity::Error, AudioObjectType::Switch, AudioAction::SetValue, trigger,
                                    name() + " / " + newSwitch, nullptr, "Invalid Switch name");
    return;
  }
  // Loops over a copy because a listener run by SetSwitch may add or destroy components, which
  // changes _activeInstances. A component that ended meanwhile gives a null handle and is skipped.
  const auto instances = _activeInstances;
  for (const auto& h : instances) {
    auto* instance = h.Get();
    if (instance && instance->gameObject().activeInHierarchy()) instance->SetSwitch(newSwitch, trigger);
  }
}

// Reading can add the component, so the first query on an object returns its starting value. A
// null or destroyed object gives the empty text.
std::string AudioSwitch::GetSwitch(platform::SceneObject* obj) {
  auto* instance = GetOrAddSwitchInstance(obj);
  if (!instance) return {};
  SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Switch, AudioAction::GetValue,
                                  AudioTriggerSource::Code, name() + " / " + instance->CurrentSwitch,
                                  &instance->gameObject(), "");
  return instance->CurrentSwitch;
}

AudioSwitchInstance* AudioSwitch::GetSwitchInstance(platform::SceneObject* obj) const {
  if (!obj || obj->IsDestroyed()) return nullptr;
  // One object can carry components of several switches, so the match is on the asset's identity.
  for (auto* existing : obj->GetComponents<AudioSwitchInstance>())
    if (existing->AudioSwitch.get() == this) return existing;
  return nullptr;
}

AudioSwitchInstance* AudioSwitch::GetOrAddSwitchInstance(platform::SceneObject* obj) {
  if (auto* existing = GetSwitchInstance(obj)) return existing;
  if (!obj || obj->IsDestroyed()) return nullptr;
  auto* instance = obj->AddComponent<AudioSwitchInstance>();
  if (!instance) return nullptr;
  // Needs the asset to be owned by a shared_ptr; the component then shares that ownership.
  instance->Init(std::static_pointer_cast<Sonivo::AudioSwitch>(shared_from_this()));
  // Has to follow Init, which sets CurrentSwitch to the default and would overwrite the global
  // value. The direct assignment runs no listener.
  if (const std::string global = AudioManager::GetGlobalSwitchValue(name()); !global.empty())
    instance->CurrentSwitch = global;
  return instance;
}

void AudioSwitch::CleanUp() {
  for (const auto& s : SwitchNames)
    if (s.empty()) platform::EngineLog::Error("SwitchName of AudioSwitch " + name() + " is empty!");
}

void AudioSwitch::Init() { _activeInstances.clear(); }

void AudioSwitch::Dispose() {
  // Destroying a component leads to RemoveInstance, which erases from _activeInstances, so the
  // loop needs its own copy.
  const auto instances = _activeInstances;
  for (const auto& h : instances)
    if (auto* instance = h.Get()) platform::Engine::Destroy(instance);
}

void AudioSwitch::AddInstance(AudioSwitchInstance* instance) {
  _activeInstances.emplace_back(instance);
  EmitterManager::AddSwitchInstance(instance);
}

void AudioSwitch::RemoveInstance(AudioSwitchInstance* instance) {
  // Also drops handles whose component is already gone, so the list does not gather dead entries.
  std::erase_if(_activeInstances, [instance](const auto& h) { return !h.Alive() || h.Get() == instance; });
  EmitterManager::RemoveSwitchInstance(instance);
}

void AudioSwitch::ReadAudioFields(AssetFields& f) {
  AudioController::ReadAudioFields(f);
  f.Read("SwitchNames", SwitchNames);
  f.Read("DefaultSwitch", DefaultSwitch);
  f.Read("CooldownTime", CooldownTime, 0);
}

void AudioSwitchInstance::Init(std::shared_ptr<Sonivo::AudioSwitch> audioSwitch) {
  AudioSwitch = std::move(audioSwitch);
  // Both values start equal, so a new component has no change waiting. Without a default they are
  // empty.
  CurrentSwitch = _pendingSwitch = AudioSwitch->DefaultSwitch.value_or(std::string());
  AudioSwitch->AddInstance(this);
}

void AudioSwitchInstance::SetSwitch(const std::string& newSwitch, AudioTriggerSource trigger) {
  if (!AudioSwitch) return;
  // Stored before any check: a request refused by the cooldown is thereby remembered, and asking
  // for the current value replaces an older waiting one.
  _pendingSwitch = newSwitch;
  const std::string label = AudioSwitch->name() + " / " + newSwitch;
  if (newSwitch == CurrentSwitch) {
    SvEngineHelper::DebugToProfiler(Severity::Warning, AudioObjectType::Switch, AudioAction::SetValue, trigger, label,
                                    &gameObject(), "Same switch already set");
    return;
  }
  if (AudioSwitch->CooldownTime == 0) {
    Change(newSwitch, trigger);
    return;
  }
  const float now = platform::Time::time();
  // With a cooldown of 2 and a change at time 10, a request at 11 is held (1 < 2) and one at 12
  // passes (2 >= 2).
  if (now - _lastSetTimeStamp >= AudioSwitch->CooldownTime) {
    // Stamped before Change, so a listener that asks for yet another value meets the running
    // cooldown instead of nesting changes.
    _lastSetTimeStamp = now;
    Change(newSwitch, trigger);
    return;
  }
  SvEngineHelper::DebugToProfiler(Severity::Warning, AudioObjectType::Switch, AudioAction::SetValue, trigger, label,
                                  &gameObject(), "Switch still in cooldown");
}

void AudioSwitchInstance::Change(const std::string& newSwitch, AudioTriggerSource trigger) {
  // Set before the callback so that listeners reading CurrentSwitch see the new value.
  CurrentSwitch = newSwitch;
  if (!OnSwitchChanged.IsEmpty()) OnSwitchChanged(&gameObject());
  // The listener may have destroyed this component, so its state is checked again before the
  // record uses it.
  if (IsDestroyed() || !AudioSwitch) return;
  SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Switch, AudioAction::SetValue, trigger,
                                  AudioSwitch->name() + " / " + newSwitch, &gameObject(), "");
}

void AudioSwitchInstance::CheckPendingSwitch() {
  if (!AudioSwitch || !(AudioSwitch->CooldownTime > 0) || _pendingSwitch.empty() || _pendingSwitch == CurrentSwitch)
    return;
  if (platform::Time::time() - _lastSetTimeStamp < AudioSwitch->CooldownTime) return;
  // A copy, because SetSwitch takes a reference and a listener may assign _pendingSwitch during
  // the call.
  const std::string pending = _pendingSwitch;
  SetSwitch(pending, AudioTriggerSource::Code);
  _pendingSwitch.clear();
}

void AudioSwitchInstance::OnDestroy() {
  if (AudioSwitch) AudioSwitch->RemoveInstance(this);
}

}  // namespace Sonivo
