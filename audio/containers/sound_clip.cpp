#include "audio/containers/sound_clip.h"

#include <algorithm>

#include "audio/containers/random_loop_clips_instance.h"
#include "audio/containers/sound_container_kinds.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/base/log.h"
#include "platform/base/random.h"

namespace Sonivo {

std::string SoundClip::Play(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback) {
  return PlayLeaf(soundSource, fadeInTime, std::move(endCallback)) ? Clip->name() : std::string();
}

bool SoundClip::PlayLeaf(platform::SceneObject* soundSource, float fadeInTime, AudioEndCallback endCallback,
                         SoundContainer* chooser) {
  auto refuse = [&]() {
    Refuse(endCallback, soundSource);
    return false;
  };
  if (Probability < 100 && platform::Random::Range(0, 100) >= Probability) return refuse();
  if (!soundSource || soundSource->IsDestroyed() || !AudioManager::SoundEnabled()) return refuse();
  if (!Clip || !Clip->hasData()) {
    platform::EngineLog::Error("AudioClip of SoundClip " + name() + " is missing!");
    return refuse();
  }
  if (EnableVoiceLimit) {
    if (ReachVoiceLimit(soundSource)) return refuse();
    AddVoicing(soundSource, endCallback);
  }
  // The parent's kind decides the instance's. Most often the parent is the node that chose this
  // leaf and is alive for the call: asked directly, without locking the weak reference (a leaf
  // shared by two trees may have been chosen by another node than its parent).
  bool loopChain = false;
  std::shared_ptr<SoundContainer> parent;  // held for the call, as the chooser is
  if (chooser && chooser->IsReferredBy(ParentContainer)) {
    loopChain = chooser->PlaysLoopChain();
  } else if ((parent = ParentContainer.lock())) {
    loopChain = parent->PlaysLoopChain();
  }
  SoundClipInstance* instance = loopChain ? soundSource->AddComponent<RandomLoopClipsInstance>()
                                          : soundSource->AddComponent<SoundClipInstance>();
  // Only the voice limiter refuses a started instance, and its callback may destroy it: a handle
  // tells then whether it is still there to stop.
  platform::Handle<SoundClipInstance> keep;
  if (EnableVoiceLimit && VoiceLimiter) keep = platform::Handle<SoundClipInstance>(instance);
  // Alive while this call holds the leaf (its parent or its caller does): the instance takes it
  // as it is instead of locking its weak reference at each step.
  instance->Init(this, soundSource);
  const bool admitted = instance->Play(FadeInTime > 0 ? FadeInTime : fadeInTime, std::move(endCallback), this);
  if (!admitted && keep.Alive()) instance->Stop(0);
  return admitted;
}

template <class F>
void SoundClip::ForEach(platform::SceneObject* emitter, F&& fn) {
  // A copy: a stop may end an instance and shrink the list.
  const auto instances = _playingInstances;
  for (const auto& h : instances)
    if (auto* i = h.Get(); i && !i->IsPendingDestroy() && (!emitter || i->Emitter.Get() == emitter)) fn(*i);
}

void SoundClip::Stop(platform::SceneObject* soundSource, float fadeOutTime) {
  if (!soundSource) return;
  const float fade = FadeOutTime > 0 ? FadeOutTime : fadeOutTime;
  ForEach(soundSource, [fade](SoundClipInstance& i) { i.Stop(fade); });
}
void SoundClip::StopAll(float fadeOutTime) {
  ForEach(nullptr, [fadeOutTime](SoundClipInstance& i) { i.Stop(fadeOutTime); });
}
void SoundClip::Mute(platform::SceneObject* soundSource, float fade) {
  if (soundSource) ForEach(soundSource, [fade](SoundClipInstance& i) { i.Mute(fade); });
}
void SoundClip::UnMute(platform::SceneObject* soundSource, float fade) {
  if (soundSource) ForEach(soundSource, [fade](SoundClipInstance& i) { i.UnMute(fade); });
}
void SoundClip::Pause(platform::SceneObject* soundSource, float fade) {
  if (soundSource) ForEach(soundSource, [fade](SoundClipInstance& i) { i.Pause(fade); });
}
void SoundClip::Resume(platform::SceneObject* soundSource, float fade) {
  if (soundSource) ForEach(soundSource, [fade](SoundClipInstance& i) { i.Resume(fade); });
}

void SoundClip::ForgetInstances() {
  for (const auto& h : _playingInstances)
    if (auto* i = h.Get()) i->leafSlot_ = SoundClipInstance::kNoSlot;
  _playingInstances.clear();
  _removedPlaces = 0;
}

void SoundClip::Init() {
  ForgetInstances();
  if (Clip) {
    platform::AudioClipData::LoadAudioData(Clip);
  } else {
    platform::EngineLog::Error("AudioClip of SoundClip " + name() + " is missing!");
  }
}

void SoundClip::Dispose() {
  ForgetInstances();
  if (Clip) platform::AudioClipData::UnloadAudioData(Clip);
}

void SoundClip::CleanUp() {
  ChildEvents.clear();
  if (!Clip) platform::EngineLog::Error("AudioClip of SoundClip " + name() + " is missing!");
}

const std::weak_ptr<SoundClip>& SoundClip::WeakSelf() {
  // Only an empty reference needs making (once set, it cannot expire while this leaf runs): the
  // test reads no count.
  if (NeverSet(_self)) _self = std::static_pointer_cast<SoundClip>(weak_from_this().lock());
  return _self;
}

void SoundClip::AddInstance(SoundClipInstance* instance) {
  if (!instance) return;
  instance->leafSlot_ = _playingInstances.size();
  _playingInstances.emplace_back(instance);
  EmitterManager::AddSoundInstance(instance);
}

void SoundClip::RemoveInstance(SoundClipInstance* instance, const std::string& soundClipName) {
  if (instance) {
    std::size_t slot = instance->leafSlot_;
    if (slot >= _playingInstances.size() || !_playingInstances[slot].Is(instance)) {
      // Not where it was put (never listed here, or the list was emptied since): look for it.
      slot = 0;
      while (slot < _playingInstances.size() && !_playingInstances[slot].Is(instance)) ++slot;
    }
    if (slot < _playingInstances.size()) {
      instance->leafSlot_ = SoundClipInstance::kNoSlot;
      _playingInstances[slot] = {};
      if (++_removedPlaces * 2 > _playingInstances.size()) CloseUpPlaces();
    }
  }
  EmitterManager::RemoveSoundInstance(instance, soundClipName);
}

void SoundClip::CloseUpPlaces() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < _playingInstances.size(); ++i) {
    // Removed places go, and gone entries too (destroyed without a word: never removed).
    SoundClipInstance* instance = _playingInstances[i].Get();
    if (!instance) continue;
    if (kept != i) _playingInstances[kept] = std::move(_playingInstances[i]);
    instance->leafSlot_ = kept++;
  }
  _playingInstances.resize(kept);
  _removedPlaces = 0;
}

std::vector<SoundClipInstance*> SoundClip::PlayingInstances() const {
  std::vector<SoundClipInstance*> out;
  for (const auto& h : _playingInstances)
    if (auto* i = h.Get()) out.push_back(i);
  return out;
}

void SoundClip::ReadAudioFields(AssetFields& f) {
  SoundContainer::ReadAudioFields(f);
  f.ReadClip("Clip", Clip);
  f.Read("Loop", Loop);
  f.Read("SeekRandomPosition", SeekRandomPosition);
}

}  // namespace Sonivo
