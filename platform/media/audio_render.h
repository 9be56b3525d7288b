// An engine setting for listening: while it is on, what the engine plays is mixed into a stereo
// 16-bit WAV file at one sample rate. Each playing source is mixed at its effective gain
// (audio_source.h) with its stereo pan, read from its clip at its position and pitch with
// nearest-sample resampling; the frames' unscaled times lay the sources side by side. This is a
// small offline mixer for a person to hear the result, not a model of any engine's processing:
// tests decide on state (positions, the action log, EffectiveGain), never on this output.
//
// Ownership: the render buffer is the setting's own until Stop writes it. Thread-safety: main
// thread only. Failure: Stop answers false with the cause in `error` when the file cannot be
// written; the buffer is capped (kMaxSeconds), past which the render stops growing.
#pragma once

#include <string>

namespace platform {

class AudioSource;

class AudioRender {
 public:
  static constexpr double kMaxSeconds = 600;
  AudioRender() = delete;

  static void Start(std::string path, int sampleRate = 48000);
  static bool IsRendering();
  // Writes the file and ends the render; false when not rendering or the write fails.
  static bool Stop(std::string& error);

  // Called by each source in its per-frame step, before it advances by `dt`.
  static void MixFrame(const AudioSource& source, double dt);
};

}  // namespace platform
