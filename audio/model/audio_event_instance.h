// AudioEventInstance: one playing event on one emitter object (an engine component on it), with
// the base control every kind shares: stop, mute, pause and their fades, and the end of an
// instance. AudioControllerInstance: the base of per-object parameter and switch state.
//
// An instance runs at most one fade: a new fade ends the one running (two fades writing one
// source every tick would fight). The end (OnAudioEndOrStop) sets Idle and destroys the
// component at the end of the frame, or, on a follower object (name ending "(AudioSource)"),
// hands it to its AudioInstanceFollower.
//
// Ownership: the engine owns the component; the instance holds handles (weak) to its source, its
// emitter and its filters, and its end callback is bound weakly. Thread-safety: main thread only.
// Failure: missing pieces are skipped (see each operation); nothing throws.
#pragma once

#include "audio/model/audio_config.h"
#include "audio/model/audio_enums.h"
#include "platform/engine/component.h"
#include "platform/engine/routine.h"
#include "platform/media/audio_filter.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/audio_source.h"

namespace Sonivo {

class AudioEventInstance;

// Implemented by the follower component of "(AudioSource)" objects (3D emitters).
class AudioInstanceFollower {
 public:
  virtual ~AudioInstanceFollower() = default;
  virtual void AudioEnd(AudioEventInstance* instance) = 0;
};

class AudioEventInstance : public platform::Component {
 public:
  platform::Handle<platform::AudioSource> AudioSource;
  platform::Handle<platform::SceneObject> Emitter;
  AudioEndCallback OnAudioEnd;
  int TimeSamples = -1;
  ::Sonivo::PlayingStatus PlayingStatus = ::Sonivo::PlayingStatus::Idle;
  platform::Handle<platform::AudioLowPassFilter> LowPassFilter;
  platform::Handle<platform::AudioHighPassFilter> HighPassFilter;

  virtual void UpdatePlayingStatus() {}
  virtual void SetOutputBus(std::shared_ptr<platform::AudioMixerGroup> group);
  virtual void SetVolume(float volume);
  virtual void SetPitch(float pitch);
  virtual void SetPan(float pan);

  void Stop(float fadeOutTime);
  void Mute(float fadeOutTime);
  void UnMute(float fadeInTime);
  void Pause(float fadeOutTime);
  void Resume(float fadeInTime);
  void SetLowPassCutoff(float cutoff);
  void SetHighPassCutoff(float cutoff);
  void OnAudioEndOrStop();

  std::string TypeName() const override { return "AudioEventInstance"; }

 protected:
  AudioEventInstance() = default;
  // Active and enabled, with a live emitter active in the scene, and a fade above 0.
  bool CanFade(float fadeTime) const;
  // Starts `fade` on this instance, ending the fade that ran before.
  void StartFade(platform::Routine fade);

 private:
  platform::RoutineId fade_ = 0;
};

class AudioControllerInstance : public platform::Component {
 protected:
  AudioControllerInstance() = default;
};

}  // namespace Sonivo
