/*
 * Registers sounding instances and ambient emitters as weak handles, updates them in a fixed
 * order, and starts or stops emitters by their distance from the listener. Adding a sound instance
 * marks its matching emitter as triggered and removing it clears the mark; the distance pass reads
 * that mark to decide whether to post again. Distances are measured to the global audio object,
 * which ListenerManager moves to the newest live listener, so UpdateListenerPositions has to run
 * before UpdateAudioInstances in a frame.
 */
#include "audio/runtime/emitter_manager.h"

#include <algorithm>

#include "audio/runtime/global_audio_emitter.h"
#include "platform/base/log.h"

namespace Sonivo {

namespace {

// Dead entries are swept only when something is removed; until then the passes over the lists skip
// them.
template <class T>
void Remove(std::vector<platform::Handle<T>>& list, T* instance) {
  // Gone entries go too: their components were destroyed without a word.
  std::erase_if(list, [instance](const platform::Handle<T>& h) { return h.Is(instance) || !h.Alive(); });
}

// Null is ignored, but duplicates are not checked: an instance added twice has two entries, and
// Remove drops both.
template <class T>
void Append(std::vector<platform::Handle<T>>& list, T* instance) {
  if (instance) list.emplace_back(instance);
}

// The emitter registered under `key` whose first event is `clipName`, or null.
EmitterSound* MatchingEmitter(const std::map<std::string, platform::Handle<EmitterSound>>& emitters,
                              const std::string& key, const std::string& clipName) {
  auto it = emitters.find(key);
  if (it == emitters.end()) return nullptr;
  EmitterSound* e = it->second.Get();
  // The key alone is not unique, having no separator: "Fire1" on object 23 and "Fire" on object
  // 123 both give "Fire123". Comparing the event name tells them apart.
  if (!e || e->AudioEvents.empty() || !e->AudioEvents.front().Name || *e->AudioEvents.front().Name != clipName)
    return nullptr;
  return e;
}

}  // namespace

std::string EmitterManager::EmitterKey(const std::string& eventName, const platform::SceneObject& obj) {
  return eventName + std::to_string(obj.GetInstanceID());
}

// The mark set on the emitter keeps the distance pass from posting its events again while this
// sound lives.
void EmitterManager::AddSoundInstance(SoundClipInstance* instance) {
  if (!instance) return;
  _globalSoundInstances.Add(instance);
  if (_globalEmitters.empty()) return;  // no emitter key to build
  const std::string& clip = instance->SoundClipName();
  if (auto* e = MatchingEmitter(_globalEmitters, EmitterKey(clip, instance->gameObject()), clip)) e->isTriggered = true;
}

void EmitterManager::RemoveSoundInstance(SoundClipInstance* instance, const std::string& soundClipName) {
  if (!instance) {
    platform::EngineLog::Warning("EmitterManager RemoveSoundInstance instance is null:" + soundClipName);
    return;
  }
  // Done before the object is examined, so the instance leaves the list even when its object is
  // already destroyed and no key can be matched.
  _globalSoundInstances.Remove(instance);
  const platform::SceneObject& obj = instance->gameObject();
  if (obj.IsDestroyed() || _globalEmitters.empty()) return;
  // With the mark cleared, the next distance pass posts the emitter's events again if it is still
  // in range.
  if (auto* e = MatchingEmitter(_globalEmitters, EmitterKey(soundClipName, obj), soundClipName)) e->isTriggered = false;
}

void EmitterManager::AddVoiceInstance(VoiceEventInstance* instance) { Append(_globalVoiceInstances, instance); }
void EmitterManager::RemoveVoiceInstance(VoiceEventInstance* instance) { Remove(_globalVoiceInstances, instance); }
void EmitterManager::AddMusicInstance(MusicTrackInstance* instance) { Append(_globalMusicInstances, instance); }
void EmitterManager::RemoveMusicInstance(MusicTrackInstance* instance) { Remove(_globalMusicInstances, instance); }
void EmitterManager::AddParameterInstance(AudioParameterInstance* instance) {
  Append(_globalParameterInstances, instance);
}
void EmitterManager::RemoveParameterInstance(AudioParameterInstance* instance) {
  Remove(_globalParameterInstances, instance);
}

void EmitterManager::AddSwitchInstance(AudioSwitchInstance* instance) {
  Append(_switchlock ? asitoadd : _globalSwitchInstances, instance);
}

// Both lists are searched, because an instance created during the switch step may end while it is
// still parked.
void EmitterManager::RemoveSwitchInstance(AudioSwitchInstance* instance) {
  Remove(_globalSwitchInstances, instance);
  Remove(asitoadd, instance);
}

bool EmitterManager::AddEmitter(const std::string& name, EmitterSound* emitter) {
  if (_globalEmitters.count(name)) {
    platform::EngineLog::Error("EmitterManager AddEmitter key already registered:" + name);
    return false;
  }
  _globalEmitters.emplace(name, platform::Handle<EmitterSound>(emitter));
  return true;
}

// Erases whichever emitter holds the key. A caller refused by AddEmitter must not call this with
// that key, or the first registration is lost.
void EmitterManager::RemoveEmitter(const std::string& name) { _globalEmitters.erase(name); }

// Walks the entries present when the step began, by index: callbacks may append (those wait for
// the next pass) or remove entries, and the bound is checked again before every access.
template <class T, class F>
void ForEachLive(const std::vector<platform::Handle<T>>& list, F&& fn) {
  // With three entries, one appended by the first callback is not visited, as n stays 3; if two
  // are removed instead, the loop stops at index 1. Appending may reallocate the vector, but item
  // points to the component, not into the list.
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n && i < list.size(); ++i)
    if (T* item = list[i].Get()) fn(*item);
}

void EmitterManager::UpdateAudioInstances() {
  _globalSoundInstances.Update();
  ForEachLive(_globalVoiceInstances, [](VoiceEventInstance& i) { i.UpdatePlayingStatus(); });
  // The function is tested too, since calling an empty std::function throws.
  if (!_globalMusicInstances.empty() && UpdateMusicPlayback) UpdateMusicPlayback();

  _switchlock = true;
  ForEachLive(_globalSwitchInstances, [](AudioSwitchInstance& i) { i.CheckPendingSwitch(); });
  _switchlock = false;
  // Parked instances have their first CheckPendingSwitch in the next pass. Those that died while
  // parked are dropped.
  for (const auto& h : asitoadd)
    if (h.Alive()) _globalSwitchInstances.push_back(h);
  asitoadd.clear();

  ForEachLive(_globalParameterInstances, [](AudioParameterInstance& i) {
    if (i.isSlewing()) i.UpdateSlewValues();
  });

  UpdateEmittersDis();
}

void EmitterManager::UpdateEmittersDis() {
  // Calls 1 to 29 only count; the 30th does the work and restarts the count.
  if (++framecount_ < 30) return;
  // Works on a copy, because stopping or posting may add or remove emitters, and erasing the
  // current map entry would break the iteration.
  std::vector<platform::Handle<EmitterSound>> emitters;
  emitters.reserve(_globalEmitters.size());
  for (const auto& [key, h] : _globalEmitters) emitters.push_back(h);
  for (const auto& h : emitters) {
    EmitterSound* e = h.Get();
    if (!e || e->gameObject().IsDestroyed()) continue;
    // Exactly 65 counts as out of range, and so does a distance that is not a number, because the
    // test is negated. An emitter in range is posted only when no sound of its own has marked it.
    if (!(ListenerManager::GetListenerDistance(&e->gameObject()) < 65)) {
      e->StopSound();
    } else if (!e->isTriggered) {
      e->PostEvents3D(Tools::AudioTriggerSource::EmitterSound);
    }
  }
  framecount_ = 0;
}

std::vector<std::string> EmitterManager::GetSoundInstances() {
  std::vector<std::string> out;
  for (const auto& h : _globalSoundInstances.Refs())
    if (auto* i = h.Get()) out.push_back(i->SoundClipName() + " @ " + i->gameObject().name());
  return out;
}

std::vector<std::string> EmitterManager::GetVoiceInstances() {
  std::vector<std::string> out;
  for (const auto& h : _globalVoiceInstances)
    if (auto* i = h.Get()) out.push_back(i->ClipName() + " @ " + i->gameObject().name());
  return out;
}

std::vector<std::string> EmitterManager::GetMusicInstances() {
  std::vector<std::string> out;
  for (const auto& h : _globalMusicInstances)
    if (auto* i = h.Get()) out.push_back(i->TrackName());
  return out;
}

std::vector<std::string> EmitterManager::GetSwitchInstances() {
  std::vector<std::string> out;
  // An instance without a switch asset has no name to show and is left out; parked instances are
  // not listed either.
  for (const auto& h : _globalSwitchInstances)
    if (auto* i = h.Get(); i && i->AudioSwitch) out.push_back(i->AudioSwitch->name() + " @ " + i->gameObject().name());
  return out;
}

std::vector<std::string> EmitterManager::GetParameterInstances() {
  std::vector<std::string> out;
  for (const auto& h : _globalParameterInstances)
    if (auto* i = h.Get(); i && i->Parameter) out.push_back(i->Parameter->name() + " @ " + i->gameObject().name());
  return out;
}

// This is the list itself, not a copy: it changes as sounds are added or removed, and its handles
// must be tested before use.
const std::vector<platform::Handle<SoundClipInstance>>& EmitterManager::GetSoundInstancesList() {
  return _globalSoundInstances.Refs();
}

void EmitterManager::Reset() {
  _globalSoundInstances.Clear();
  _globalVoiceInstances.clear();
  _globalMusicInstances.clear();
  _globalSwitchInstances.clear();
  _globalParameterInstances.clear();
  _globalEmitters.clear();
  asitoadd.clear();
  _switchlock = false;
  framecount_ = 0;
  // The music transport has to set its function again after a reset.
  UpdateMusicPlayback = nullptr;
}

// Assigning a live listener again keeps its old place. To make it the newest, remove it first.
void ListenerManager::AssignAudioListener(AudioListener3D* listener) {
  if (!listener) return;
  for (const auto& h : _listeners)
    if (h.Is(listener) && h.Alive()) return;
  _listeners.emplace_back(listener);
}

void ListenerManager::RemoveAudioListener(AudioListener3D* listener) { Remove(_listeners, listener); }

// Searches from the back: with A then B assigned, B leads, and A takes over once B is gone. With
// no live listener the global object stays where it was.
void ListenerManager::UpdateListenerPositions() {
  platform::SceneObject* global = GlobalAudioEmitter::GlobalObject.Get();
  if (!global) return;
  for (auto it = _listeners.rbegin(); it != _listeners.rend(); ++it) {
    if (AudioListener3D* l = it->Get()) {
      global->transform().SetPosition(l->Position());
      global->transform().SetRotation(l->transform().rotation());
      return;
    }
  }
}

float ListenerManager::GetListenerDistance(const platform::SceneObject* emitter) {
  const platform::SceneObject* global = GlobalAudioEmitter::GlobalObject.Get();
  // 1000 lies beyond the distance pass's limit of 65, so emitters are stopped while there is no
  // global object.
  if (!emitter || emitter->IsDestroyed() || !global) return 1000;
  return platform::Vector3::Distance(emitter->transform().position(), global->transform().position());
}

}  // namespace Sonivo
