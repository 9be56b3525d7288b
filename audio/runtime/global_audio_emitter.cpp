/*
 * Hosts the single global audio object, drives the per-frame audio work from it and fades mixer
 * parameters in coroutines. Both setters write the target directly when there is no fade or no
 * active emitter, and otherwise start a ramp. Timed ramps are recorded per parameter with a
 * ticket, which lets a finishing ramp tell its own entry from that of a successor.
 */
#include "audio/runtime/global_audio_emitter.h"

#include <algorithm>
#include <cmath>

#include "audio/live/microphone_input.h"
#include "audio/live/midi_manager.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/base/time.h"
#include "platform/engine/engine.h"

namespace Sonivo {

namespace {

// Without a mixer the value is dropped, while ramps keep running to their end.
void Write(const std::string& parameter, float value) {
  if (AudioManager::AudioMixer) AudioManager::AudioMixer->SetFloat(parameter, value);
}

GlobalAudioEmitter* LiveInstance() {
  GlobalAudioEmitter* e = GlobalAudioEmitter::Instance.Get();
  return e && e->gameObject().activeInHierarchy() ? e : nullptr;
}

}  // namespace

void GlobalAudioEmitter::Awake() {
  platform::SceneObject* earlier = GlobalObject.Get();
  // The comparison keeps a second component on the same object from destroying its own host.
  if (earlier && earlier != &gameObject()) platform::Engine::DestroyImmediate(earlier);
  GlobalObject = platform::Handle<platform::SceneObject>(&gameObject());
  Instance = platform::Handle<GlobalAudioEmitter>(this);
  platform::Engine::DontDestroyOnLoad(&gameObject());
}

void GlobalAudioEmitter::LateUpdate() {
  if (!_audioUpdate.IsEmpty()) _audioUpdate();
  // Must precede the instance pass, which measures emitter distances to the position set here.
  ListenerManager::UpdateListenerPositions();
  EmitterManager::UpdateAudioInstances();
}

void GlobalAudioEmitter::AddMicrophone() {
  platform::SceneObject* global = GlobalObject.Get();
  if (!global) return;
  platform::SceneObject* input = platform::SceneObject::Create("Microphone Input");
  input->SetParent(global, false);
  input->AddComponent<Components::MicrophoneInput>();
}

void GlobalAudioEmitter::AddMidi() {
  platform::SceneObject* global = GlobalObject.Get();
  if (!global) return;
  platform::SceneObject* rack = platform::SceneObject::Create("Midi Input");
  rack->SetParent(global, false);
  InstrumentRack = platform::Handle<platform::SceneObject>(rack);
  // Adds to the actions already there, so each call of AddMidi means one more MIDI update per
  // frame.
  _audioUpdate += Core::CallBack<>::Lambda([] { MidiManager::Instance().Update(); });
}

void GlobalAudioEmitter::SetAudioMixerParameter(const std::string& parameterName, float currentValue,
                                                float targetValue, float fadeTime) {
  GlobalAudioEmitter* self = LiveInstance();
  // A zero fade has to leave here, since the rate below divides by it.
  if (fadeTime == 0 || !self) {
    Write(parameterName, targetValue);
    return;
  }
  self->StartCoroutine(RateRamp(parameterName, currentValue, targetValue, (targetValue - currentValue) / fadeTime));
}

platform::Routine GlobalAudioEmitter::RateRamp(std::string parameter, float current, float target, float rate) {
  float value = current;
  while (std::fabs(value - target) > std::fabs(rate) * 0.01f) {
    value += rate * platform::Time::fixedDeltaTime();
    if ((rate > 0 && value >= target) || (rate < 0 && value <= target)) {
      Write(parameter, target);
      co_return;
    }
    Write(parameter, value);
    co_await platform::WaitForFixedUpdate{};
  }
}

void GlobalAudioEmitter::SetAudioMixerVolume(const std::string& parameterName, float currentValue, float targetValue,
                                             float fadeTime) {
  GlobalAudioEmitter* self = LiveInstance();
  if (fadeTime == 0 || !self) {
    Write(parameterName, targetValue);
    return;
  }
  if (auto it = self->ramps_.find(parameterName); it != self->ramps_.end()) {
    self->StopCoroutine(it->second.id);
    // A stopped ramp never reaches its own cleanup, so its entry is erased here.
    self->ramps_.erase(it);
  }
  const std::uint64_t ticket = ++self->nextTicket_;
  // Recorded before the first step: a ramp that ends within its first step removes its own entry.
  self->ramps_[parameterName] = Ramp{0, ticket};
  const platform::RoutineId id = self->StartCoroutine(
      TimedRamp(platform::Handle<GlobalAudioEmitter>(self), parameterName, currentValue, targetValue, fadeTime, ticket));
  // The entry may be gone already if the ramp ended in its first step. Assigning through
  // operator[] would bring it back, and HasRamp would report a ramp that is over.
  if (auto it = self->ramps_.find(parameterName); it != self->ramps_.end() && it->second.ticket == ticket)
    it->second.id = id;
}

bool GlobalAudioEmitter::HasRamp(const std::string& parameterName) {
  GlobalAudioEmitter* self = Instance.Get();
  return self && self->ramps_.count(parameterName) != 0;
}

platform::Routine GlobalAudioEmitter::TimedRamp(platform::Handle<GlobalAudioEmitter> self, std::string parameter,
                                                float from, float to, float fadeTime, std::uint64_t ticket) {
  const float t0 = platform::Time::time();
  while (true) {
    const float elapsed = platform::Time::time() - t0;
    if (!(elapsed < fadeTime)) break;
    // Computed from the start time, so no error adds up: from -80 to 0 over 2 seconds, 0.5 seconds
    // in gives -80 + 80 * 0.25 = -60.
    Write(parameter, from + (to - from) * std::clamp(elapsed / fadeTime, 0.0f, 1.0f));
    co_await platform::WaitForFixedUpdate{};
  }
  Write(parameter, to);
  // The emitter may have gone meanwhile, and the ticket test leaves the entry of a newer ramp
  // alone.
  if (GlobalAudioEmitter* e = self.Get())
    if (auto it = e->ramps_.find(parameter); it != e->ramps_.end() && it->second.ticket == ticket) e->ramps_.erase(it);
}

}  // namespace Sonivo
