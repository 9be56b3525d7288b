/*
 * Plays one voice clip per request on a scene object and passes later requests on to the instances
 * still sounding. Play picks a clip by the play logic, checks and takes a voice count, then adds a
 * VoiceEventInstance component that does the sounding. The count is given back through a target
 * appended to the end callback. Instances are held by handles, so one destroyed meanwhile is
 * skipped instead of being followed. The chosen clip, last index, counts and instance list are
 * state of the event itself, shared by all emitters.
 */
#include "audio/containers/voice_event.h"

#include <algorithm>

#include "audio/containers/sound_container.h"
#include "audio/containers/voice_limiter.h"
#include "audio/model/audio_switch.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "audio/runtime/global_audio_emitter.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/base/log.h"
#include "platform/base/random.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;
using Tools::SvEngineHelper;

std::string VoiceEvent::Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) {
  if (!soundSource || soundSource->IsDestroyed() || !soundSource->activeInHierarchy() || !AudioManager::VoiceEnabled())
    return {};
  // Outside Single, the choice overwrites Clip on the event, so Clip holds the latest pick for any
  // object, and a null pick ends the play on the next line.
  if (PlayLogic != VoicePlayLogic::Single) Clip = GetClip(soundSource);
  if (!Clip || !platform::AudioClipData::LoadAudioData(Clip)) return {};
  if (EnableVoiceLimit) {
    // The limit is tested before this play is counted, and both happen after the clip is known to
    // load, so a play refused up to here leaves no count behind.
    if (ReachVoiceLimit(soundSource)) return {};
    AddVoicing(soundSource, endCallback);
  }
  auto* instance = soundSource->AddComponent<VoiceEventInstance>();
  // The handle is taken before playing because the component may be gone when Play returns; a
  // failed start is stopped only if the handle still finds it.
  platform::Handle<VoiceEventInstance> keep(instance);
  instance->Init(std::static_pointer_cast<VoiceEvent>(weak_from_this().lock()), soundSource);
  if (AudioManager::VoiceEnabled()) {
    // A positive fade on the event overrides the caller's: with FadeInTime 0.5 and a request of 2,
    // the fade is 0.5; with FadeInTime 0 it is 2.
    if (!instance->Play(FadeInTime > 0 ? FadeInTime : fadeInTime, std::move(endCallback))) {
      if (auto* live = keep.Get()) live->Stop(0);
      return {};
    }
  }
  return Clip ? Clip->name() : std::string();
}

std::shared_ptr<platform::AudioClip> VoiceEvent::GetClip(platform::SceneObject* soundSource) {
  switch (PlayLogic) {
    case VoicePlayLogic::Switch: {
      // Guards the front() fallback below, which serves a switch that is not loaded, an object
      // without a switch instance, and a value that no mapping names.
      if (SwitchClipMappings.empty()) return nullptr;
      const auto& sw = SvAssetLoader::GetAudioSwitch(AudioSwitchReference.Name.value_or(std::string()));
      if (sw)
        if (AudioSwitchInstance* instance = sw->GetOrAddSwitchInstance(soundSource))
          for (const auto& m : SwitchClipMappings)
            if (m.SwitchName == instance->CurrentSwitch) return m.Clip;
      return SwitchClipMappings.front().Clip;
    }
    case VoicePlayLogic::SequenceStep: {
      if (Clips.empty()) return nullptr;
      // Byte arithmetic: the starting 255 becomes 0, so three clips play as 0, 1, 2, 0. As the
      // index is a byte, a list longer than 256 clips cycles through its first 256.
      std::uint8_t index = static_cast<std::uint8_t>(_lastPlayedIndex + 1);
      if (index >= Clips.size()) index = 0;
      _lastPlayedIndex = index;
      return Clips[index];
    }
    case VoicePlayLogic::Random: {
      if (Clips.empty()) return nullptr;
      // A lone clip must return here, or the redraw loop below would never end once index 0 had
      // been played.
      if (Clips.size() == 1) return Clips.front();
      // Capped at 255 so that drawn indexes stay at 254 or below. The starting 255 then matches no
      // draw, and the first play is free to take any clip in range.
      const int count = static_cast<int>(std::min<std::size_t>(Clips.size(), 255));
      int index = platform::Random::Range(0, count);
      // When repeats are allowed the last index is neither read nor written.
      if (!AvoidRepeat) return Clips[static_cast<std::size_t>(index)];
      while (index == _lastPlayedIndex) index = platform::Random::Range(0, count);
      _lastPlayedIndex = static_cast<std::uint8_t>(index);
      return Clips[_lastPlayedIndex];
    }
    case VoicePlayLogic::Single: break;
  }
  return Clip;
}

int VoiceEvent::CurrentVoicesGlobal() const { return _voiceCount.Total(); }

bool VoiceEvent::ReachVoiceLimit(platform::SceneObject* soundSource) {
  if (!EnableVoiceLimit) return false;
  std::string message;
  platform::SceneObject* counted = soundSource && !soundSource->IsDestroyed() ? soundSource : GlobalAudioEmitter::GlobalObject.Get();
  const int id = counted ? counted->GetInstanceID() : 0;
  // The total over all objects is tested before the object's own count, so the message names the
  // global limit when both are reached. Limits are inclusive: with a limit of 2, two voices
  // already counted refuse the third, and a limit of 0 refuses every play.
  if (CurrentVoicesGlobal() >= VoiceLimitGlobal) {
    message = "Global voice limit of " + std::to_string(VoiceLimitGlobal) + " reaches";
  } else if (_voiceCount.Of(id) >= VoiceLimitGameObject) {
    message = "GameObject voice limit of " + std::to_string(VoiceLimitGameObject) + " reaches";
  } else {
    return false;
  }
  SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Voice, AudioAction::VoiceLimit,
                                  AudioTriggerSource::Code, name(), soundSource, message);
  return true;
}

void VoiceEvent::AddVoicing(platform::SceneObject* soundSource, AudioEndCallback& endCallback) {
  // The id is read now and captured by value, so the release works without touching the object,
  // which may be destroyed by then.
  const int id = soundSource ? soundSource->GetInstanceID() : 0;
  _voiceCount.Add(id);
  // The target watches this event through its own weak reference: a call runs only while it
  // holds it alive, so the raw pointer is safe, and a capture this small lives inside the function.
  // Appended in place: with room in the callback's list (it has room for four from its first
  // append), a level adds no allocation to the play.
  endCallback.AddLambda(Core::WatchSelf(this), [self = this, id](platform::SceneObject*) { self->RemoveVoicing(id); });
}

void VoiceEvent::RemoveVoicing(int objectId) { _voiceCount.Remove(objectId); }

template <class F>
void VoiceEvent::ForEach(platform::SceneObject* emitter, F&& fn) {
  // Iterates over a copy, because a call on an instance may lead to RemoveInstance, which erases
  // from the member list and would invalidate the loop. A null emitter matches every instance.
  const auto instances = _playingInstances;
  for (const auto& h : instances)
    if (auto* i = h.Get(); i && !i->IsPendingDestroy() && (!emitter || i->Emitter.Get() == emitter)) fn(*i);
}

void VoiceEvent::Stop(platform::SceneObject* soundSource, float fadeOutTime) {
  // A null object must stop here: ForEach would take it as "every emitter". Mute, UnMute, Pause
  // and Resume test for the same reason.
  if (!soundSource) return;
  const float fade = FadeOutTime > 0 ? FadeOutTime : fadeOutTime;
  ForEach(soundSource, [fade](VoiceEventInstance& i) { i.Stop(fade); });
}
void VoiceEvent::StopAll(float fade) {
  // Null is passed on purpose, to reach the instances of all emitters.
  ForEach(nullptr, [fade](VoiceEventInstance& i) { i.Stop(fade); });
}
void VoiceEvent::Mute(platform::SceneObject* o, float fade) {
  if (o) ForEach(o, [fade](VoiceEventInstance& i) { i.Mute(fade); });
}
void VoiceEvent::UnMute(platform::SceneObject* o, float fade) {
  if (o) ForEach(o, [fade](VoiceEventInstance& i) { i.UnMute(fade); });
}
void VoiceEvent::Pause(platform::SceneObject* o, float fade) {
  if (o) ForEach(o, [fade](VoiceEventInstance& i) { i.Pause(fade); });
}
void VoiceEvent::Resume(platform::SceneObject* o, float fade) {
  if (o) ForEach(o, [fade](VoiceEventInstance& i) { i.Resume(fade); });
}

void VoiceEvent::AddInstance(VoiceEventInstance* instance) {
  if (!instance) return;
  _playingInstances.emplace_back(instance);
  // The instance is listed both here and in EmitterManager; RemoveInstance takes it out of both,
  // so the two calls belong together.
  EmitterManager::AddVoiceInstance(instance);
}

void VoiceEvent::RemoveInstance(VoiceEventInstance* instance) {
  // Also drops handles whose instance has died, so the list does not keep stale entries after a
  // removal.
  std::erase_if(_playingInstances, [instance](const platform::Handle<VoiceEventInstance>& h) {
    VoiceEventInstance* i = h.Get();
    return !i || i == instance;
  });
  EmitterManager::RemoveVoiceInstance(instance);
}

std::vector<VoiceEventInstance*> VoiceEvent::PlayingInstances() const {
  std::vector<VoiceEventInstance*> out;
  // Unlike ForEach, this keeps instances that are pending destruction. The raw pointers carry no
  // ownership and should not be stored.
  for (const auto& h : _playingInstances)
    if (auto* i = h.Get()) out.push_back(i);
  return out;
}

void VoiceEvent::Init() {
  // Makes the next SequenceStep play start at clip 0 and lets the first random draw take any clip.
  _lastPlayedIndex = 255;
  _playingInstances.clear();
  const std::string missing = "AudioClip of VoiceEvent " + name() + " is missing!";
  if (PlayLogic == VoicePlayLogic::Single) {
    if (Clip) {
      platform::AudioClipData::LoadAudioData(Clip);
    } else {
      platform::EngineLog::Error(missing);
    }
    return;
  }
  if (Clips.empty()) platform::EngineLog::Error(missing);
  // Covers Switch too, since OnValidate copies the mapped clips into this list. Each null entry
  // logs its own error line.
  for (const auto& c : Clips) {
    if (c) {
      platform::AudioClipData::LoadAudioData(c);
    } else {
      platform::EngineLog::Error(missing);
    }
  }
}

void VoiceEvent::Dispose() {
  _playingInstances.clear();
  switch (PlayLogic) {
    case VoicePlayLogic::Switch:
      // Unloads through the mappings, the source from which Clips is copied for this play logic.
      for (const auto& m : SwitchClipMappings)
        if (m.Clip) platform::AudioClipData::UnloadAudioData(m.Clip);
      break;
    case VoicePlayLogic::Random:
    case VoicePlayLogic::SequenceStep:
      for (const auto& c : Clips)
        if (c) platform::AudioClipData::UnloadAudioData(c);
      break;
    case VoicePlayLogic::Single:
      if (Clip) platform::AudioClipData::UnloadAudioData(Clip);
      break;
  }
}

void VoiceEvent::OnValidate() {
  // For Switch, Clips is a copy of the mappings' clips, nulls included, which lets Init and
  // IsValid work without looking at the mappings. The other play logics keep their authored list.
  if (PlayLogic != VoicePlayLogic::Switch) return;
  Clips.clear();
  for (const auto& m : SwitchClipMappings) Clips.push_back(m.Clip);
}

void VoiceEvent::CleanUp() {
  const std::string clips = "AudioClips of VoiceEvent " + name() + " is missing!";
  // Clears the clip fields that the current play logic does not use, so that the asset keeps no
  // reference to clips it will not play, then logs an error if a needed clip is missing.
  switch (PlayLogic) {
    case VoicePlayLogic::Random:
    case VoicePlayLogic::SequenceStep:
      Clip.reset();
      SwitchClipMappings.clear();
      if (std::any_of(Clips.begin(), Clips.end(), [](const auto& c) { return !c; })) platform::EngineLog::Error(clips);
      break;
    case VoicePlayLogic::Switch:
      Clip.reset();
      if (std::any_of(SwitchClipMappings.begin(), SwitchClipMappings.end(), [](const auto& m) { return !m.Clip; }))
        platform::EngineLog::Error(clips);
      break;
    case VoicePlayLogic::Single:
      Clips.clear();
      SwitchClipMappings.clear();
      if (!Clip) platform::EngineLog::Error("AudioClip of VoiceEvent " + name() + " is missing!");
      break;
  }
}

bool VoiceEvent::IsValid() const {
  // One clip that is present is enough; null entries beside it do not make the event invalid.
  return Clip != nullptr || std::any_of(Clips.begin(), Clips.end(), [](const auto& c) { return c != nullptr; });
}

void VoiceEvent::ReadAudioFields(AssetFields& f) {
  AudioEvent::ReadAudioFields(f);
  f.ReadEnum("PlayLogic", PlayLogic, {"Single", "Random", "SequenceStep", "Switch"});
  f.Read("AvoidRepeat", AvoidRepeat);
  std::string group;
  f.Read("AudioSwitchReference", group);
  AudioSwitchReference = Sonivo::AudioSwitchReference(group);
  if (const auto* list = f.Array("SwitchClipMappings")) {
    // The list is cleared only when the field is present, so an absent field leaves the mappings
    // as they were.
    SwitchClipMappings.clear();
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto& m = (*list)[i];
      const std::string where = "SwitchClipMappings[" + std::to_string(i) + "]";
      if (!m.is_object()) f.Fail(where, "must be an object");
      AssetFields mf(m, f.owner() + " " + where);
      SwitchClipMapping mapping;
      mf.Read("SwitchName", mapping.SwitchName);
      mf.ReadClip("Clip", mapping.Clip);
      mf.WarnUnknown();
      SwitchClipMappings.push_back(std::move(mapping));
    }
  }
  f.Read("Probability", Probability, 0, 100);
  f.Read("Is3D", Is3D);
  f.Read("MinDistance", MinDistance, 0);
  f.Read("MaxDistance", MaxDistance, 0);
  f.Read("SpatialBlend", SpatialBlend, 0, 1);
  f.Read("SpreadWidth", SpreadWidth, 0, 360);
  f.ReadEnum("RollOffMode", RollOffMode, {"Logarithmic", "Linear", "Custom"});
  f.Read("AttenuationCurve", AttenuationCurve);
  f.Read("EnableVoiceLimit", EnableVoiceLimit);
  f.ReadRef("VoiceLimiter", VoiceLimiter);
  ReadByte(f, "VoiceLimitGlobal", VoiceLimitGlobal);
  ReadByte(f, "VoiceLimitGameObject", VoiceLimitGameObject);
  ReadByte(f, "Priority", Priority);
  f.ReadClip("Clip", Clip);
  if (const auto* list = f.Array("Clips")) {
    Clips.clear();
    for (std::size_t i = 0; i < list->size(); ++i) {
      // Each entry through the clip reader, as a one-field object.
      nlohmann::json one = {{"Clip", (*list)[i]}};
      AssetFields cf(one, f.owner() + " Clips[" + std::to_string(i) + "]");
      std::shared_ptr<platform::AudioClip> clip;
      cf.ReadClip("Clip", clip);
      Clips.push_back(std::move(clip));
    }
  }
  // Must stay last: it needs PlayLogic and the mappings already read, and for Switch it replaces
  // whatever the Clips field supplied.
  OnValidate();
}

}  // namespace Sonivo
