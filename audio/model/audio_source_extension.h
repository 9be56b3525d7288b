// The six linear fades of an engine audio source. Each answers a per-frame routine that the
// caller starts on one of its components (the instance); it resumes after every fixed-step tick
// and measures the engine's scaled time, so nothing moves at time scale 0.
//
//   fade-outs (Stop, Mute, Pause): record the volume as the start, ramp it to 0 over the fade
//     time, then stop (and run onAudioEnd), mute or pause. Mute and Pause then put the recorded
//     start volume back: the source is silent by its flag, and a later UnMute or Resume brings
//     it back at its own level instead of near 0.
//   fade-ins (Play, UnMute, Resume): record the volume as the target, set 0, start the source
//     (play, clear mute, un-pause), ramp to the target and end exactly at it. A fade time of 0 or
//     less ends at once at the target.
//
// Ownership: the routines hold handles to the source; a source destroyed mid-fade ends the
// routine without its final action, as does the end of the component running it.
// Thread-safety: main thread only. Failure: none.
#pragma once

#include "foundation/callback.h"
#include "platform/engine/engine_object.h"
#include "platform/engine/routine.h"
#include "platform/media/audio_source.h"

namespace Sonivo {

class AudioSourceExtension {
 public:
  using Source = platform::Handle<platform::AudioSource>;
  AudioSourceExtension() = delete;

  static platform::Routine Play(Source source, float fadeInTime);
  static platform::Routine Stop(Source source, float fadeOutTime, Core::CallBack<> onAudioEnd);
  static platform::Routine Mute(Source source, float fadeOutTime);
  static platform::Routine UnMute(Source source, float fadeInTime);
  static platform::Routine Pause(Source source, float fadeOutTime);
  static platform::Routine Resume(Source source, float fadeInTime);
};

}  // namespace Sonivo
