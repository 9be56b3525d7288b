#include "audio/runtime/audio_manager.h"

#include <algorithm>
#include <cmath>

#include "foundation/player_prefs.h"

namespace {

using Core::PlayerPrefs;

bool GetSwitch(const char* key) { return PlayerPrefs::GetInt(key, 1) == 1; }

// Answers whether the stored value changed.
bool SetSwitch(const char* key, bool on) {
  if (GetSwitch(key) == on) return false;
  PlayerPrefs::SetInt(key, on ? 1 : 0);
  return true;
}

void SetVolume(const char* key, float value) {
  // NaN would pass a clamp unchanged and poison every later read.
  PlayerPrefs::SetFloat(key, std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 100.0f));
}

}  // namespace

bool AudioManager::SoundEnabled() { return GetSwitch("AUDIO_SOUND"); }
void AudioManager::SetSoundEnabled(bool on) {
  if (SoundEnabled() == on) return;
  SetVoiceEnabled(on);
  SetSwitch("AUDIO_SOUND", on);
}
bool AudioManager::MusicEnabled() { return GetSwitch("AUDIO_MUSIC"); }
void AudioManager::SetMusicEnabled(bool on) { SetSwitch("AUDIO_MUSIC", on); }
bool AudioManager::VoiceEnabled() { return GetSwitch("AUDIO_VOICE"); }
void AudioManager::SetVoiceEnabled(bool on) { SetSwitch("AUDIO_VOICE", on); }

float AudioManager::SoundVolume() { return PlayerPrefs::GetFloat("SOUND_VOLUME", 100.0f); }
void AudioManager::SetSoundVolume(float value) { SetVolume("SOUND_VOLUME", value); }
float AudioManager::MusicVolume() { return PlayerPrefs::GetFloat("MUSIC_VOLUME", 100.0f); }
void AudioManager::SetMusicVolume(float value) { SetVolume("MUSIC_VOLUME", value); }
float AudioManager::VoiceVolume() { return PlayerPrefs::GetFloat("VOICE_VOLUME", 100.0f); }
void AudioManager::SetVoiceVolume(float value) { SetVolume("VOICE_VOLUME", value); }
