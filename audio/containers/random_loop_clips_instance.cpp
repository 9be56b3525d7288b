/*
 * Plays an endless sequence of clips from a random container by alternating two audio sources.
 * Init prepares both sources from the first clip; UpdatePlayingStatus then watches the playing
 * position and, near the clip's end, starts the container's next choice on the other source while
 * the old one may still play out. AudioSource and SoundClip follow the current step, while
 * _originalClip and soundClipName keep the first clip, under which the instance is registered and
 * later removed.
 */
#include "audio/containers/random_loop_clips_instance.h"

#include <cmath>

#include "audio/containers/sound_clip.h"
#include "audio/containers/sound_container_kinds.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/engine/engine.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;
using Tools::SvEngineHelper;

void RandomLoopClipsInstance::Init(Sonivo::SoundClip* clip, platform::SceneObject* emitter) {
  platform::SceneObject& own = gameObject();
  _source1 = platform::Handle<platform::AudioSource>(own.AddComponent<platform::AudioSource>());
  _source2 = platform::Handle<platform::AudioSource>(own.AddComponent<platform::AudioSource>());
  AudioSource = _source1;
  Emitter = platform::Handle<platform::SceneObject>(emitter);
  if (clip) {
    _originalClip = clip->WeakSelf();
    SoundClip = _originalClip;
  }
  soundClipName = clip ? clip->name() : std::string();
  if (!clip) return;
  clip->AddInstance(this);
  auto pool = std::dynamic_pointer_cast<SoundRandomContainer>(clip->ParentContainer.lock());
  // Stays empty when the parent is not a random container; UpdatePlayingStatus then finds no next
  // clip and the current source simply carries on.
  _clipPool = pool;
  _volume = clip->Volume;
  InitAudioSource(_source1.Get(), *clip);
  InitAudioSource(_source2.Get(), *clip);
  InitFilters(*clip);
  InitFiltersAfter(*clip);
  if (pool)
    for (const auto& m : pool->Mappings)
      if (m) m->Init(this, emitter);
}

void RandomLoopClipsInstance::UpdatePlayingStatus() {
  if (PlayingStatus != ::Sonivo::PlayingStatus::Playing) return;
  auto* current = AudioSource.Get();
  auto leaf = SoundClip.lock();
  auto pool = _clipPool.lock();
  if (!current) return;
  const int now = current->timeSamples();
  // A position lower than the one stored at the last update means that playback wrapped or was
  // reset.
  bool moveOn = now < TimeSamples;
  if (const auto& clip = current->clip(); clip && leaf && pool) {
    // Finds the sample at which the cross-fade begins. A clip of 480000 samples at 48000 Hz with
    // CrossFadeTime 2 and pitch 1 gives 480000 - 96000 = 384000; pitch 2 uses up samples twice as
    // fast, so the start moves to 288000. The test uses the position stored by the previous
    // update, not the one just read.
    const double start = std::ceil(static_cast<double>(clip->samples()) -
                                   static_cast<double>(pool->CrossFadeTime) * clip->frequency() * std::fabs(leaf->Pitch));
    moveOn = moveOn || TimeSamples >= start;
  }
  Sonivo::SoundClip* next = nullptr;
  if (moveOn && pool)
    if (auto child = pool->GetChildByPlayLogic(&gameObject())) next = child->AsLeaf();
  if (next) {
    // A looping source would keep repeating under the next clip, so it is stopped; one that does
    // not loop plays out its tail and gives the overlap.
    if (current->loop()) current->Stop();
    platform::Handle<platform::AudioSource> other = AudioSource == _source1 ? _source2 : _source1;
    AudioSource = other;
    SoundClip = std::static_pointer_cast<Sonivo::SoundClip>(next->weak_from_this().lock());
    if (auto* s = other.Get()) {
      // SetVolume reaches only the current source, so the other one may still hold an older volume
      // when its turn comes.
      s->SetVolume(_volume);
      s->SetClip(next->Clip);
      s->SetPanStereo(next->Pan);
      s->SetPitch(next->Pitch);
      SeekPositionAndPlay(0);
    }
    SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::SFX, AudioAction::Loop,
                                    AudioTriggerSource::Code, next->name(), Emitter.Get(), "");
  }
  // Read after a possible switch, so the next update compares against the source that is now
  // current.
  if (auto* s = AudioSource.Get()) TimeSamples = s->timeSamples();
}

void RandomLoopClipsInstance::SetOutputBus(std::shared_ptr<platform::AudioMixerGroup> group) {
  if (auto* s = _source1.Get()) s->SetOutputAudioMixerGroup(group);
  if (auto* s = _source2.Get()) s->SetOutputAudioMixerGroup(group);
}
void RandomLoopClipsInstance::SetVolume(float volume) {
  _volume = volume;
  if (auto* s = AudioSource.Get()) s->SetVolume(volume);
}
void RandomLoopClipsInstance::SetPitch(float pitch) {
  if (auto* s = _source1.Get()) s->SetPitch(pitch);
  if (auto* s = _source2.Get()) s->SetPitch(pitch);
}
void RandomLoopClipsInstance::SetPan(float pan) {
  if (auto* s = _source1.Get()) s->SetPanStereo(pan);
  if (auto* s = _source2.Get()) s->SetPanStereo(pan);
}

void RandomLoopClipsInstance::OnDestroy() {
  StopAllCoroutines();
  // Undoes the Init of each mapping while the sources and filters have not yet been destroyed.
  if (auto pool = _clipPool.lock())
    for (const auto& m : pool->Mappings)
      if (m) m->Dispose(this, Emitter.Get());
  EndOfInstance();
  if (auto* f = LowPassFilter.Get()) platform::Engine::Destroy(f);
  if (auto* f = HighPassFilter.Get()) platform::Engine::Destroy(f);
  if (auto* s = _source1.Get()) platform::Engine::Destroy(s);
  if (auto* s = _source2.Get()) platform::Engine::Destroy(s);
  // Removal goes through the clip that registered the instance, not the one playing now; if that
  // clip is gone, the name saved in Init still identifies the entry.
  if (auto first = _originalClip.lock()) {
    first->RemoveInstance(this, soundClipName);
  } else {
    EmitterManager::RemoveSoundInstance(this, soundClipName);
  }
}

}  // namespace Sonivo
