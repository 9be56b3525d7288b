// The launcher's two-source player of the login music and of one effect. It drives two engine
// audio sources directly (not through audio events), so it sounds before the audio middleware
// is set up, and reads the same stored volumes as the middleware's settings: "MUSIC_VOLUME" and
// "SOUND_VOLUME", floats 0 to 100 (default 100).
//
// When created it ramps each source towards its stored volume x 0.01 (clamped to 0..1) and loads
// the audio data of each source's clip. Every fade is a routine of this component resumed after
// each fixed-step tick and measured on the engine's scaled time, so nothing moves while the time
// scale is 0. Routines started on one source are not cancelled by later ones: the last to write
// in a tick wins, and a fade that ends sets its exact final value.
//
// Ownership: the engine owns the component and the sources; the player holds handles, so a
// destroyed source is treated as absent. Every call on an absent source does nothing.
// Thread-safety: main thread only. Failure: nothing here fails.
#pragma once

#include <functional>
#include <optional>

#include "platform/media/audio_source.h"
#include "platform/engine/component.h"
#include "platform/engine/engine_object.h"

class PlayAudioSource : public platform::Component {
 public:
  PlayAudioSource() = default;
  // The sources must be known at creation (the engine's serialized fields).
  PlayAudioSource(platform::Handle<platform::AudioSource> music, platform::Handle<platform::AudioSource> sfx)
      : musicsource(std::move(music)), sfxsource(std::move(sfx)) {}

  platform::Handle<platform::AudioSource> musicsource;
  platform::Handle<platform::AudioSource> sfxsource;
  float musicfadein = 3.0f;
  float musicfadeout = 0.5f;

  // A 1 s ramp from the source's current volume to `value` (0..1).
  void SetMusicVolume(float value);
  void SetSoundVolume(float value);
  // Fades the music in from 0 to its current volume over `musicfadein`.
  void PlayMusic();
  // Fades the music out over `musicfadeout`, then stops it.
  void StopMusic();
  void PlaySound();
  // Fades the effect out over 0.1 s, then stops it.
  void StopSound();

  std::string TypeName() const override { return "PlayAudioSource"; }

 protected:
  void Awake() override;

 private:
  using Source = platform::Handle<platform::AudioSource>;
  // The one volume ramp under the three: from `from` (the current volume when empty) to `to`
  // (likewise) over `fadeTime` of game time, one step per fixed tick. `play` sets the start
  // volume and plays first; at the end the volume is set to `to`, or with `stop` the source is
  // stopped (at the last step's volume) and `onEnd` runs. A source gone ends it silently.
  static platform::Routine Fade(Source source, std::optional<float> from, std::optional<float> to, float fadeTime,
                                bool play, bool stop, std::function<void()> onEnd);
  static platform::Routine VolumeRamp(Source source, float value, float fadeTime);
  static platform::Routine FadeIn(Source source, float fadeTime);
  static platform::Routine FadeOut(Source source, float fadeTime, std::function<void()> onEnd);
};
