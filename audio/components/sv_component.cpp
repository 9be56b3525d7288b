/*
 * Runs the life cycle shared by the audio components. Awake checks validity, Start delivers the
 * first enable, and later OnEnable and OnDisable calls reach the handlers only when the state
 * really changes. On top of this, the trigger handler tests SetOn in each engine callback, so a
 * component responds to the one pair its setting names and the other callbacks fall through.
 */
#include "audio/components/sv_component.h"

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"

namespace Sonivo::Components {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;

void SvComponent::Awake() {
  if (AudioManager::DisableAudio) platform::Engine::Destroy(this);
  WarnIfEmpty();
}

void SvComponent::WarnIfEmpty() {
  if (IsValid()) return;
  Tools::SvEngineHelper::DebugToProfiler(Severity::Warning, AudioObjectType::Component, AudioAction::Activate,
                                         AudioTriggerSource::Initialization, ClassName(), &gameObject(),
                                         "Component is empty");
}

void SvComponent::Start() {
  _started = true;
  if (!_enabled) {
    _enabled = true;
    HandleEnableEvent();
  }
}

void SvComponent::OnEnable() {
  // Before Start this does nothing, since Start itself delivers the first enable; after that the
  // _enabled test drops repeated calls.
  if (_started && !_enabled) {
    _enabled = true;
    HandleEnableEvent();
  }
}

void SvComponent::OnDisable() {
  if (_started && _enabled) {
    _enabled = false;
    HandleDisableEvent();
  }
}

void SvComponent::PostEvents(const std::vector<PostEventReference>& events, Trigger trigger,
                             platform::SceneObject* soundSource) {
  for (const auto& e : events) e.Post(soundSource, trigger);
}

void SvTriggerHandler::Awake() {
  SvComponent::Awake();
  // DisableAudio is tested again because destroying the component in the base step does not end
  // this function; without the test it would still activate.
  if (SetOn == TriggerCondition::AwakeDestroy && !AudioManager::DisableAudio && !actived) ActivateOnce();
}

void SvTriggerHandler::OnDestroy() {
  if (SetOn == TriggerCondition::AwakeDestroy && !AudioManager::DisableAudio && !disactived) DeactivateOnce();
}

void SvTriggerHandler::HandleEnableEvent() {
  if (SetOn == TriggerCondition::EnableDisable && !actived) ActivateOnce();
}

void SvTriggerHandler::HandleDisableEvent() {
  if (SetOn == TriggerCondition::EnableDisable && !disactived) DeactivateOnce();
}

// Flips both marks, so the next activation has to wait for a deactivation. Both marks begin false,
// which lets either direction run first.
void SvTriggerHandler::ActivateOnce() {
  Activate(&gameObject());
  actived = true;
  disactived = false;
}

void SvTriggerHandler::DeactivateOnce() {
  Deactivate(&gameObject());
  actived = false;
  disactived = true;
}

void SvTriggerHandler::OnTriggerEnter(platform::SceneObject* other) {
  // Contacts bypass the marks: two matching objects entering one after the other activate twice.
  if (SetOn == TriggerCondition::TriggerEnterExit && CompareAudioTag(other)) Activate(GetEmitter(other));
}

void SvTriggerHandler::OnTriggerExit(platform::SceneObject* other) {
  if (SetOn == TriggerCondition::TriggerEnterExit && CompareAudioTag(other)) Deactivate(GetEmitter(other));
}

void SvTriggerHandler::OnCollisionEnter(const platform::Collision& collision) {
  if (SetOn == TriggerCondition::CollisionEnterExit && CompareAudioTag(collision.gameObject))
    Activate(GetEmitter(collision.gameObject));
}

void SvTriggerHandler::OnCollisionExit(const platform::Collision& collision) {
  if (SetOn == TriggerCondition::CollisionEnterExit && CompareAudioTag(collision.gameObject))
    Deactivate(GetEmitter(collision.gameObject));
}

// MatchTags None accepts everything, even a null object. Otherwise one shared bit is enough: a
// mask of 6 (Player and Enemy) matches Enemy (6 & 4 = 4) but not Ground (6 & 8 = 0). An object
// without an AudioTag is refused even under AllTags.
bool SvTriggerHandler::CompareAudioTag(const platform::SceneObject* other) const {
  if (MatchTags == AudioTags::None) return true;
  if (!other || other->IsDestroyed()) return false;
  const auto* tag = other->GetComponent<AudioTag>();
  return tag && SharesTag(tag->Tags, MatchTags);
}

platform::SceneObject* SvTriggerHandler::GetEmitter(platform::SceneObject* other) {
  // The enum needs its namespace here because the member PostFrom hides the type name.
  return PostFrom == Components::PostFrom::Other ? other : &gameObject();
}

}  // namespace Sonivo::Components
