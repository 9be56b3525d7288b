/*
 * Turns animation events into audio calls and keeps the state that filters them. An event reaches
 * PlaySound or PlayVoice, Plays counts how often it asks to be heard, and AudioManager is called
 * that many times. AudioState feeds the filter: entering or leaving an animator state ends in
 * SetAnimationState on the object's AnimationSound. LegacyAnimationSound supplies the events
 * itself by writing them into clips that other objects may share, and a count per clip and name,
 * common to all such sounds, decides when OnDestroy takes an event out again.
 */
#include "audio/components/animation_sound.h"

#include <iterator>
#include <map>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "platform/assets/animation.h"
#include "platform/engine/scene_object.h"

namespace Sonivo::Components {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;

namespace {

// Cuts at each dot and keeps empty parts: "E.Show" gives E and Show, "E." gives E and an empty
// part. Even an empty text gives one part, so callers may take front() without a check.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

// Plays compares these strings with the conditions written in the clips, so changing one changes
// which events match.
const char* Name(AnimationAudioState state) {
  switch (state) {
    case AnimationAudioState::None: return "None";
    case AnimationAudioState::Show: return "Show";
    case AnimationAudioState::Battle: return "Battle";
  }
  return "None";
}

int AnimationSound::Plays(const platform::AnimationEvent& evt, bool voice) const {
  const auto parts = Split(evt.stringParameter);
  if (parts.size() == 1) {
    if (voice) return evt.intParameter == 0 ? 1 : 0;
    // The state is compared one higher because 0 already means no filter: an integer of 3 plays
    // only in Battle, whose value is 2.
    return evt.intParameter == 0 || evt.intParameter == static_cast<int>(_animationAudioState) + 1 ? 1 : 0;
  }
  int plays = 0;
  // The integer is ignored once there are conditions. A condition that matches both the audio
  // state and the animator state counts once, but repeated conditions add up: in Show,
  // "E.Show.Show" gives 2.
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i] == Name(_animationAudioState) || evt.IsStateName(parts[i])) ++plays;
  return plays;
}

void AnimationSound::PlaySound(const platform::AnimationEvent& evt) {
  const std::string name = Split(evt.stringParameter).front();
  // GetSoundSource(true) runs again for every repeat, so on a follower each repeat is counted as
  // its own voice. With disablesound set it is not called, and no count is taken.
  for (int n = Plays(evt, false); n > 0; --n)
    if (!disablesound) AudioManager::PlaySound(name, GetSoundSource(true), 0, {}, Trigger::AnimationSound);
}

void AnimationSound::PlayVoice(const platform::AnimationEvent& evt) {
  const std::string name = Split(evt.stringParameter).front();
  for (int n = Plays(evt, true); n > 0; --n)
    if (!disablesound) AudioManager::PlayVoice(name, &gameObject(), 0, {}, Trigger::AnimationSound);
}

void AnimationSound::PlayMusic(const std::string& eventName) {
  if (!disablesound) AudioManager::PlayMusic(eventName, 0, &gameObject(), Trigger::AnimationSound);
}

void AnimationSound::StopSound(const std::string& eventName) {
  // Passing false asks for the source without counting a voice; once a play has chosen a follower,
  // the stop is aimed at that same object.
  AudioManager::StopSound(eventName, GetSoundSource(false), 0.2f, Trigger::AnimationSound);
}

void AnimationSound::StopVoice(const std::string& eventName) {
  AudioManager::StopVoice(eventName, &gameObject(), 0.2f, Trigger::AnimationSound);
}

void AnimationSound::StopMusic(const std::string&) {
  AudioManager::StopMusic(0.5f, &gameObject(), Trigger::AnimationSound);
}

void AnimationSound::SetAnimationState(AnimationAudioState newState) {
  // Setting the current state again writes no profiler record, so the records show changes only.
  if (newState == _animationAudioState) return;
  _animationAudioState = newState;
  Tools::SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::AudioState, AudioAction::SetValue,
                                         AudioTriggerSource::AudioState, Name(newState), &gameObject(), "");
}

bool AnimationSound::IsValid() const { return gameObject().GetComponent<platform::Animation>() != nullptr; }

namespace {

// Events that legacy sounds added to shared clips, by clip id and name: how many sounds rely on
// each. Main thread only.
std::map<std::pair<int, std::string>, int>& AddedEvents() {
  static std::map<std::pair<int, std::string>, int> added;
  return added;
}

}  // namespace

std::string LegacyAnimationSound::FunctionName(const PostEventReference& ref) {
  static const char* const kPlay[] = {"PlaySound", "PlayMusic", "PlayVoice"};
  static const char* const kStop[] = {"StopSound", "StopMusic", "StopVoice"};
  // The type's value indexes both tables, so their order must follow the enum's, and the range
  // test keeps other values from reading outside them. Type 1 with Stop gives "StopMusic".
  const int type = static_cast<int>(ref.Type);
  if (type < 0 || type > 2) return {};
  if (ref.Action == AudioEventAction::Play) return kPlay[type];
  if (ref.Action == AudioEventAction::Stop) return kStop[type];
  return {};
}

bool LegacyAnimationSound::IsValid() const {
  for (const auto& e : AudioEvents)
    if (e.AudioEvent.IsValid()) return true;
  return false;
}

void LegacyAnimationSound::Start() {
  AnimationSound::Start();
  auto* animation = gameObject().GetComponent<platform::Animation>();
  if (!animation) return;
  for (const auto& entry : AudioEvents) {
    auto clip = animation->GetClip(entry.ClipName);
    if (!clip || !entry.AudioEvent.IsValid()) continue;
    const std::string& name = *entry.AudioEvent.Name;
    const auto key = std::make_pair(clip->GetInstanceID(), name);
    bool present = false;
    // Only the text is compared, not the time or the receiver. A second entry with the same clip
    // and name therefore adds no event at its own Frame.
    for (const auto& e : clip->events) present = present || e.stringParameter == name;
    auto& added = AddedEvents();
    if (present) {
      // Rely on it only when a sound added it; an authored event is not ours to remove.
      if (const auto it = added.find(key); it != added.end()) {
        ++it->second;
        added_.emplace_back(clip, name);
      }
      continue;
    }
    const std::string function = FunctionName(entry.AudioEvent);
    if (function.empty()) continue;
    platform::AnimationEvent e;
    // Frame 45 at a FrameRate of 30 lands at 1.5 s; the casts keep the division from dropping the
    // fraction.
    e.time = static_cast<float>(entry.Frame) / static_cast<float>(FrameRate);
    e.functionName = function;
    e.stringParameter = name;
    clip->events.push_back(std::move(e));
    // The count and added_ grow together, so OnDestroy gives back as many uses as this object
    // took. Two objects sharing a clip bring the count to 2: the event stays when the first goes
    // and leaves with the second.
    added[key] = 1;
    added_.emplace_back(clip, name);
  }
}

void LegacyAnimationSound::OnDestroy() {
  auto& added = AddedEvents();
  for (auto it = added_.rbegin(); it != added_.rend(); ++it) {
    // added_ does not keep the clip alive, so it may be gone by now, and its events with it.
    auto clip = it->first.lock();
    if (!clip) continue;
    const auto key = std::make_pair(clip->GetInstanceID(), it->second);
    const auto count = added.find(key);
    // The decrement runs only for a key that was found; a count still above zero means another use
    // needs the event.
    if (count == added.end() || --count->second > 0) continue;
    added.erase(count);
    // Start appended the event, so the search runs from the back. std::next(e).base() is the
    // forward iterator to the same element, and the loop must stop after the erase because its
    // iterators are no longer valid.
    for (auto e = clip->events.rbegin(); e != clip->events.rend(); ++e)
      if (e->stringParameter == it->second) {
        clip->events.erase(std::next(e).base());
        break;
      }
  }
  added_.clear();
  AnimationSound::OnDestroy();
}

void AudioState::OnStateEnter(platform::SceneObject* animator) {
  if (!animator || animator->IsDestroyed()) return;
  // The handle is empty before the first entry and again once the sound is destroyed; both cases
  // look the component up anew.
  if (!_animationSound.Get()) {
    auto* sound = animator->GetComponent<AnimationSound>();
    if (!sound) sound = animator->AddComponent<AnimationSound>();
    _animationSound = platform::Handle<AnimationSound>(sound);
  }
  // Switches go before events, so that a sound chosen by switch is posted with the new values
  // already set.
  for (const auto& s : EnterSwitches) s.SetValue(animator, Trigger::AudioState);
  for (const auto& e : EnterEvents) e.Post(animator, Trigger::AudioState);
  if (AnimationSound* sound = _animationSound.Get()) sound->SetAnimationState(AnimationAudioState);
}

void AudioState::OnStateExit(platform::SceneObject* animator) {
  if (!animator || animator->IsDestroyed()) return;
  for (const auto& s : ExitSwitches) s.SetValue(animator, Trigger::AudioState);
  for (const auto& e : ExitEvents) e.Post(animator, Trigger::AudioState);
  // Exit never adds a sound; without one there is no state to reset. The enum is qualified because
  // the member AnimationAudioState hides its name inside this class.
  if (AnimationSound* sound = _animationSound.Get(); sound && ResetStateOnExit)
    sound->SetAnimationState(Components::AnimationAudioState::None);
}

bool AudioState::IsValid() const {
  for (const auto* list : {&EnterEvents, &ExitEvents})
    for (const auto& e : *list)
      if (e.IsValid()) return true;
  for (const auto* list : {&EnterSwitches, &ExitSwitches})
    for (const auto& s : *list)
      if (s.IsValid()) return true;
  return AnimationAudioState != Components::AnimationAudioState::None;
}

}  // namespace Sonivo::Components
