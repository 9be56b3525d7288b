/*
 * Builds the sources of one playing track and starts its passes on them. Init comes first: it
 * creates one source or an alternating pair, adds filters and mappings and registers with the
 * track, and Play does nothing until that is done. Volume, mute and pause are kept in fields,
 * because Play must put them on a source that was idle when they were set. OnDestroy undoes what
 * Init built.
 */
#include "audio/music/music_track_instance.h"

#include "audio/model/audio_source_extension.h"
#include "audio/music/music_assets.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/global_audio_emitter.h"
#include "platform/engine/engine.h"

namespace Sonivo {

void MusicTrackInstance::Init(std::shared_ptr<Sonivo::MusicTrack> track) {
  // Without a track no source exists, MusicTrack stays null and registered_ stays false, so Play
  // and OnDestroy skip their track work.
  if (!track) return;
  platform::SceneObject& obj = gameObject();
  auto* first = obj.AddComponent<platform::AudioSource>();
  _source1 = platform::Handle<platform::AudioSource>(first);
  // With a pair, the first Play moves off this source: pass 1 sounds on _source2, pass 2 on
  // _source1, and so on.
  AudioSource = _source1;
  Emitter = GlobalAudioEmitter::GlobalObject;
  // Must be set before InitAudioSource, which reads the clip and the mixer name from it.
  MusicTrack = track;
  trackName = track->name();
  _volume = track->Volume;
  track->AddInstance(this);
  registered_ = true;
  InitAudioSource(first);
  // A count of 1 needs neither a loop nor a partner source. 0 (endless) and 2 or more get one or
  // the other.
  if (track->LoopCount != 1) {
    if (track->UseDefaultLoopStyle) {
      first->SetLoop(true);
    } else {
      auto* second = obj.AddComponent<platform::AudioSource>();
      _source2 = platform::Handle<platform::AudioSource>(second);
      InitAudioSource(second);
      second->playOnAwake = false;
    }
  }
  if (track->LowPassFilter) {
    auto* f = obj.AddComponent<platform::AudioLowPassFilter>();
    f->SetCutoffFrequency(track->LowPassCutoff);
    f->SetLowpassResonanceQ(track->LowPassResonance);
    LowPassFilter = platform::Handle<platform::AudioLowPassFilter>(f);
  }
  if (track->HighPassFilter) {
    auto* f = obj.AddComponent<platform::AudioHighPassFilter>();
    f->SetCutoffFrequency(track->HighPassCutoff);
    f->SetHighpassResonanceQ(track->HighPassResonance);
    HighPassFilter = platform::Handle<platform::AudioHighPassFilter>(f);
  }
  for (const auto& m : track->Mappings)
    if (m) m->Init(this, Emitter.Get());
}

void MusicTrackInstance::InitAudioSource(platform::AudioSource* source) {
  source->SetClip(MusicTrack->Clip);
  // The group follows the AudioMixer name alone, whatever SubMixer says.
  source->SetOutputAudioMixerGroup(AudioManager::GetAudioMixer("Music", MusicTrack->AudioMixer.value_or("")));
}

void MusicTrackInstance::Play(float fadeInTime, int timeSamples) {
  if (!MusicTrack) return;
  platform::AudioSource* current = AudioSource.Get();
  if (platform::AudioSource* other = _source2.Get()) {
    platform::AudioSource* next = current == other ? _source1.Get() : other;
    if (current) current->playOnAwake = false;
    if (!next) return;
    next->playOnAwake = true;
    AudioSource = platform::Handle<platform::AudioSource>(next);
    current = next;
  } else if (!current || current->isPlaying()) {
    return;
  }
  current->SetVolume(_volume);
  current->SetPanStereo(MusicTrack->Pan);
  current->SetPitch(MusicTrack->Pitch);
  const int length = current->clip() ? current->clip()->samples() : 0;
  // With a clip of 48000 samples, 47999 is kept, while 48000 and -1 start at 0. Without a clip the
  // length is 0, so the start is 0 too.
  current->SetTimeSamples(timeSamples >= 0 && timeSamples < length ? timeSamples : 0);
  current->SetMute(muted_);
  if (fadeInTime > 0 && isActiveAndEnabled()) {
    StartFade(AudioSourceExtension::Play(AudioSource, fadeInTime));
  } else {
    current->Play();
  }
  // Pausing follows the start, so the pass is held near its start position and Resume can go on
  // from there.
  if (paused_) current->Pause();
}

void MusicTrackInstance::SetOutputBus(std::shared_ptr<platform::AudioMixerGroup> group) {
  if (auto* s = _source1.Get()) s->SetOutputAudioMixerGroup(group);
  if (auto* s = _source2.Get()) s->SetOutputAudioMixerGroup(group);
}
void MusicTrackInstance::SetPan(float pan) {
  if (auto* s = _source1.Get()) s->SetPanStereo(pan);
  if (auto* s = _source2.Get()) s->SetPanStereo(pan);
}
void MusicTrackInstance::SetPitch(float pitch) {
  if (auto* s = _source1.Get()) s->SetPitch(pitch);
  if (auto* s = _source2.Get()) s->SetPitch(pitch);
}
void MusicTrackInstance::SetVolume(float volume) {
  _volume = volume;
  // The tail on the other source keeps its level; the next pass picks up _volume in Play.
  if (auto* s = AudioSource.Get()) s->SetVolume(volume);
}

void MusicTrackInstance::Mute(float fadeOutTime) {
  muted_ = true;
  AudioEventInstance::Mute(fadeOutTime);
}
void MusicTrackInstance::UnMute(float fadeInTime) {
  muted_ = false;
  AudioEventInstance::UnMute(fadeInTime);
}
void MusicTrackInstance::Pause(float fadeOutTime) {
  paused_ = true;
  AudioEventInstance::Pause(fadeOutTime);
}
void MusicTrackInstance::Resume(float fadeInTime) {
  paused_ = false;
  AudioEventInstance::Resume(fadeInTime);
}

void MusicTrackInstance::OnDestroy() {
  platform::SceneObject* emitter = Emitter.Get();
  // Mappings are disposed while the filters and sources still exist, the reverse of the order in
  // Init.
  if (MusicTrack)
    for (const auto& m : MusicTrack->Mappings)
      if (m) m->Dispose(this, emitter);
  platform::Engine::Destroy(LowPassFilter.Get());
  platform::Engine::Destroy(HighPassFilter.Get());
  platform::Engine::Destroy(_source1.Get());
  platform::Engine::Destroy(_source2.Get());
  // The callback runs while the instance is still registered with its track.
  if (OnAudioEnd) OnAudioEnd(emitter);
  if (registered_ && MusicTrack) MusicTrack->RemoveInstance(this);
}

}  // namespace Sonivo
