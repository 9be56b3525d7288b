// The three kinds of event instance the frame driver updates: sound clips, voices and music
// tracks. Their play logic (start, end detection, limiter, tracks) is built on these classes in
// their own files; here they carry what the registry needs: the name they are listed under.
//
// Ownership and threads: as AudioEventInstance (engine components, main thread only).
#pragma once

#include <string>

#include "audio/model/audio_event_instance.h"

namespace Sonivo {

class SoundClipInstance : public AudioEventInstance {
 public:
  // The leaf clip's asset name at creation.
  const std::string& SoundClipName() const { return soundClipName; }
  std::string TypeName() const override { return "SoundClipInstance"; }

 protected:
  std::string soundClipName;
};

class VoiceEventInstance : public AudioEventInstance {
 public:
  // The voice event's clip name.
  const std::string& ClipName() const { return clipName; }
  std::string TypeName() const override { return "VoiceEventInstance"; }

 protected:
  std::string clipName;
};

class MusicTrackInstance : public AudioEventInstance {
 public:
  const std::string& TrackName() const { return trackName; }
  std::string TypeName() const override { return "MusicTrackInstance"; }

 protected:
  std::string trackName;
};

}  // namespace Sonivo
