/*
 * Posts lists of events from a 3D emitter at set moments of its life. EffectSound posts on
 * creation, enable and disable. EmitterSound either registers with EmitterManager, which then
 * drives it from outside, or runs its own Periodic routine. Both post through
 * AudioEmitter3D::PostEvents3D, which picks the sound source.
 */
#include "audio/components/emitter_sound.h"

#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/base/random.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

namespace Sonivo::Components {

namespace {
bool AnyNamed(const std::vector<PostEventReference>& events) {
  for (const auto& e : events)
    if (e.IsValid()) return true;
  return false;
}
}  // namespace

bool EffectSound::IsValid() const { return AnyNamed(EnableEvents); }

void EffectSound::Awake() {
  // Replaces the base creation step: no emptiness warning, no awake activation.
  if (AudioManager::DisableAudio) {
    // Only this component is destroyed, not its object, and the return keeps AwakeEvents from
    // being posted.
    platform::Engine::Destroy(this);
    return;
  }
  PostEvents3D(AwakeEvents, Trigger::EffectSound);
}

void EffectSound::HandleEnableEvent() {
  SvTriggerHandler::HandleEnableEvent();
  if (!AutoEnable) return;
  if (DelayTime > 0)
    StartCoroutine(DelayedEnable(DelayTime));
  else
    PostEvents3D(EnableEvents, Trigger::EffectSound);
}

platform::Routine EffectSound::DelayedEnable(float seconds) {
  co_await platform::WaitForSeconds{seconds};
  PostEvents3D(EnableEvents, Trigger::EffectSound);
}

void EffectSound::HandleDisableEvent() { PostEvents3D(DisableEvents, Trigger::EffectSound); }

bool EmitterSound::IsValid() const { return AnyNamed(AudioEvents); }

std::string EmitterSound::Key() const {
  // An event "Wind" on object 42 gives "Wind42". The list must not be empty, which both callers
  // check, and the first name must not change between enable and disable, or the removal would
  // look for another key.
  return (AudioEvents.front().Name ? *AudioEvents.front().Name : std::string()) +
         std::to_string(gameObject().GetInstanceID());
}

void EmitterSound::HandleEnableEvent() {
  if (PlayMode == EventPlayMode::PeriodTrigger) {
    StartCoroutine(Periodic());
    return;
  }
  isTriggered = false;
  // The result is kept so that the disable removes an entry only if this emitter's registration
  // was accepted.
  if (!AudioEvents.empty()) registered_ = EmitterManager::AddEmitter(Key(), this);
}

void EmitterSound::HandleDisableEvent() {
  // A routine ended by the disable never clears the flag itself.
  _isPlaying = false;
  if (PlayMode == EventPlayMode::SingleLoop && !AudioEvents.empty() && registered_) {
    EmitterManager::RemoveEmitter(Key());
    registered_ = false;
  }
  // With StopOnDestroy on, GetSoundSource picks the emitter's own object, so that is where the
  // cancel is sent.
  if (StopOnDestroy)
    for (const auto& e : AudioEvents) e.Cancel(&gameObject(), Trigger::EmitterSound);
}

void EmitterSound::PlaySound() {
  if (!isTriggered) AudioEmitter3D::PostEvents3D(AudioEvents, Trigger::EmitterSound);
}

void EmitterSound::StopSound() {
  if (isTriggered)
    for (const auto& e : AudioEvents) e.Cancel(&gameObject(), Trigger::EmitterSound);
}

void EmitterSound::PostEvents3D(Trigger trigger) { AudioEmitter3D::PostEvents3D(AudioEvents, trigger); }

platform::Routine EmitterSound::Periodic() {
  // The flag stays set through the waits, so a second start ends here instead of doubling the
  // posts.
  if (_isPlaying) co_return;
  _isPlaying = true;
  co_await platform::WaitForSeconds{InitialDelay};
  for (;;) {
    // Checked after every wait, because the object may have been switched off meanwhile.
    if (!isActiveAndEnabled()) {
      _isPlaying = false;
      co_return;
    }
    AudioEmitter3D::PostEvents3D(AudioEvents, Trigger::EmitterSound);
    co_await platform::WaitForSeconds{platform::Random::Range(MinInterval, MaxInterval)};
  }
}

void EmitterSound::OnBecameInvisible() {
  if (!PauseIfInvisible) return;
  // Unnamed entries are skipped before Name is dereferenced, and asking for the source with false
  // counts no voice.
  for (const auto& e : AudioEvents)
    if (e.IsValid()) AudioManager::PauseEvent(*e.Name, GetSoundSource(false), 0.1f, Trigger::EmitterSound);
}

void EmitterSound::OnBecameVisible() {
  if (!PauseIfInvisible) return;
  for (const auto& e : AudioEvents)
    if (e.IsValid()) AudioManager::ResumeEvent(*e.Name, GetSoundSource(false), 0.1f, Trigger::EmitterSound);
}

}  // namespace Sonivo::Components
