/*
 * Keeps the sound, music and voice switches and volumes in PlayerPrefs and carries their changes
 * to the running audio. A switch setter returns at once when the stored value already matches;
 * otherwise it stores the new one, records the change and stops, restarts or silences what it
 * governs. A volume setter clamps and stores, and writes the mixer only while its switch is on.
 * The active AudioInitSettings also live here, in one shared slot that is filled on first use or
 * replaced by SetInstance.
 */
#include "audio/runtime/audio_manager.h"

#include <algorithm>
#include <cmath>

#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/emitter_manager.h"
#include "foundation/player_prefs.h"

namespace {

using Core::PlayerPrefs;
using Sonivo::Tools::AudioAction;
using Sonivo::Tools::AudioObjectType;
using Sonivo::Tools::AudioTriggerSource;
using Sonivo::Tools::Severity;
using Sonivo::Tools::SvEngineHelper;

// Read on every play or voice: a key made once, which reads the store without its lock while
// nothing in it changed (and calls a replacement store with the name, as any read).
bool StoredSwitch(const PlayerPrefs::Key& key) { return PlayerPrefs::GetInt(key, 1) == 1; }
void StoreSwitch(const char* key, bool on) { PlayerPrefs::SetInt(key, on ? 1 : 0); }

// NaN would pass a clamp unchanged and poison every later read.
float ClampVolume(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 100.0f); }

void WriteMixer(const char* parameter, float db) {
  if (AudioManager::AudioMixer) AudioManager::AudioMixer->SetFloat(parameter, db);
}

void Record(AudioObjectType type, bool on, const char* what) {
  SvEngineHelper::DebugToProfiler(Severity::Notification, type, on ? AudioAction::Activate : AudioAction::Deactivate,
                                  AudioTriggerSource::Code, std::string(what) + (on ? " On" : " Off"), nullptr, "");
}

// The value is stored even with the switch off, but the mixer is then left alone. For example, 150
// is clamped to 100 and written as 0 dB, and 50 becomes about -6 dB. With voice off, 60 is only
// stored, and SetVoiceEnabled(true) later writes it as about -4.4 dB.
void SetVolume(const char* key, const char* parameter, bool switchOn, float value) {
  const float v = ClampVolume(value);
  if (switchOn) WriteMixer(parameter, AudioManager::LinearToDecibel(v));
  PlayerPrefs::SetFloat(key, v);
}

}  // namespace

void AudioManager::SetSoundEnabled(bool on) {
  if (SoundEnabled() == on) return;
  // Voice follows sound in both directions, so turning sound on also turns on a voice switch that
  // was off. The check above limits this to real changes of the sound switch.
  SetVoiceEnabled(on);
  if (!on) {
    // A copy: a stop may end an instance and change the list.
    const auto live = Sonivo::EmitterManager::GetSoundInstancesList();
    // Each handle is resolved only when its turn comes, because an earlier Stop may have ended
    // that instance; those without a source or clip are skipped.
    for (const auto& h : live)
      if (auto* i = h.Get(); i && i->AudioSource.Get() && !platform::IsNull(i->AudioSource.Get()->clip())) i->Stop(0.2f);
  }
  StoreSwitch("AUDIO_SOUND", on);
  Record(AudioObjectType::SFX, on, "Sound");
}

bool AudioManager::MusicEnabled() {
  static const PlayerPrefs::Key key("AUDIO_MUSIC");
  return StoredSwitch(key);
}
void AudioManager::SetMusicEnabled(bool on) {
  if (MusicEnabled() == on) return;
  // Stored before the branch, so MusicEnabled() already gives the new answer while StopMusic or
  // PlayMusic runs.
  StoreSwitch("AUDIO_MUSIC", on);
  Record(AudioObjectType::Music, on, "Music");
  if (!on) {
    StopMusic(0.2f, nullptr, Trigger::Code);
  } else {
    // Resumes the current music if a name is still held, else the last one played.
    PlayMusic(_currentPlayingMusic.empty() ? _lastPlayedMusic : _currentPlayingMusic, 0, nullptr, Trigger::Code);
  }
}

bool AudioManager::VoiceEnabled() {
  static const PlayerPrefs::Key key("AUDIO_VOICE");
  return StoredSwitch(key);
}
void AudioManager::SetVoiceEnabled(bool on) {
  if (VoiceEnabled() == on) return;
  // Voices are not stopped here, only turned down to the -80 dB floor. The stored volume is
  // untouched, so switching on restores it.
  WriteMixer("VoiceVolume", on ? LinearToDecibel(VoiceVolume()) : -80.0f);
  StoreSwitch("AUDIO_VOICE", on);
  Record(AudioObjectType::Voice, on, "Voice");
}

float AudioManager::SoundVolume() { return PlayerPrefs::GetFloat("SOUND_VOLUME", 100.0f); }
void AudioManager::SetSoundVolume(float value) { SetVolume("SOUND_VOLUME", "SoundVolume", SoundEnabled(), value); }
float AudioManager::MusicVolume() { return PlayerPrefs::GetFloat("MUSIC_VOLUME", 100.0f); }
void AudioManager::SetMusicVolume(float value) { SetVolume("MUSIC_VOLUME", "MusicVolume", MusicEnabled(), value); }
float AudioManager::VoiceVolume() { return PlayerPrefs::GetFloat("VOICE_VOLUME", 100.0f); }
void AudioManager::SetVoiceVolume(float value) { SetVolume("VOICE_VOLUME", "VoiceVolume", VoiceEnabled(), value); }

namespace {
std::shared_ptr<AudioInitSettings>& InitSettingsSlot() {
  // Created on first call, so it does not depend on the initialisation order of other statics.
  static auto* slot = new std::shared_ptr<AudioInitSettings>();  // never destroyed
  return *slot;
}
}  // namespace

std::shared_ptr<AudioInitSettings> AudioInitSettings::Instance() {
  auto& slot = InitSettingsSlot();
  if (!slot)
    slot = SvEngineHelper::GetOrCreateAsset<AudioInitSettings>("Assets/Resources/Audio/Configs/AudioInitSettings.asset");
  return slot;
}

void AudioInitSettings::SetInstance(std::shared_ptr<AudioInitSettings> settings) {
  // Passing null empties the slot, and the next Instance() then gets or creates the asset again.
  // Holders of the previous settings keep their own share.
  InitSettingsSlot() = std::move(settings);
}
