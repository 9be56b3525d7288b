// Engine audio sources: a component that plays one clip (and one-shot voices beside it) with
// volume, pitch, stereo pan, mute, pause, loop, an output mixer group, 3D settings, and a play
// position that advances with the frames; and the loading of a clip's audio data. The headless
// engine keeps state only; what it plays can be rendered to a file (audio_render.h).
//
// Position: counted in whole samples of the clip. Each frame a playing, unpaused source moves by
// unscaled frame time x frequency x |pitch| samples; the fraction left over is carried to the next
// frame, so a long run never drifts from the exact sample count (engine audio does not follow the
// time scale). At the clip's end a looping source wraps around; any other stops with position 0.
// Stop rewinds to 0, Pause keeps the position, Play on a playing or paused source restarts it,
// and Play on a stopped source starts at the position last set (SetTime / SetTimeSamples).
// A source without a clip, or with a clip of no length, never plays. One-shots play to their end
// as separate voices, each on its own position; Stop ends them too.
//
// Every Play, PlayOneShot, Stop, Pause, UnPause, mute change and natural end is written to the
// action log (audio_action_log.h) with the frame, the time, the position and the volume.
//
// Ownership: the engine owns the component (through its scene object); the source shares its
// clip and its output group. Thread-safety: main thread only, except the clip-data registry (one
// mutex). Failure: nothing here fails; out-of-range values (NaN included) are clamped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/assets/assets.h"
#include "platform/engine/component.h"
#include "platform/media/audio_action_log.h"

namespace platform {

class AudioMixerGroup;

enum class AudioRolloffMode { Logarithmic = 0, Linear = 1, Custom = 2 };

class AudioSource : public Component {
 public:
  // Provided, so that the engine's value-initialisation sets each member as declared instead of
  // clearing the whole object first (a sound makes one per play).
  AudioSource() noexcept {}

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // Replacing the clip stops the source and rewinds it.
  void SetClip(std::shared_ptr<AudioClip> clip);

  float volume() const { return volume_; }
  void SetVolume(float v) { volume_ = Clamp(v, 0, 1, 0); }
  float pitch() const { return pitch_; }
  void SetPitch(float p) { pitch_ = Clamp(p, -3, 3, 1); }
  float panStereo() const { return pan_; }
  void SetPanStereo(float p) { pan_ = Clamp(p, -1, 1, 0); }
  bool mute() const { return mute_; }
  void SetMute(bool mute);
  bool loop() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }
  // State only: the headless engine starts sources by Play calls.
  bool playOnAwake = true;
  const std::shared_ptr<AudioMixerGroup>& outputAudioMixerGroup() const { return output_; }
  void SetOutputAudioMixerGroup(std::shared_ptr<AudioMixerGroup> group) { output_ = std::move(group); }

  // 3D settings: kept for the middleware, not applied to the level.
  float dopplerLevel = 1;
  AudioRolloffMode rolloffMode = AudioRolloffMode::Logarithmic;
  float minDistance = 1;
  float maxDistance = 500;
  float spatialBlend = 0;
  float spread = 0;
  std::vector<std::pair<float, float>> customRolloffCurve;  // (distance, level) keys

  // Playing and not paused (a one-shot still sounding counts).
  bool isPlaying() const { return (playing_ && !paused_) || !oneShots_.empty(); }
  bool isPaused() const { return paused_; }
  // Plays from the position last set, or from the start when already playing or paused, when
  // there is a clip with a length.
  void Play();
  void Stop();     // stops, ends the one-shots and rewinds
  void Pause();    // keeps the position; nothing when not playing
  void UnPause();  // resumes a paused source
  // Plays `clip` once beside the main clip at volume x volumeScale.
  void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1);

  // The play position in seconds and in whole samples of the clip.
  float time() const;
  void SetTime(float seconds);  // clamped to 0..clip length
  int timeSamples() const { return static_cast<int>(position_); }
  void SetTimeSamples(int samples);  // clamped to 0..clip samples

  int playCount() const { return playCount_; }

  struct OneShot {
    std::shared_ptr<AudioClip> clip;
    float volumeScale;
    std::int64_t position;
    double carry;
  };
  const std::vector<OneShot>& oneShots() const { return oneShots_; }

  std::string TypeName() const override { return "AudioSource"; }

 protected:
  void Update() override;

 private:
  // Setters are inline: a sound sets several on each play. NaN takes `nanValue`.
  static float Clamp(float v, float lo, float hi, float nanValue) { return std::isnan(v) ? nanValue : std::clamp(v, lo, hi); }
  void Log(const char* action, const AudioClip* clip, std::int64_t position) const {
    if (AudioActionLog::Recording()) Record(action, clip, position);
  }
  void Record(const char* action, const AudioClip* clip, std::int64_t position) const;

  // main thread only
  std::shared_ptr<AudioClip> clip_;
  std::shared_ptr<AudioMixerGroup> output_;
  float volume_ = 1.0f;
  float pitch_ = 1.0f;
  float pan_ = 0.0f;
  bool mute_ = false;
  bool loop_ = false;
  bool playing_ = false;
  bool paused_ = false;
  std::int64_t position_ = 0;  // whole samples
  double carry_ = 0;           // the fraction of a sample not yet counted
  int playCount_ = 0;
  std::vector<OneShot> oneShots_;
};

// The level a listener would hear from `source`: 0 when it is not playing, is paused or muted;
// otherwise its volume times the gain of its output group and of every group above it.
float EffectiveGain(const AudioSource& source);

// The engine's load of a clip's audio data (decoded on first request).
enum class AudioDataLoadState { Unloaded = 0, Loading = 1, Loaded = 2, Failed = 3 };

class AudioClipData {
 public:
  AudioClipData() = delete;

  // Loads the clip's data: Loaded when the clip has samples, Failed for a clip without data or
  // a destroyed one. Answers whether it is loaded. A null clip answers false.
  static bool LoadAudioData(const std::shared_ptr<AudioClip>& clip);
  // Releases the state (the samples stay with the clip); false for a null clip.
  static bool UnloadAudioData(const std::shared_ptr<AudioClip>& clip);
  static AudioDataLoadState loadState(const std::shared_ptr<AudioClip>& clip);
  static int loadRequestCount();
  // Forgets every state and the counter (tests).
  static void Reset();
};

}  // namespace platform
