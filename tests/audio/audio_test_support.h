// Shared fixture of the audio middleware tests: a fresh engine, preferences and middleware state
// per test, captured engine log, a global emitter, a mixer with the buses the middleware writes,
// and a small event kind that plays one looping clip instance per request.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/model/event_instance_kinds.h"
#include "audio/model/sv_engine_helper.h"
#include "audio/runtime/audio_manager.h"
#include "audio/runtime/emitter_manager.h"
#include "audio/runtime/global_audio_emitter.h"
#include "audio/runtime/sv_asset_loader.h"
#include "platform/app/prefs.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/engine/engine.h"
#include "platform/media/audio_action_log.h"

namespace audio_test {

// A playing clip on its own source; counts its per-frame updates.
class TestClipInstance : public Sonivo::SoundClipInstance {
 public:
  explicit TestClipInstance(std::string clip = "clip") { soundClipName = std::move(clip); }
  void UpdatePlayingStatus() override { ++updates; }
  int updates = 0;

 protected:
  // A clip instance destroys its own source with it; the source these tests attach is theirs.
  void OnDestroy() override {
    AudioSource = {};
    SoundClipInstance::OnDestroy();
  }
};

// An event that plays one TestClipInstance (with a 1 s looping clip at 1000 Hz) per request and
// records every call.
class TestEvent : public Sonivo::AudioEvent {
 public:
  explicit TestEvent(std::string name, Sonivo::Tools::AudioObjectType type = Sonivo::Tools::AudioObjectType::SFX)
      : type_(type) {
    SetName(std::move(name));
  }
  std::vector<std::string> calls;
  int inits = 0;

  void CleanUp() override {}
  bool IsValid() const override { return true; }
  void Init() override { ++inits; }
  void Dispose() override { calls.push_back("Dispose"); }
  std::string Play(platform::SceneObject* obj, float fade, Sonivo::AudioEndCallback) override {
    calls.push_back("Play " + (obj ? obj->name() : std::string("null")) + " " + std::to_string(fade));
    if (!obj) return {};
    auto* instance = obj->AddComponent<TestClipInstance>(name());
    auto* source = obj->AddComponent<platform::AudioSource>();
    source->SetClip(std::make_shared<platform::AudioClip>(name(), 1000, 1, 1000, std::vector<std::int16_t>(1000, 1)));
    source->SetLoop(true);
    source->Play();
    instance->AudioSource = platform::Handle<platform::AudioSource>(source);
    instance->Emitter = platform::Handle<platform::SceneObject>(obj);
    instance->PlayingStatus = Sonivo::PlayingStatus::Playing;
    Sonivo::EmitterManager::AddSoundInstance(instance);
    return name();
  }
  void Stop(platform::SceneObject* obj, float fade) override { Record("Stop", obj, fade); }
  void StopAll(float fade) override { calls.push_back("StopAll " + std::to_string(fade)); }
  void Mute(platform::SceneObject* obj, float fade) override { Record("Mute", obj, fade); }
  void UnMute(platform::SceneObject* obj, float fade) override { Record("UnMute", obj, fade); }
  void Pause(platform::SceneObject* obj, float fade) override { Record("Pause", obj, fade); }
  void Resume(platform::SceneObject* obj, float fade) override { Record("Resume", obj, fade); }
  Sonivo::Tools::AudioObjectType GetEventType() const override { return type_; }
  const char* ClassName() const override { return "TestEvent"; }

 private:
  void Record(const char* what, platform::SceneObject* obj, float fade) {
    calls.push_back(std::string(what) + " " + (obj ? obj->name() : std::string("null")) + " " + std::to_string(fade));
  }
  Sonivo::Tools::AudioObjectType type_;
};

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::Prefs::DeleteAll();
    platform::AudioActionLog::Clear();
    AudioManager::ResetForTests();
    Sonivo::Tools::SvEngineHelper::DebugLogLevel = Sonivo::Tools::Severity::Notification;
  }
  void TearDown() override {
    platform::Engine::Reset();
    AudioManager::ResetForTests();
    platform::Prefs::DeleteAll();
    platform::AudioActionLog::Clear();
  }
  // The global emitter, as start-up makes it.
  platform::SceneObject* MakeGlobalEmitter() {
    auto* obj = platform::SceneObject::Create("Global Audio Emitter");
    obj->AddComponent<Sonivo::GlobalAudioEmitter>();
    return obj;
  }
  // A mixer exposing the parameters the middleware writes, all starting at 0.
  std::shared_ptr<platform::AudioMixer> MakeMixer() {
    auto mixer = platform::AudioMixer::Create("Main");
    for (const char* g : {"Master/SFX/UI", "Master/Music", "Master/Voice"}) mixer->AddGroup(g);
    for (const char* p : {"SoundVolume", "MusicVolume", "VoiceVolume", "MusicCutoff", "MusicResonance",
                          "AmbienceVolume", "Ambience3DVolume", "BattleVolume", "CommanderSkillVolume",
                          "DragonSkillVolume", "BattleCutoff"})
      mixer->ExposeParameter(p, 0);
    AudioManager::AudioMixer = mixer;
    return mixer;
  }
  static std::shared_ptr<TestEvent> Register(std::string name,
                                             Sonivo::Tools::AudioObjectType type = Sonivo::Tools::AudioObjectType::SFX) {
    auto evt = std::make_shared<TestEvent>(std::move(name), type);
    Sonivo::SvAssetLoader::RegisterEvent(evt);
    return evt;
  }
  platform::LogCapture log_;
};

}  // namespace audio_test
