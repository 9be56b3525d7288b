// Engine audio as far as the launcher's player uses it: an audio source component that plays one
// clip, with volume, loop, a playing state and a play position that advances with the frames,
// and the loading of a clip's audio data. The headless engine keeps state only: nothing sounds.
//
// The position advances in the per-frame step by the unscaled frame time (engine audio does not
// follow the time scale). At the clip's end a looping source wraps around; any other stops.
// A source without a clip, or with a clip of no length, never plays.
//
// Ownership: the engine owns the component (through its scene object); the source shares its
// clip. Thread-safety: main thread only, except the clip-data registry (one mutex).
// Failure: nothing here fails; out-of-range values are clamped as the engine does.
#pragma once

#include <memory>

#include "platform/assets/assets.h"
#include "platform/engine/component.h"

namespace platform {

class AudioSource : public Component {
 public:
  AudioSource() = default;

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // Replacing the clip stops the source and rewinds it.
  void SetClip(std::shared_ptr<AudioClip> clip);

  float volume() const { return volume_; }
  void SetVolume(float v);  // clamped to 0..1
  bool loop() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }

  bool isPlaying() const { return playing_; }
  // Plays from the start (also when already playing), when there is a clip with a length.
  void Play();
  void Stop();  // stops and rewinds

  // The play position in seconds and in samples of the clip.
  float time() const { return position_; }
  void SetTime(float seconds);  // clamped to 0..clip length
  int timeSamples() const;

  int playCount() const { return playCount_; }

  std::string TypeName() const override { return "AudioSource"; }

 protected:
  void Update() override;

 private:
  // main thread only
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1.0f;
  bool loop_ = false;
  bool playing_ = false;
  float position_ = 0;
  int playCount_ = 0;
};

// The engine's load of a clip's audio data (decoded on first request).
enum class AudioDataLoadState { Unloaded = 0, Loading = 1, Loaded = 2, Failed = 3 };

class AudioClipData {
 public:
  AudioClipData() = delete;

  // Loads the clip's data: Loaded when the clip has samples, Failed for a clip without data or
  // a destroyed one. Answers whether it is loaded. A null clip answers false.
  static bool LoadAudioData(const std::shared_ptr<AudioClip>& clip);
  static AudioDataLoadState loadState(const std::shared_ptr<AudioClip>& clip);
  static int loadRequestCount();
  // Forgets every state and the counter (tests).
  static void Reset();
};

}  // namespace platform
