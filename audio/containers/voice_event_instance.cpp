// VoiceEventInstance: set-up from its voice event, the limiter and the draw, end detection and
// clean-up.
#include "audio/containers/sound_container.h"
#include "audio/containers/voice_event.h"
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

// Prepares the instance's own object from the event's settings, and has to run before Play, which
// works from the event, emitter and source stored here. With a null event the source is still
// added but gets no clip, and the instance is not listed anywhere by this method.
void VoiceEventInstance::Init(const std::shared_ptr<Sonivo::VoiceEvent>& evt, platform::SceneObject* emitter) {
  auto* source = gameObject().AddComponent<platform::AudioSource>();
  VoiceEvent = evt;
  AudioSource = platform::Handle<platform::AudioSource>(source);
  Emitter = platform::Handle<platform::SceneObject>(emitter);
  if (!evt) return;
  evt->AddInstance(this);
  // Clip belongs to the shared event and a later play may replace it, so this instance takes the
  // clip and its name now.
  clipName = evt->Clip ? evt->Clip->name() : std::string();
  source->SetClip(evt->Clip);
  source->SetPitch(evt->Pitch);
  source->SetPanStereo(evt->Pan);
  source->SetVolume(evt->Volume);
  source->SetOutputAudioMixerGroup(AudioManager::GetAudioMixer("Voice", evt->AudioMixer));
  if (evt->Is3D) {
    source->rolloffMode = evt->RollOffMode;
    source->minDistance = evt->MinDistance;
    source->maxDistance = evt->MaxDistance;
    source->spatialBlend = evt->SpatialBlend;
    source->spread = evt->SpreadWidth;
    if (evt->RollOffMode == platform::AudioRolloffMode::Custom) source->customRolloffCurve = evt->AttenuationCurve;
  }
  platform::SceneObject& obj = gameObject();
  if (evt->LowPassFilter) {
    auto* f = obj.AddComponent<platform::AudioLowPassFilter>();
    f->SetCutoffFrequency(evt->LowPassCutoff);
    f->SetLowpassResonanceQ(evt->LowPassResonance);
    LowPassFilter = platform::Handle<platform::AudioLowPassFilter>(f);
  }
  if (evt->HighPassFilter) {
    auto* f = obj.AddComponent<platform::AudioHighPassFilter>();
    f->SetCutoffFrequency(evt->HighPassCutoff);
    f->SetHighpassResonanceQ(evt->HighPassResonance);
    HighPassFilter = platform::Handle<platform::AudioHighPassFilter>(f);
  }
  // The mappings receive this instance once its source and filters are in place. OnDestroy
  // disposes them with the same instance and emitter.
  for (const auto& m : evt->Mappings)
    if (m) m->Init(this, emitter);
}

// Answers true once the voice has started. On false the callback has already run, so the caller
// must not report the end again.
bool VoiceEventInstance::Play(float fadeInTime, AudioEndCallback endCallback) {
  OnAudioEnd = std::move(endCallback);
  auto evt = VoiceEvent.lock();
  // The callback leaves OnAudioEnd before it runs, so OnDestroy finds nothing left to call and the
  // caller hears of the end once.
  auto refuse = [this]() {
    AudioEndCallback told = std::move(OnAudioEnd);
    OnAudioEnd = nullptr;
    RunEndCallback(told, Emitter.Get());
    return false;
  };
  // The entry carries what the limiter's rules compare: PlayTime for the oldest, SpatialBlend for
  // the distance and Priority for the lowest priority. It must be complete before AddVoice, which
  // may judge it at once.
  if (evt && evt->EnableVoiceLimit && evt->VoiceLimiter) {
    AudioVoiceInstance = std::make_shared<Sonivo::AudioVoiceInstance>();
    AudioVoiceInstance->VoiceEventInstance = platform::Handle<VoiceEventInstance>(this);
    AudioVoiceInstance->Priority = evt->Priority;
    AudioVoiceInstance->isVoice = true;
    AudioVoiceInstance->PlayTime = platform::Time::time();
    AudioVoiceInstance->SpatialBlend = evt->SpatialBlend;
    limiter_ = evt->VoiceLimiter;
    // A refused entry was not listed, so it is dropped here and OnDestroy has no slot to give
    // back.
    if (!evt->VoiceLimiter->AddVoice(AudioVoiceInstance)) {
      AudioVoiceInstance.reset();
      limiter_.reset();
      return refuse();
    }
  }
  auto* source = AudioSource.Get();
  // An inactive or disabled component takes the plain start below, including its draw, even when a
  // fade-in was asked for.
  if (fadeInTime > 0 && isActiveAndEnabled()) {
    StartFade(AudioSourceExtension::Play(AudioSource, fadeInTime));
    started_ = true;
    return true;
  }
  // 0 to 99 against Probability: 100 always sounds, 0 only for the draw 0.
  const int draw = platform::Random::Range(0, 100);
  // The comparison lets the equal draw through: with a Probability of 30 the draws 0 to 30 sound
  // and 31 to 99 are refused.
  if (evt && draw > evt->Probability) {
    // A voice that will never sound must not hold its slot and counts until it is stopped.
    if (AudioVoiceInstance) {
      if (auto limiter = limiter_.lock()) limiter->RemoveVoice(AudioVoiceInstance.get());
      AudioVoiceInstance.reset();
    }
    return refuse();
  }
  if (source) source->Play();
  started_ = true;
  return true;
}

void VoiceEventInstance::UpdatePlayingStatus() {
  if (IsPendingDestroy() || PlayingStatus == ::Sonivo::PlayingStatus::Stopping) return;
  auto* source = AudioSource.Get();
  if (!source) {
    OnAudioEndOrStop();
    return;
  }
  const int now = source->timeSamples();
  // A clip shorter than a frame is back at 0 before the first look: a started voice that neither
  // plays nor pauses has ended, wherever it stands.
  const bool ended = !source->isPlaying() && (now < TimeSamples || (started_ && !source->isPaused()));
  if (ended) {
    SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Voice, AudioAction::End,
                                    AudioTriggerSource::Code, source->clip() ? source->clip()->name() : std::string(),
                                    &gameObject(), "");
    // Both values are settled before the end is handled, so another look at the same silent source
    // does not report a second end.
    started_ = false;
    TimeSamples = now;
    OnAudioEndOrStop();
    return;
  }
  TimeSamples = now;
}

void VoiceEventInstance::OnDisable() {
  OnAudioEndOrStop();
  StopAllCoroutines();
}

// Last point at which the callback can run and the limiter slot can be freed, for an instance
// destroyed while its voice was still going.
void VoiceEventInstance::OnDestroy() {
  StopAllCoroutines();
  AudioEndCallback told = std::move(OnAudioEnd);
  OnAudioEnd = nullptr;
  if (!told.IsEmpty()) RunEndCallback(told, Emitter.Get());
  // A voice that was displaced has already left the limiter's list; RemoveVoice then finds no
  // match and changes nothing.
  if (AudioVoiceInstance) {
    if (auto limiter = limiter_.lock()) limiter->RemoveVoice(AudioVoiceInstance.get());
    AudioVoiceInstance.reset();
  }
  auto evt = VoiceEvent.lock();
  if (evt)
    for (const auto& m : evt->Mappings)
      if (m) m->Dispose(this, Emitter.Get());
  // The filters and the source go after the mappings are disposed, so those still get an instance
  // with its components.
  if (auto* f = LowPassFilter.Get()) platform::Engine::Destroy(f);
  if (auto* f = HighPassFilter.Get()) platform::Engine::Destroy(f);
  if (auto* s = AudioSource.Get()) platform::Engine::Destroy(s);
  // An expired event has no list left to leave, so the manager is told directly.
  if (evt) {
    evt->RemoveInstance(this);
  } else {
    EmitterManager::RemoveVoiceInstance(this);
  }
}

}  // namespace Sonivo
