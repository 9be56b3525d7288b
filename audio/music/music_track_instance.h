// MusicTrackInstance: one playing music track on the music transport's object. A marker-looped
// track that plays more than once has two sources that alternate pass by pass, so the tail of
// one pass overlaps the pick-up of the next; other tracks have one (a whole-clip loop loops on
// its source).
//
// The instance never ends by itself (UpdatePlayingStatus is empty): the transport watches it and
// ends it with Stop. Mute and pause belong to the instance, not to a source: a pass that starts
// on the other source while the instance is muted or paused starts muted or paused as well.
//
// Ownership: the engine owns the component; it owns its sources and filters (destroyed with it)
// and shares its track. Thread-safety: main thread only. Failure: absent pieces are skipped.
#pragma once

#include <memory>
#include <string>

#include "audio/model/audio_event_instance.h"

namespace Sonivo {

class MusicTrack;

class MusicTrackInstance : public AudioEventInstance {
 public:
  std::shared_ptr<Sonivo::MusicTrack> MusicTrack;

  const std::string& TrackName() const { return trackName; }
  // Sources, output group, filters and parameter mappings for `track`; registers the instance.
  void Init(std::shared_ptr<Sonivo::MusicTrack> track);
  // Starts a pass: switches to the other source when there are two (the previous one plays on),
  // at `timeSamples` (0 when at or past the clip's end), fading in over `fadeInTime`.
  void Play(float fadeInTime, int timeSamples);

  void SetOutputBus(std::shared_ptr<platform::AudioMixerGroup> group) override;
  void SetPan(float pan) override;
  void SetPitch(float pitch) override;
  // Stored for later passes; set on the current source only.
  void SetVolume(float volume) override;

  // The base operations, remembered for the next source.
  void Mute(float fadeOutTime);
  void UnMute(float fadeInTime);
  void Pause(float fadeOutTime);
  void Resume(float fadeInTime);

  float volume() const { return _volume; }
  platform::AudioSource* source1() const { return _source1.Get(); }
  platform::AudioSource* source2() const { return _source2.Get(); }
  std::string TypeName() const override { return "MusicTrackInstance"; }

 protected:
  void OnDestroy() override;
  std::string trackName;

 private:
  void InitAudioSource(platform::AudioSource* source);

  float _volume = 1;
  platform::Handle<platform::AudioSource> _source1;
  platform::Handle<platform::AudioSource> _source2;
  bool muted_ = false;
  bool paused_ = false;
  bool registered_ = false;
};

}  // namespace Sonivo
