// AudioManager: the static audio facade, addressed by event, switch, parameter and bank names;
// and AudioInitSettings, the middleware's start-up settings.
//
// Parts, by file:
//   audio_manager.cpp          the stored switches and volumes, and their mixer writes;
//   audio_manager_mixer.cpp    decibels, the mixer, music fade, menu/battle/ambience ducking;
//   audio_manager_catalogue.cpp the bank catalogue "Audio/SoundBankConfig";
//   audio_manager_facade.cpp   events, music bookkeeping, switches, parameters, banks.
//
// Stored preferences (read and written directly, never cached): "AUDIO_SOUND", "AUDIO_MUSIC",
// "AUDIO_VOICE" (int, 1 = on, default 1; writing stores 1 or 0) and "SOUND_VOLUME",
// "MUSIC_VOLUME", "VOICE_VOLUME" (float 0..100, default 100; clamped, NaN stored as 0).
//
// Ownership: the facade owns no audio object; the loader's registries share the assets, the
// engine owns instances and emitters. Objects are passed as raw pointers valid for the call.
// Thread-safety: main thread only. Failure: nothing throws for a bad name; every refusal is a log
// record and a neutral answer (empty text, 0, none).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/model/audio_enums.h"
#include "audio/model/audio_config.h"
#include "audio/model/sound_bank_config.h"
#include "foundation/callback.h"
#include "foundation/player_prefs.h"
#include "platform/engine/scene_object.h"
#include "platform/media/audio_mixer.h"

namespace Sonivo {
class AudioPathSettings;
class AudioInitLoadData;
}  // namespace Sonivo

class AudioInitSettings {
 public:
  static constexpr const char* kShortName = "AudioInitSettings";
  // False until the middleware's start-up ran; the launcher applies volumes to the facade only
  // once it is true.
  static inline bool Initialized = false;

  bool DisableAudio = false;
  bool UseMicrophone = false;
  bool UseMidi = false;
  bool MultiLanguages = false;
  std::shared_ptr<platform::AudioMixer> AudioMixer;
  std::shared_ptr<Sonivo::AudioPathSettings> PathSettings;
  std::shared_ptr<Sonivo::AudioInitLoadData> audioInitLoadData;
  Sonivo::Tools::Severity DebugLogLevel = Sonivo::Tools::Severity::Error;

  // The active settings; an empty one (with a warning) when none was set.
  static std::shared_ptr<AudioInitSettings> Instance();
  static void SetInstance(std::shared_ptr<AudioInitSettings> settings);

  // Starts the middleware once per process (audio_init.cpp): DisableAudio (which ends here and
  // leaves Initialized false), log level, paths, mixer, the global emitter and its listener, the
  // stored settings, the music switch off, then (with loadAudioData) the catalogue in bundle mode
  // or the start-up lists.
  void Initialize(bool loadAudioData);
  void LoadAudioData();
  void CreateGlobalAudioEmitter();
  static void LoadVolumeSettings();
};

class AudioManager {
 public:
  using Trigger = Sonivo::Tools::AudioTriggerSource;
  AudioManager() = delete;

  // --- state ---
  static inline bool DisableAudio = false;
  static inline std::shared_ptr<platform::AudioMixer> AudioMixer;
  static inline std::string LT_LangKey;
  static inline float AmbienceVolume = -3;

  // --- settings ---
  // Inline: read twice per play, through a key made once (see Core::PlayerPrefs::Key).
  static bool SoundEnabled() {
    static const Core::PlayerPrefs::Key key("AUDIO_SOUND");
    return Core::PlayerPrefs::GetInt(key, 1) == 1;
  }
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

  // --- mixer ---
  // max(-80, 20 log10(linear / 100)); NaN and 0.01 or less answer -80.
  static float LinearToDecibel(float linear);
  // The first group "Master/" + type (+ "/" + subMixer when given); null without a mixer or match.
  // Answers are kept while the mixer's groups stay as they are (see AudioMixer::groupsStamp).
  static std::shared_ptr<platform::AudioMixerGroup> GetAudioMixer(const std::string& type,
                                                                  const std::optional<std::string>& subMixer);
  static void MuteAudio();
  static void UnmuteAudio();
  static void SetAudioMixerParameter(const std::string& parameterName, float targetValue, float fadeTime);
  static void FadeMusic(bool bout, float resonance, float fadevol, float fadetime);
  static void MixerControl(const std::string& subMixerName, float volume, float cutoffFreq, float fadetime, bool back);
  static void DuckBattle();
  static void RecoverBattle();
  static void DuckAmbience();
  static void RecoverAmbience();
  static void CheckMixerControl(const std::string& eventName);
  // Ducking state, as the game reads it.
  static inline int fadecount = 0;
  static inline bool bDuck = false, bDuckBattle = false, bDuckAmbience = false;
  static inline float battlevol = 0, commandervol = 0, dragonvol = 3;

  // --- catalogue ---
  static inline std::string sbc_path = "Audio/SoundBankConfig";
  static inline std::map<std::string, std::vector<Sonivo::SoundBankConfig>> soundbankDic;
  static inline std::map<std::string, std::string> audioEventDic;
  static inline std::map<std::string, std::string> audioControllerDic;
  static void InitSoundBankConfig();
  // Reads one catalogue text (what InitSoundBankConfig hands its asset to); null: the asset is missing.
  static void ReadSoundBankConfig(const std::optional<std::string>& text);
  static std::optional<std::string> GetAudioEventPath(const std::string& evtName);
  static std::optional<std::string> GetAudioControllerPath(const std::string& evtName);
  static const std::vector<Sonivo::SoundBankConfig>* GetALLSoundBankConfig(const std::string& bankName);

  // --- events ---
  // The global object for a UI trigger or an absent or destroyed object; else the object.
  static platform::SceneObject* ValidateSoundSource(platform::SceneObject* soundSource, Trigger trigger);
  static bool IsUiTrigger(Trigger trigger);
  static std::string PlaySound(const std::string& eventName, platform::SceneObject* soundSource, float fadeInTime,
                               Sonivo::AudioEndCallback endCallback, Trigger trigger);
  static std::string PlayVoice(const std::string& eventName, platform::SceneObject* soundSource, float fadeInTime,
                               Sonivo::AudioEndCallback endCallback, Trigger trigger);
  static std::string PlayMusic(const std::string& eventName, float fadeInTime, platform::SceneObject* source,
                               Trigger trigger);
  static void PlayLastMusic(float fadeInTime);
  static void StopSound(const std::string& eventName, platform::SceneObject* soundSource, float fadeOutTime,
                        Trigger trigger);
  static void StopVoice(const std::string& eventName, platform::SceneObject* soundSource, float fadeOutTime,
                        Trigger trigger);
  static void StopMusic(float fadeOutTime, platform::SceneObject* source, Trigger trigger);
  static void MuteEvent(const std::string& eventName, platform::SceneObject* soundSource, float fadeTime, Trigger trigger);
  static void UnMuteEvent(const std::string& eventName, platform::SceneObject* soundSource, float fadeTime, Trigger trigger);
  static void PauseEvent(const std::string& eventName, platform::SceneObject* soundSource, float fadeTime, Trigger trigger);
  static void ResumeEvent(const std::string& eventName, platform::SceneObject* soundSource, float fadeTime, Trigger trigger);
  static void SetMusicSwitch(bool on) { _musicSwitch = on; }
  // Every event instance on the object and its active children (null: the global object).
  static void StopAll(platform::SceneObject* soundSource, float fadeOutTime);
  // Every instance of the named event, of any kind.
  static void StopAll(const std::string& eventName, float fadeOutTime);
  static void PlayStinger(const std::string& stingerName);
  // Seconds of the named voice event's clip (empty: the current voice); 0 when none.
  static float GetVoiceLength(const std::string& eventName, Trigger trigger);
  // The clip's length when it exists and its data is loaded; else 0.
  static float GetClipLength(const std::shared_ptr<platform::AudioClip>& clip);

  // The music transport as the facade reaches it (set by the transport when it exists): queue a
  // music container and answer its name, stop with a fade, and whether it is active and enabled.
  struct MusicTransportSeam {
    std::function<std::string(const std::shared_ptr<Sonivo::AudioEvent>&, float)> play;
    std::function<void(float)> stop;
    std::function<bool()> active;
    std::function<void(const std::shared_ptr<Sonivo::AudioEvent>&)> stinger;  // queue a MusicStinger
  };
  static inline MusicTransportSeam MusicTransport;

  // --- instruments (the sampled-instrument loader answers them; a test may put its own here) ---
  struct InstrumentSeam {
    std::function<void(const std::string&, std::uint8_t)> activate;
    std::function<void(const std::string&)> deactivate;
  };
  static inline InstrumentSeam Instruments;
  static void ActivateInstrument(const std::string& instrumentName, std::uint8_t channel);
  static void DeactivateInstrument(const std::string& instrumentName);

  // --- music bookkeeping ---
  static const std::string& CurrentPlayingMusic() { return _currentPlayingMusic; }
  static const std::string& LastPlayedMusic() { return _lastPlayedMusic; }
  static const std::string& CurrentPlayingVoice() { return _currentPlayingVoice; }
  static void UpdateLastMusic(const std::string& musicName);
  static void ResetMusic();

  // --- switches and parameters ---
  static void SetSwitchGlobal(const std::string& switchGroupName, const std::string& switchName, Trigger trigger);
  static std::string GetGlobalSwitchValue(const std::string& skey);
  static void SetSwitch(const std::string& switchGroupName, const std::string& switchName,
                        platform::SceneObject* affectedObject, Trigger trigger);
  // None for an empty group name.
  static std::optional<std::string> GetSwitch(const std::string& switchGroupName, platform::SceneObject* affectedObject,
                                              Trigger trigger);
  static void SetParameterValueGlobal(const std::string& parameterName, float value, Trigger trigger);
  static void SetParameterValue(const std::string& parameterName, float value, platform::SceneObject* affectedObject,
                                Trigger trigger);
  static float GetParameterValue(const std::string& parameterName, platform::SceneObject* affectedObject);

  // --- banks ---
  static void LoadBank(const std::string& bankName, Core::CallBack<> onLoadFinished, platform::SceneObject* source,
                       Trigger trigger);
  static void UnloadBank(const std::string& bankName, platform::SceneObject* source, Trigger trigger);
  static void UnloadBanks(const std::string& nameFilter);

  // --- language ---
  static const std::string& VoiceLanguage() { return _VoiceLanguage; }
  static void SetVoiceLanguage(const std::string& language);

  // Every static back to its start value (tests).
  static void ResetForTests();

 private:
  static inline bool _musicSwitch = false;
  static inline std::string _currentPlayingMusic, _lastPlayedMusic, _currentPlayingVoice;
  static inline std::map<std::string, std::string> globalswitches;
  static inline std::string _VoiceLanguage;
};
