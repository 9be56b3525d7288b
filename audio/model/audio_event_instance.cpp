/*
 * Controls one playing instance through weak handles to its source, emitter and filters. Each
 * transport operation either starts a fade routine from AudioSourceExtension or, when CanFade
 * refuses, acts on the source at once. Stop leads on to OnAudioEndOrStop, directly or as the
 * fade's end callback, and that function sets Idle and gives up the component.
 */
#include "audio/model/audio_event_instance.h"

#include "audio/model/audio_source_extension.h"
#include "platform/engine/engine.h"

namespace Sonivo {

void AudioEventInstance::SetOutputBus(std::shared_ptr<platform::AudioMixerGroup> group) {
  if (auto* s = AudioSource.Get()) s->SetOutputAudioMixerGroup(std::move(group));
}
void AudioEventInstance::SetVolume(float volume) {
  if (auto* s = AudioSource.Get()) s->SetVolume(volume);
}
void AudioEventInstance::SetPitch(float pitch) {
  if (auto* s = AudioSource.Get()) s->SetPitch(pitch);
}
void AudioEventInstance::SetPan(float pan) {
  if (auto* s = AudioSource.Get()) s->SetPanStereo(pan);
}

// A NaN fade time fails the last test as well, so it takes the immediate path.
bool AudioEventInstance::CanFade(float fadeTime) const {
  const platform::SceneObject* emitter = Emitter.Get();
  return !IsDestroyed() && isActiveAndEnabled() && emitter && emitter->activeInHierarchy() && fadeTime > 0;
}

void AudioEventInstance::StartFade(platform::Routine fade) {
  // fade_ is 0 until the first fade starts and is not reset when one finishes, so the id passed
  // here may belong to a fade that is already over.
  if (fade_ != 0) StopCoroutine(fade_);
  fade_ = StartCoroutine(std::move(fade));
}

void AudioEventInstance::Stop(float fadeOutTime) {
  TimeSamples = -1;
  // Qualified from the global scope because the member PlayingStatus hides the enum of the same
  // name.
  PlayingStatus = ::Sonivo::PlayingStatus::Stopping;
  auto* source = AudioSource.Get();
  if (!source) return;
  if (CanFade(fadeOutTime)) {
    // The callback is bound through a handle, so a pending fade does not keep this instance alive.
    platform::Handle<AudioEventInstance> self(this);
    StartFade(AudioSourceExtension::Stop(AudioSource, fadeOutTime,
                                         Core::CallBack<>::Bind(self, &AudioEventInstance::OnAudioEndOrStop)));
    return;
  }
  // A fade still running would go on writing the volume after the source has stopped.
  if (fade_ != 0) StopCoroutine(fade_);
  source->Stop();
  OnAudioEndOrStop();
}

void AudioEventInstance::Mute(float fadeOutTime) {
  auto* source = AudioSource.Get();
  if (!source) return;
  if (CanFade(fadeOutTime)) {
    // The routine sets the mute flag only once the volume has faded down, then puts the old volume
    // back for a later UnMute.
    StartFade(AudioSourceExtension::Mute(AudioSource, fadeOutTime));
  } else {
    source->SetMute(true);
  }
}

void AudioEventInstance::UnMute(float fadeInTime) {
  auto* source = AudioSource.Get();
  if (!source) return;
  if (CanFade(fadeInTime)) {
    StartFade(AudioSourceExtension::UnMute(AudioSource, fadeInTime));
  } else {
    source->SetMute(false);
  }
}

void AudioEventInstance::Pause(float fadeOutTime) {
  auto* source = AudioSource.Get();
  if (!source) return;
  if (CanFade(fadeOutTime)) {
    StartFade(AudioSourceExtension::Pause(AudioSource, fadeOutTime));
  } else {
    source->Pause();
  }
}

void AudioEventInstance::Resume(float fadeInTime) {
  auto* source = AudioSource.Get();
  if (!source) return;
  if (CanFade(fadeInTime)) {
    StartFade(AudioSourceExtension::Resume(AudioSource, fadeInTime));
  } else {
    source->UnPause();
  }
}

void AudioEventInstance::SetLowPassCutoff(float cutoff) {
  if (auto* f = LowPassFilter.Get()) f->SetCutoffFrequency(cutoff);
}
void AudioEventInstance::SetHighPassCutoff(float cutoff) {
  if (auto* f = HighPassFilter.Get()) f->SetCutoffFrequency(cutoff);
}

void AudioEventInstance::OnAudioEndOrStop() {
  if (IsDestroyed()) return;
  PlayingStatus = ::Sonivo::PlayingStatus::Idle;
  platform::SceneObject& obj = gameObject();
  if (obj.IsDestroyed()) return;
  const std::string& n = obj.name();
  static constexpr std::string_view kFollower = "(AudioSource)";
  // The size test must come first: for a shorter name the unsigned subtraction would wrap to a
  // huge position. "Gun(AudioSource)" counts as a follower object, "Gun" does not, and its
  // component is destroyed.
  if (n.size() < kFollower.size() || n.compare(n.size() - kFollower.size(), kFollower.size(), kFollower) != 0) {
    platform::Engine::Destroy(this);
    return;
  }
  for (platform::Component* c : obj.components()) {
    // AudioInstanceFollower is not a Component, so this is a cross-cast that needs the runtime
    // type. The loop returns right after the call, so the component list is not read again if the
    // follower changes it.
    if (auto* follower = dynamic_cast<AudioInstanceFollower*>(c)) {
      follower->AudioEnd(this);
      return;
    }
  }
}

}  // namespace Sonivo
