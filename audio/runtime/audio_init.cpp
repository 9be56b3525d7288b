// The middleware's start-up: AudioInit and AudioInitSettings::Initialize and its steps.
#include "audio/runtime/audio_init.h"

#include "audio/model/start_up_lists.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_path_settings.h"
#include "audio/runtime/global_audio_emitter.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/assets/camera.h"
#include "platform/engine/engine.h"
#include "platform/media/audio_listener.h"
#include "resources/manager/resource_manager.h"

namespace Sonivo {

void AudioInit::Awake() {
  // A settings object set on the component replaces the process-wide active one; without one, the
  // component adopts whatever Instance() answers, so the member is filled before the call below.
  // The leading :: is needed because the member hides the class of the same name.
  if (AudioInitSettings) {
    ::AudioInitSettings::SetInstance(AudioInitSettings);
  } else {
    AudioInitSettings = ::AudioInitSettings::Instance();
  }
  // With InitOnAwake off, the settings are active but nothing has started, and Initialize has to
  // be called separately.
  if (InitOnAwake) AudioInitSettings->Initialize(LoadAudioData);
}

}  // namespace Sonivo

namespace {

// The main camera: the first live camera whose object is tagged "MainCamera".
platform::Camera* MainCamera() {
  for (auto* camera : platform::Engine::FindObjectsOfType<platform::Camera>())
    if (camera->isActiveAndEnabled() && camera->gameObject().tag() == "MainCamera") return camera;
  return nullptr;
}

}  // namespace

void AudioInitSettings::Initialize(bool loadAudioData) {
  // The flag is set before the steps run, so a nested or later call returns here. The DisableAudio
  // path leaves it false, so another call checks that setting again.
  if (Initialized) return;
  AudioManager::DisableAudio = DisableAudio;
  if (DisableAudio) return;
  Initialized = true;
  Sonivo::Tools::SvEngineHelper::DebugLogLevel = DebugLogLevel;
  Sonivo::AudioPathSettings::SetInstance(PathSettings);
  // Must precede LoadVolumeSettings: the volume setters skip the mixer write while this pointer is
  // null.
  AudioManager::AudioMixer = AudioMixer;
  CreateGlobalAudioEmitter();
  LoadVolumeSettings();
  AudioManager::SetMusicSwitch(false);
  if (loadAudioData) LoadAudioData();
}

void AudioInitSettings::CreateGlobalAudioEmitter() {
  platform::SceneObject* obj = platform::SceneObject::Create("Global Audio Emitter");
  obj->AddComponent<Sonivo::GlobalAudioEmitter>();
  // One ear: the camera's listener goes at once, the global object hears instead.
  if (platform::Camera* camera = MainCamera())
    if (auto* listener = camera->gameObject().GetComponent<platform::AudioListener>())
      platform::Engine::DestroyImmediate(listener);
  obj->AddComponent<platform::AudioListener>();
  if (UseMicrophone) Sonivo::GlobalAudioEmitter::AddMicrophone();
  if (UseMidi) Sonivo::GlobalAudioEmitter::AddMidi();
}

void AudioInitSettings::LoadVolumeSettings() {
  // Each stored value through its own setter, so the mixer gets the stored levels.
  AudioManager::SetSoundEnabled(AudioManager::SoundEnabled());
  AudioManager::SetMusicEnabled(AudioManager::MusicEnabled());
  AudioManager::SetVoiceEnabled(AudioManager::VoiceEnabled());
  AudioManager::SetSoundVolume(AudioManager::SoundVolume());
  AudioManager::SetMusicVolume(AudioManager::MusicVolume());
  AudioManager::SetVoiceVolume(AudioManager::VoiceVolume());
  // Unlike the switches and volumes, the language lives only in a static, not in the preferences.
  // One chosen before start-up is kept; otherwise English is set.
  const std::string language = AudioManager::VoiceLanguage();
  AudioManager::SetVoiceLanguage(language.empty() ? std::string("English") : language);
  AudioManager::RecoverAmbience();
  AudioManager::RecoverBattle();
}

void AudioInitSettings::LoadAudioData() {
  // Bundle mode reads the bank catalogue; otherwise the start-up lists load, and without such an
  // object nothing is loaded.
  if (Core::ResourceManager::IsUseAssetBundle) {
    AudioManager::InitSoundBankConfig();
  } else if (audioInitLoadData) {
    audioInitLoadData->LoadAudioData();
  }
}
