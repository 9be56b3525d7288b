/*
 * Connects timeline clips to the audio system. CreatePlayable resolves the clip's emitter and
 * passes it to Init, which settles the one object that later posts go to. From then on the
 * timeline's play and pause calls drive the behaviour, with _started separating a first play from
 * a resume, and Run reads the clip's lists at the moment of posting.
 */
#include "audio/components/timeline_sound.h"

#include "audio/runtime/global_audio_emitter.h"
#include "platform/engine/scene_object.h"

namespace Sonivo::Components {

bool TimelineSound::IsValid() const { return gameObject().GetComponent<platform::PlayableDirector>() != nullptr; }

std::shared_ptr<AudioTimelineComponent> AudioTimelineClip::CreatePlayable(platform::SceneObject* go) {
  auto behaviour = std::make_shared<AudioTimelineComponent>();
  platform::SceneObject* emitter = nullptr;
  if (go && !go->IsDestroyed()) {
    TimelineSound* sound = go->GetComponent<TimelineSound>();
    if (!sound) sound = go->AddComponent<TimelineSound>();
    _timelineSound = platform::Handle<TimelineSound>(sound);
    // EmitterIndex counts from 1 here: 2 picks Emitters[1]. With 0 or an index past the list
    // emitter stays null, and Init falls back on the director's object.
    if (sound && EmitterIndex >= 1 && EmitterIndex <= static_cast<int>(sound->Emitters.size()))
      emitter = sound->Emitters[static_cast<std::size_t>(EmitterIndex - 1)].Get();
  }
  // The behaviour keeps a plain pointer to this clip, so the clip must outlive it.
  behaviour->Init(this, emitter, go);
  return behaviour;
}

// Only events count: a clip that holds nothing but switches is reported as not valid.
bool AudioTimelineClip::IsValid() const {
  for (const auto* list : {&StartEvents, &EndEvents})
    for (const auto& e : *list)
      if (e.IsValid()) return true;
  return false;
}

// Positions in the result match EmitterIndex, with "Timeline" at 0. A missing emitter keeps its
// slot under a placeholder text, so the entries after it do not shift.
std::vector<std::string> AudioTimelineClip::GetEmitterNames() const {
  std::vector<std::string> names{"Timeline"};
  if (const TimelineSound* sound = _timelineSound.Get())
    for (const auto& e : sound->Emitters) names.push_back(e.Get() ? e.Get()->name() : "Emitter is Missing!");
  return names;
}

std::string AudioTimelineClip::AutoRename() const {
  if (!StartEvents.empty() && StartEvents.front().IsValid()) return *StartEvents.front().Name;
  if (!EndEvents.empty() && EndEvents.front().IsValid()) return *EndEvents.front().Name;
  return "Empty Audio Clip";
}

void AudioTimelineComponent::Init(const AudioTimelineClip* component, platform::SceneObject* emitter,
                                  platform::SceneObject* director) {
  _component = component;
  // The end time is copied once, so a change to the clip's EndTime after Init does not reach this
  // behaviour.
  _endTime = component ? component->EndTime : 0;
  platform::SceneObject* at = nullptr;
  if (director && !director->IsDestroyed())
    _director = platform::Handle<platform::PlayableDirector>(director->GetComponent<platform::PlayableDirector>());
  if (emitter && !emitter->IsDestroyed()) {
    auto* e3d = emitter->GetComponent<AudioEmitter3D>();
    at = e3d ? e3d->GetSoundSource(false) : emitter;
  } else if (director && !director->IsDestroyed()) {
    auto* e3d = director->GetComponent<AudioEmitter3D>();
    at = e3d ? e3d->GetSoundSource(false) : GlobalAudioEmitter::GlobalObject.Get();
  } else {
    at = GlobalAudioEmitter::GlobalObject.Get();
  }
  _emitter = platform::Handle<platform::SceneObject>(at);
}

void AudioTimelineComponent::Run(const std::vector<SetSwitchReference>& switches,
                                 const std::vector<PostEventReference>& events) {
  platform::SceneObject* at = _emitter.Get();
  for (const auto& s : switches) {
    if (_component->GlobalSwitch)
      s.SetValueGlobal(Trigger::AudioTimelineClip);
    else
      s.SetValue(at, Trigger::AudioTimelineClip);
  }
  // Events come after the switches so that they are posted with the new switch values in place.
  for (const auto& e : events) e.Post(at, Trigger::AudioTimelineClip);
}

void AudioTimelineComponent::OnBehaviourPlay() {
  // _started stays set through a pause in mid-clip, so resuming does not post the start actions
  // again.
  if (!_component || !_emitter.Get() || _started) return;
  _started = true;
  Run(_component->StartSwitches, _component->StartEvents);
}

void AudioTimelineComponent::OnBehaviourPause() {
  // A clip that never started has nothing to end (a pause before the first play posts nothing).
  if (!_component || !_emitter.Get() || !_started) return;
  const platform::PlayableDirector* director = _director.Get();
  bool finished = !director;
  // With _endTime 5, a pause at time 3 posts nothing and keeps the mark; a pause at 5 posts the
  // end actions and clears it, so the next play posts the start actions again.
  if (director && (director->time >= _endTime || (director->time == 0 && _started))) {
    finished = true;
    _started = false;
  }
  if (finished) Run(_component->EndSwitches, _component->EndEvents);
}

}  // namespace Sonivo::Components
