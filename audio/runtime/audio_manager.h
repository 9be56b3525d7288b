// The audio middleware's start-up flag and the player's stored audio switches and volumes: the
// part of AudioManager and AudioInitSettings that the launcher's login buttons use.
//
// Stored preferences (PlayerPrefs): "AUDIO_SOUND", "AUDIO_MUSIC", "AUDIO_VOICE" (int, 1 = on,
// default 1; writing stores 1 or 0) and "SOUND_VOLUME", "MUSIC_VOLUME", "VOICE_VOLUME" (float
// 0..100, default 100; a volume is clamped before it is stored). Setting a switch to its current
// value does nothing; switching sound sets voice to the same value first.
//
// Thread-safety: main thread only, like the preference store it writes.
#pragma once

class AudioInitSettings {
 public:
  AudioInitSettings() = delete;
  // False until the middleware's start-up ran; the launcher applies volumes to the facade only
  // once it is true.
  static inline bool Initialized = false;
};

class AudioManager {
 public:
  AudioManager() = delete;

  static bool SoundEnabled();
  static void SetSoundEnabled(bool on);
  static bool MusicEnabled();
  static void SetMusicEnabled(bool on);
  static bool VoiceEnabled();
  static void SetVoiceEnabled(bool on);

  static float SoundVolume();
  static void SetSoundVolume(float value);
  static float MusicVolume();
  static void SetMusicVolume(float value);
  static float VoiceVolume();
  static void SetVoiceVolume(float value);
};
