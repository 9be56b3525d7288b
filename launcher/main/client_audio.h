// The client's audio: the middleware started the way a first scene's AudioInit starts it, from
// the client's settings, over the mixer the game's sounds are mixed through; and the engine's WAV
// rendering of the run, for a person to listen to what the client played. Used by the client
// runner and the end-to-end tests, so both start the same way.
//
// StartClientAudio runs after the launcher's creation step: in bundle mode the middleware reads
// its catalogue from the package, so the bundle system must be open by then.
//
// Ownership: the settings and the mixer are shared with the middleware; the "Audio Init" object
// belongs to the engine. Thread-safety: main thread only. Failure: a bad catalogue or event is the
// middleware's own log line (the client goes on without that sound); FinishClientAudio answers
// false with the cause when the render file cannot be written.
#pragma once

#include <memory>
#include <string>

#include "audio/runtime/audio_init.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/audio_render.h"

struct ClientAudio {
  bool disableAudio = false;  // the settings' DisableAudio: the middleware stays off
  std::string renderWav;      // when set, what the engine plays is mixed into this WAV file
};

// The buses of the middleware's types, each volume setting bound to its bus, and the ducking
// parameters the facade writes (free-standing: the sample has no ambience or battle buses).
inline std::shared_ptr<platform::AudioMixer> MakeClientMixer() {
  auto mixer = platform::AudioMixer::Create("Main");
  mixer->AddGroup("Master");
  mixer->ExposeParameter("SoundVolume", 0, mixer->AddGroup("Master/SFX"));
  mixer->ExposeParameter("MusicVolume", 0, mixer->AddGroup("Master/Music"));
  mixer->ExposeParameter("VoiceVolume", 0, mixer->AddGroup("Master/Voice"));
  for (const char* p : {"MusicCutoff", "MusicResonance", "AmbienceVolume", "Ambience3DVolume", "BattleVolume",
                        "CommanderSkillVolume", "DragonSkillVolume", "BattleCutoff"})
    mixer->ExposeParameter(p, 0);
  return mixer;
}

inline void StartClientAudio(const ClientAudio& audio) {
  if (!audio.renderWav.empty()) platform::AudioRender::Start(audio.renderWav);
  auto settings = std::make_shared<AudioInitSettings>();
  settings->DisableAudio = audio.disableAudio;
  settings->AudioMixer = MakeClientMixer();
  platform::SceneObject* obj = platform::SceneObject::Create("Audio Init");
  obj->SetActive(false);
  auto* init = obj->AddComponent<Sonivo::AudioInit>();
  init->AudioInitSettings = std::move(settings);
  obj->SetActive(true);
}

// True while no sound or voice instance is live (the client waits for them before it ends).
inline bool ClientAudioIdle() {
  return Sonivo::EmitterManager::GetSoundInstances().empty() && Sonivo::EmitterManager::GetVoiceInstances().empty();
}

// Ends the render, when one runs: false with `error` set when its file could not be written.
inline bool FinishClientAudio(std::string& error) {
  return !platform::AudioRender::IsRendering() || platform::AudioRender::Stop(error);
}
