// The facade's stop-all, voice length, stinger, instrument and fade rules, and the start-up.
#include <cmath>

#include "audio/containers/sound_clip.h"
#include "audio/containers/voice_event.h"
#include "audio/model/start_up_lists.h"
#include "audio/runtime/audio_init.h"
#include "audio/runtime/audio_path_settings.h"
#include "platform/assets/camera.h"
#include "platform/media/audio_listener.h"

#include "../audio_test_support.h"

namespace audio_test {
namespace {

using Trigger = AudioManager::Trigger;

// Plays hand-built clips through the AudioManager calls, with a global emitter standing ready for
// calls that name no object. Events are made in code, initialised and registered by name, so no
// bank or asset file takes part. What happened is read from the components on the scene objects,
// the returned names and the captured log.
class FacadeTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    global_ = MakeGlobalEmitter();
  }
  // The rate is 1000 frames a second on one channel, so the frame count is the length in
  // milliseconds: 2500 frames last 2.5 seconds.
  static std::shared_ptr<platform::AudioClip> Clip(const std::string& name, int frames) {
    return std::make_shared<platform::AudioClip>(name, 1000, 1, frames, std::vector<std::int16_t>(frames, 1));
  }
  // The clip loops, so an instance goes on playing until a test stops it and cannot end by itself
  // during the stepped frames. The event is returned so that a test can change it after
  // registration.
  std::shared_ptr<Sonivo::SoundClip> Sound(const std::string& name) {
    auto leaf = std::make_shared<Sonivo::SoundClip>();
    leaf->SetName(name);
    leaf->Clip = Clip(name, 1000);
    leaf->Loop = true;
    leaf->Init();
    Sonivo::SvAssetLoader::RegisterEvent(leaf);
    return leaf;
  }
  std::shared_ptr<Sonivo::VoiceEvent> Voice(const std::string& name, int frames) {
    auto v = std::make_shared<Sonivo::VoiceEvent>();
    v->SetName(name);
    // The clip's name differs from the event's, so a test can tell which one a call reports:
    // PlayVoice returns "greeting_clip", while the log says "greeting".
    v->Clip = Clip(name + "_clip", frames);
    v->Init();
    Sonivo::SvAssetLoader::RegisterEvent(v);
    return v;
  }
  platform::SceneObject* global_ = nullptr;
};

TEST_F(FacadeTest, StopAllOnAnObjectAndItsChildrenOrByName) {
  Sound("hum");
  platform::SceneObject* tank = platform::SceneObject::Create("tank");
  platform::SceneObject* turret = platform::SceneObject::Create("turret");
  turret->SetParent(tank, false);
  platform::SceneObject* far = platform::SceneObject::Create("far");
  for (auto* o : {tank, turret, far}) ASSERT_EQ(AudioManager::PlaySound("hum", o, 0, nullptr, Trigger::Code), "hum");
  // Reaches the object and its child turret but not the unrelated object. The NaN fade counts as
  // 0, so the instances are gone after one frame.
  AudioManager::StopAll(tank, NAN);
  platform::Engine::StepFrames(1);
  EXPECT_EQ(tank->GetComponent<Sonivo::SoundClipInstance>(), nullptr);
  EXPECT_EQ(turret->GetComponent<Sonivo::SoundClipInstance>(), nullptr);
  EXPECT_NE(far->GetComponent<Sonivo::SoundClipInstance>(), nullptr);
  EXPECT_TRUE(log_.Contains("SFX_Stop\tName: Stop All\tTrigger: Code\tGameObject: tank"));
  // The cast picks the object overload, since a bare nullptr could also convert to a string. A
  // null object means the global emitter, which has nothing playing here.
  AudioManager::StopAll(static_cast<platform::SceneObject*>(nullptr), 0);
  EXPECT_TRUE(log_.Contains("SFX_Stop\tName: Stop All\tTrigger: Code\tGameObject: Global Audio Emitter\tMessage: No "
                            "playing instance found"));
  // By name: every instance of the event, wherever it plays.
  AudioManager::StopAll(std::string("hum"), 0);
  // A name with no playing instance is passed over without a log record.
  AudioManager::StopAll(std::string("nothing"), 0);
  platform::Engine::StepFrames(1);
  EXPECT_EQ(far->GetComponent<Sonivo::SoundClipInstance>(), nullptr);
  EXPECT_TRUE(log_.Contains("SFX_Stop\tName: hum\tTrigger: Code\tGameObject: Global Audio Emitter\tMessage: Stop All"));
  EXPECT_FALSE(log_.Contains("Name: nothing"));
}

TEST_F(FacadeTest, RefusedSoundWritesNoPlayRecordAndNaNFadesAreZero) {
  auto leaf = Sound("shot");
  // With probability 0 the event refuses to play: the call returns an empty name and logs no play.
  // At 100 the same call goes through.
  leaf->Probability = 0;
  EXPECT_EQ(AudioManager::PlaySound("shot", nullptr, NAN, nullptr, Trigger::Code), "");
  EXPECT_FALSE(log_.Contains("SFX_Play"));
  leaf->Probability = 100;
  EXPECT_EQ(AudioManager::PlaySound("shot", nullptr, NAN, nullptr, Trigger::Code), "shot");
  // No object was given, so the source appears on the global emitter.
  EXPECT_TRUE(global_->GetComponent<platform::AudioSource>()->isPlaying());
  AudioManager::StopSound("shot", nullptr, NAN, Trigger::Code);
  platform::Engine::StepFrames(1);
  // Stopping removes the source component itself, which shows once a frame has passed.
  EXPECT_EQ(global_->GetComponent<platform::AudioSource>(), nullptr);
}

TEST_F(FacadeTest, VoiceLength) {
  // An empty name asks for the voice playing now. With none the length is 0, as it is for a name
  // that was never registered, but the log messages differ.
  EXPECT_EQ(AudioManager::GetVoiceLength("", Trigger::Code), 0);
  EXPECT_TRUE(log_.Contains("Voice_GetValue\tName: N/A\tTrigger: Code\tGameObject: Global Audio Emitter\tMessage: No "
                            "voice playing2"));
  EXPECT_EQ(AudioManager::GetVoiceLength("absent", Trigger::Code), 0);
  EXPECT_TRUE(log_.Contains("Message: Voice not loaded"));
  Voice("greeting", 2500);
  ASSERT_EQ(AudioManager::PlayVoice("greeting", nullptr, 0, nullptr, Trigger::Code), "greeting_clip");
  EXPECT_FLOAT_EQ(AudioManager::GetVoiceLength("", Trigger::Code), 2.5f);
  EXPECT_TRUE(log_.Contains("Voice_GetValue\tName: greeting\tTrigger: Code\tGameObject: Global Audio Emitter\tMessage: 2.5"));
}

TEST_F(FacadeTest, StingerAndInstrumentsGoThroughTheirSeams) {
  std::vector<std::string> calls;
  // The three handlers write to the local list by reference, so they must not be called once the
  // test has returned.
  AudioManager::MusicTransport.stinger = [&](const std::shared_ptr<Sonivo::AudioEvent>& e) { calls.push_back("stinger " + e->name()); };
  // to_string takes the channel as an integer, so 3 is written as the digit "3" and not as a
  // character code.
  AudioManager::Instruments.activate = [&](const std::string& n, std::uint8_t ch) { calls.push_back(n + " on " + std::to_string(ch)); };
  AudioManager::Instruments.deactivate = [&](const std::string& n) { calls.push_back(n + " off"); };
  Register("fanfare", Sonivo::Tools::AudioObjectType::Music);  // not a stinger: ignored
  AudioManager::PlayStinger("fanfare");
  AudioManager::PlayStinger("");
  AudioManager::ActivateInstrument("piano", 3);
  AudioManager::ActivateInstrument("", 3);
  AudioManager::DeactivateInstrument("piano");
  // The exact list also proves the silence of the other calls: the music event, the empty stinger
  // name and the empty instrument name reach no handler.
  EXPECT_EQ(calls, (std::vector<std::string>{"piano on 3", "piano off"}));
}

// Unlike the fixture above, it makes no global emitter, so one found in a test was created by the
// start-up.
class StartUpTest : public AudioTest {};

TEST_F(StartUpTest, ComponentMakesItsSettingsActive) {
  auto settings = std::make_shared<AudioInitSettings>();
  settings->AudioMixer = MakeMixer();
  // Cleared, so that the comparison below holds only if the start-up assigns the mixer from the
  // settings.
  AudioManager::AudioMixer.reset();
  platform::SceneObject* obj = platform::SceneObject::Create("Audio");
  // On an active object the creation step would run inside AddComponent, before the settings could
  // be assigned. Keeping it inactive delays that step until SetActive(true).
  obj->SetActive(false);
  auto* init = obj->AddComponent<Sonivo::AudioInit>();
  init->AudioInitSettings = settings;
  init->LoadAudioData = false;
  obj->SetActive(true);  // the creation step runs now
  EXPECT_EQ(AudioInitSettings::Instance(), settings);
  EXPECT_TRUE(AudioInitSettings::Initialized);
  EXPECT_EQ(AudioManager::AudioMixer, settings->AudioMixer);
  // A second component changes nothing.
  platform::SceneObject::Create("Audio2")->AddComponent<Sonivo::AudioInit>();
  EXPECT_EQ(AudioInitSettings::Instance(), settings);
  // No level was set on these settings, so this is the one the start-up applies by default.
  EXPECT_EQ(Sonivo::Tools::SvEngineHelper::DebugLogLevel, Sonivo::Tools::Severity::Error);
}

TEST_F(StartUpTest, InitializeSetsUpTheMiddleware) {
  platform::SceneObject* cam = platform::SceneObject::Create("Main Camera");
  cam->SetTag("MainCamera");
  cam->AddComponent<platform::Camera>();
  // The listener starts on the camera. The start-up must leave it on the global emitter only,
  // which the two listener checks below confirm.
  cam->AddComponent<platform::AudioListener>();
  // Switched on beforehand to show that the start-up clears it, which the music played further
  // down depends on.
  AudioManager::SetMusicSwitch(true);
  auto settings = std::make_shared<AudioInitSettings>();
  settings->AudioMixer = MakeMixer();
  AudioManager::AudioMixer.reset();
  // Differs from the Error level seen in the test above, so the check shows that the value came
  // from these settings.
  settings->DebugLogLevel = Sonivo::Tools::Severity::Warning;
  settings->PathSettings = std::make_shared<Sonivo::AudioPathSettings>();
  // Asks for the instrument rack, whose presence is checked below.
  settings->UseMidi = true;
  settings->Initialize(true);

  EXPECT_TRUE(AudioInitSettings::Initialized);
  EXPECT_EQ(Sonivo::Tools::SvEngineHelper::DebugLogLevel, Sonivo::Tools::Severity::Warning);
  EXPECT_EQ(Sonivo::AudioPathSettings::Instance(), settings->PathSettings);
  EXPECT_EQ(AudioManager::AudioMixer, settings->AudioMixer);
  platform::SceneObject* global = Sonivo::GlobalAudioEmitter::GlobalObject.Get();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->name(), "Global Audio Emitter");
  EXPECT_NE(global->GetComponent<platform::AudioListener>(), nullptr);
  EXPECT_EQ(cam->GetComponent<platform::AudioListener>(), nullptr);
  EXPECT_NE(Sonivo::GlobalAudioEmitter::InstrumentRack.Get(), nullptr);
  // The stored volumes reached the mixer, then the buses started rising on the emitter.
  float db = -1;
  ASSERT_TRUE(settings->AudioMixer->GetFloat("SoundVolume", db));
  EXPECT_EQ(db, 0);
  EXPECT_TRUE(Sonivo::GlobalAudioEmitter::HasRamp("AmbienceVolume"));
  EXPECT_EQ(AudioManager::VoiceLanguage(), "English");
  Register("theme", Sonivo::Tools::AudioObjectType::Music);
  AudioManager::PlayMusic("theme", 0, nullptr, Trigger::Code);
  EXPECT_EQ(AudioManager::CurrentPlayingMusic(), "theme");  // the music switch is off again

  // Once per process: other settings change nothing.
  auto other = std::make_shared<AudioInitSettings>();
  // Had these settings been applied, DisableAudio would now be true, as the next test shows for a
  // first start-up.
  other->DisableAudio = true;
  other->Initialize(true);
  EXPECT_FALSE(AudioManager::DisableAudio);
  EXPECT_EQ(AudioManager::AudioMixer, settings->AudioMixer);
}

TEST_F(StartUpTest, DisabledAudioLeavesStartUpOpen) {
  auto off = std::make_shared<AudioInitSettings>();
  off->DisableAudio = true;
  // Sets the disabled flag but leaves Initialized false and creates no emitter, so a later
  // start-up can still run in full.
  off->Initialize(true);
  EXPECT_FALSE(AudioInitSettings::Initialized);
  EXPECT_TRUE(AudioManager::DisableAudio);
  EXPECT_EQ(Sonivo::GlobalAudioEmitter::GlobalObject.Get(), nullptr);
  EXPECT_EQ(AudioManager::PlaySound("x", nullptr, 0, nullptr, Trigger::Code), "");
  // The object is active, so the creation step runs within AddComponent. No settings were
  // assigned, yet the start-up completes, clears the disabled flag and creates the global emitter.
  auto* init = platform::SceneObject::Create("Audio")->AddComponent<Sonivo::AudioInit>();
  (void)init;
  EXPECT_TRUE(AudioInitSettings::Initialized);
  EXPECT_FALSE(AudioManager::DisableAudio);
  EXPECT_NE(Sonivo::GlobalAudioEmitter::GlobalObject.Get(), nullptr);
}

}  // namespace
}  // namespace audio_test
