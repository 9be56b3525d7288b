// SoundClipInstance: set-up from its leaf, the limiter, the start, end detection and clean-up.
#include <cmath>

#include "audio/containers/sound_clip.h"
#include "audio/containers/voice_limiter.h"
#include "audio/model/audio_source_extension.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/base/random.h"
#include "platform/base/time.h"
#include "platform/engine/engine.h"

namespace Sonivo {

using Tools::AudioAction;
using Tools::AudioObjectType;
using Tools::AudioTriggerSource;
using Tools::Severity;
using Tools::SvEngineHelper;

// The name of the topmost parent the leaf leads up to, not the clip's own, which soundClipName
// keeps.
std::string SoundClipInstance::Name() const {
  auto leaf = SoundClip.lock();
  return leaf ? leaf->Name() : std::string();
}

// Emitter and soundClipName are set before AddInstance lists the instance in the leaf and in
// EmitterManager, since the leaf's Stop or Pause finds its instances by comparing Emitter. With a
// null clip the instance keeps a bare source and is listed nowhere.
void SoundClipInstance::Init(Sonivo::SoundClip* clip, platform::SceneObject* emitter) {
  auto* source = gameObject().AddComponent<platform::AudioSource>();
  if (clip) SoundClip = clip->WeakSelf();
  AudioSource = platform::Handle<platform::AudioSource>(source);
  framed_ = true;
  Emitter = platform::Handle<platform::SceneObject>(emitter);
  if (!clip) {
    soundClipName.clear();
    return;
  }
  soundClipName = clip->name();
  clip->AddInstance(this);
  InitAudioSource(source, *clip);
  // Most leaves have no filters, and a new instance has removed none.
  if (clip->LowPassFilter || clip->HighPassFilter) InitFilters(*clip);
  if (removedFilters_) InitFiltersAfter(*clip);
  for (const auto& m : clip->Mappings)
    if (m) m->Init(this, emitter);
}

// The random offsets are drawn once per set-up and added, not multiplied: Volume 0.8 with
// VolumeRandomRange 0.1 gives 0.7 to 0.9. The sum is not clamped here.
void SoundClipInstance::InitAudioSource(platform::AudioSource* source, const Sonivo::SoundClip& clip) {
  if (!source) return;
  source->SetClip(clip.Clip);
  source->SetLoop(clip.Loop);
  source->SetPanStereo(clip.Pan);
  float volume = clip.Volume;
  if (clip.RandomizeVolume) volume += platform::Random::Range(-clip.VolumeRandomRange, clip.VolumeRandomRange);
  source->SetVolume(volume);
  float pitch = clip.Pitch;
  if (clip.RandomizePitch) pitch += platform::Random::Range(-clip.PitchRandomRange, clip.PitchRandomRange);
  source->SetPitch(pitch);
  static const std::string kGroup("SFX");  // once per play: the key is not made each time
  source->SetOutputAudioMixerGroup(AudioManager::GetAudioMixer(kGroup, clip.AudioMixer));
  source->dopplerLevel = 0;
  if (clip.Is3D) {
    source->rolloffMode = clip.RollOffMode;
    source->minDistance = clip.MinDistance;
    source->maxDistance = clip.MaxDistance;
    source->spatialBlend = clip.SpatialBlend;
    source->spread = clip.SpreadWidth;
    if (clip.RollOffMode == platform::AudioRolloffMode::Custom) source->customRolloffCurve = clip.AttenuationCurve;
  }
}

// A filter already on the object is reused and takes this leaf's settings. The handles kept here
// tell OnDestroy what to destroy.
void SoundClipInstance::InitFilters(const Sonivo::SoundClip& clip) {
  if (IsDestroyed()) return;
  const Sonivo::SoundClip* leaf = &clip;
  platform::SceneObject& obj = gameObject();
  if (leaf->LowPassFilter) {
    auto* f = obj.GetOrAddComponent<platform::AudioLowPassFilter>();
    f->SetCutoffFrequency(leaf->LowPassCutoff);
    if (leaf->UseCustomCurve) f->customCutoffCurve = leaf->LowPassCurve;
    f->SetLowpassResonanceQ(leaf->LowPassResonance);
    LowPassFilter = platform::Handle<platform::AudioLowPassFilter>(f);
  }
  if (leaf->HighPassFilter) {
    auto* f = obj.GetOrAddComponent<platform::AudioHighPassFilter>();
    f->SetCutoffFrequency(leaf->HighPassCutoff);
    f->SetHighpassResonanceQ(leaf->HighPassResonance);
    HighPassFilter = platform::Handle<platform::AudioHighPassFilter>(f);
  }
}

// Rebuilds what ClearFilters saved, but only for a kind of filter the leaf does not switch on
// itself, as InitFilters has already made that one. A saved cutoff of 0 is taken as no filter
// saved.
void SoundClipInstance::InitFiltersAfter(const Sonivo::SoundClip& clip) {
  if (IsDestroyed()) return;
  if (!removedFilters_) return;
  const RemovedFilters& temp = *removedFilters_;
  const Sonivo::SoundClip* leaf = &clip;
  platform::SceneObject& obj = gameObject();
  if (!leaf->LowPassFilter && temp.cutoffFrequency > 0) {
    auto* f = obj.AddComponent<platform::AudioLowPassFilter>();
    f->SetCutoffFrequency(temp.cutoffFrequency);
    if (leaf->UseCustomCurve) f->customCutoffCurve = temp.customCutoffCurve;
    f->SetLowpassResonanceQ(temp.lowpassResonanceQ);
    LowPassFilter = platform::Handle<platform::AudioLowPassFilter>(f);
  }
  if (!leaf->HighPassFilter && temp.highCutoffFrequency > 0) {
    auto* f = obj.AddComponent<platform::AudioHighPassFilter>();
    f->SetCutoffFrequency(temp.highCutoffFrequency);
    f->SetHighpassResonanceQ(temp.highpassResonanceQ);
    HighPassFilter = platform::Handle<platform::AudioHighPassFilter>(f);
  }
}

// Looks on the object rather than through the handles, so a filter this instance did not make is
// taken too. Settings are read before Destroy. removedFilters_ stays null until a filter is found,
// and Init then has nothing to put back.
void SoundClipInstance::ClearFilters() {
  if (IsDestroyed()) return;
  platform::SceneObject& obj = gameObject();
  if (auto* f = obj.GetComponent<platform::AudioLowPassFilter>()) {
    if (!removedFilters_) removedFilters_ = std::make_unique<RemovedFilters>();
    removedFilters_->cutoffFrequency = f->cutoffFrequency();
    removedFilters_->customCutoffCurve = f->customCutoffCurve;
    removedFilters_->lowpassResonanceQ = f->lowpassResonanceQ();
    platform::Engine::Destroy(f);
  }
  if (auto* f = obj.GetComponent<platform::AudioHighPassFilter>()) {
    if (!removedFilters_) removedFilters_ = std::make_unique<RemovedFilters>();
    removedFilters_->highCutoffFrequency = f->cutoffFrequency();
    removedFilters_->highpassResonanceQ = f->highpassResonanceQ();
    platform::Engine::Destroy(f);
  }
}

// Holds the leaf for the call. If it is gone, null goes on: the limiter and the random position
// are skipped, and the source still plays.
bool SoundClipInstance::Play(float fadeInTime, AudioEndCallback endCallback) {
  const auto leaf = SoundClip.lock();
  return Play(fadeInTime, std::move(endCallback), leaf.get());
}

// False means the limiter refused: the callback has run and the source was not started, but
// stopping the instance is left to the caller.
bool SoundClipInstance::Play(float fadeInTime, AudioEndCallback endCallback, Sonivo::SoundClip* leaf) {
  OnAudioEnd = std::move(endCallback);
  if (leaf && leaf->EnableVoiceLimit && leaf->VoiceLimiter) {
    AudioVoiceInstance = std::make_shared<Sonivo::AudioVoiceInstance>();
    AudioVoiceInstance->SoundClipInstance = platform::Handle<SoundClipInstance>(this);
    AudioVoiceInstance->Priority = leaf->Priority;
    AudioVoiceInstance->isVoice = false;
    AudioVoiceInstance->PlayTime = platform::Time::time();
    AudioVoiceInstance->SpatialBlend = leaf->SpatialBlend;
    // Kept so that EndOfInstance removes the voice from the limiter it was added to, without
    // needing the leaf.
    limiter_ = leaf->VoiceLimiter;
    if (!leaf->VoiceLimiter->AddVoice(AudioVoiceInstance)) {
      // The record goes before the callback runs; otherwise a destruction from within it would
      // have EndOfInstance remove a voice that was never admitted.
      AudioVoiceInstance.reset();
      limiter_.reset();
      // Moved out first: the callback may destroy this instance, and EndOfInstance must then find
      // nothing left to run. No member is touched after it.
      AudioEndCallback told = std::move(OnAudioEnd);
      OnAudioEnd = nullptr;
      RunEndCallback(told, Emitter.Get());
      return false;
    }
  }
  SeekPositionAndPlay(fadeInTime, leaf);
  return true;
}

void SoundClipInstance::SeekPositionAndPlay(float fadeInTime) {
  const auto leaf = SoundClip.lock();
  SeekPositionAndPlay(fadeInTime, leaf.get());
}

void SoundClipInstance::SeekPositionAndPlay(float fadeInTime, const Sonivo::SoundClip* leaf) {
  auto* source = AudioSource.Get();
  if (!source) return;
  // A clip of no samples has no position to draw from.
  if (leaf && leaf->SeekRandomPosition && source->clip() && source->clip()->samples() > 0)
    source->SetTimeSamples(platform::Random::Range(0, source->clip()->samples()));
  PlayingStatus = ::Sonivo::PlayingStatus::Playing;
  // The engine's Play restarts from 0: a drawn position is put back once it started.
  const int at = source->timeSamples();
  // A fade needs an active and enabled component to run on; otherwise the sound starts at once
  // without one.
  if (fadeInTime > 0 && isActiveAndEnabled()) {
    StartFade(AudioSourceExtension::Play(AudioSource, fadeInTime));
  } else {
    source->Play();
  }
  if (at > 0) source->SetTimeSamples(at);
}

void SoundClipInstance::UpdatePlayingStatus() { UpdatePlayingStatusFrom(TimeSamples); }

// lastPosition is where the previous look found the source. Last 40000 and now 1200 on a playing
// source means it looped, which is only reported; an end also runs the end path.
void SoundClipInstance::UpdatePlayingStatusFrom(int lastPosition) {
  if (PlayingStatus != ::Sonivo::PlayingStatus::Playing || IsPendingDestroy()) return;
  auto* source = FrameSource();
  if (!source) return;
  TimeSamples = lastPosition;
  const int now = source->timeSamples();
  const bool playing = source->isPlaying();
  // A clip shorter than a frame is back at 0 before the first look (so it never seems to jump
  // back): a started source that neither plays nor pauses has ended, wherever it stands.
  const bool ended = !playing && !source->isPaused();
  if (now < TimeSamples && playing) {
    SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::SFX, AudioAction::Loop,
                                    AudioTriggerSource::Code, soundClipName, &gameObject(), "");
  } else if (ended) {
    SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::SFX, AudioAction::End,
                                    AudioTriggerSource::Code, soundClipName, &gameObject(), "");
    // Stored before the end path, which may destroy the instance; the return keeps the rest of
    // this function off it.
    TimeSamples = now;
    OnAudioEndOrStop();
    return;
  }
  TimeSamples = now;
}

// Disabling takes the same end path as a clip that played out; stopping the coroutines then keeps
// a fade from going on.
void SoundClipInstance::OnDisable() {
  OnAudioEndOrStop();
  StopAllCoroutines();
}

// May be called again: the callback is moved out and the voice record dropped, so a second call
// finds nothing to do.
void SoundClipInstance::EndOfInstance() {
  AudioEndCallback told = std::move(OnAudioEnd);
  OnAudioEnd = nullptr;
  if (!told.IsEmpty()) RunEndCallback(told, Emitter.Get());
  if (AudioVoiceInstance) {
    if (auto limiter = limiter_.lock()) limiter->RemoveVoice(AudioVoiceInstance.get());
    AudioVoiceInstance.reset();
  }
}

// The leaf is locked once and held to the end, so the end callback cannot free it before
// RemoveInstance. That callback runs while the instance is still listed.
void SoundClipInstance::OnDestroy() {
  StopAllCoroutines();
  if (auto* f = LowPassFilter.Get()) platform::Engine::Destroy(f);
  if (auto* f = HighPassFilter.Get()) platform::Engine::Destroy(f);
  if (auto* s = AudioSource.Get()) platform::Engine::Destroy(s);
  auto leaf = SoundClip.lock();
  if (leaf)
    for (const auto& m : leaf->Mappings)
      if (m) m->Dispose(this, Emitter.Get());
  EndOfInstance();
  if (leaf) {
    leaf->RemoveInstance(this, soundClipName);
  } else {
    EmitterManager::RemoveSoundInstance(this, soundClipName);
  }
}

}  // namespace Sonivo
