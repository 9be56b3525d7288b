// Stored volumes written to the mixer in decibels, the sound/music/voice switches, the mixer
// ramps of the global emitter, music fade and the ducking table.
#include <cmath>

#include "audio/components/mixer_controller.h"
#include "foundation/player_prefs.h"

#include "../audio_test_support.h"

namespace {

using audio_test::AudioTest;
using Core::PlayerPrefs;

// Each test starts with a new mixer on top of the base set-up. Results are read back in two ways:
// Value gives what a parameter holds now, ramps included, while LastWrite gives the last recorded
// write and is empty for a parameter nobody wrote.
class MixerTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    mixer_ = MakeMixer();
  }
  float Value(const char* parameter) {
    // NaN equals nothing, so a parameter that GetFloat does not fill in fails the comparison in
    // the test instead of passing as a plausible zero.
    float v = NAN;
    mixer_->GetFloat(parameter, v);
    return v;
  }
  // Runs simulated time in frames of 0.02 s. Rounding matters because the quotient is a float: 0.1
  // s must give 5 frames even if the division lands just below 5, where a plain cast would give 4.
  void Seconds(float s) { platform::Engine::StepFrames(static_cast<int>(std::lround(s / 0.02f)), 0.02f); }
  std::shared_ptr<platform::AudioMixer> mixer_;
};

// The stored scale is 0 to 100 and the result is 20 x log10(v / 100): 50 gives 20 x log10(0.5) =
// -6.0206, and 0.01 gives 20 x log10(0.0001) = -80. That is also the floor, which zero, negative
// and NaN inputs get instead of minus infinity or NaN.
TEST_F(MixerTest, LinearToDecibel) {
  const std::pair<float, float> cases[] = {{100, 0},    {50, -6.0206f}, {10, -20},  {1, -40},
                                           {0.01f, -80}, {0, -80},       {NAN, -80}, {-5, -80}};
  for (const auto& [in, db] : cases) EXPECT_NEAR(AudioManager::LinearToDecibel(in), db, 1e-4) << in;
}

TEST_F(MixerTest, VolumesAreClampedStoredAndWrittenOnlyWhileTheirSwitchIsOn) {
  // 150 is cut to 100 before it is stored, so the mixer gets 0 dB and no gain above it.
  AudioManager::SetSoundVolume(150);
  EXPECT_EQ(PlayerPrefs::GetFloat("SOUND_VOLUME", -1), 100);
  EXPECT_EQ(mixer_->LastWrite("SoundVolume"), 0.0f);
  AudioManager::SetMusicVolume(0);
  EXPECT_EQ(mixer_->LastWrite("MusicVolume"), -80.0f);
  // NaN passes through ordinary less-than and greater-than clamping, so it needs its own handling;
  // it is stored as 0.
  AudioManager::SetVoiceVolume(NAN);
  EXPECT_EQ(PlayerPrefs::GetFloat("VOICE_VOLUME", -1), 0);

  // The switch is written straight into the preferences, not through SetMusicEnabled, so no stop
  // or volume write comes with it. Clearing the writes afterwards makes the empty check speak for
  // SetMusicVolume alone.
  PlayerPrefs::SetInt("AUDIO_MUSIC", 0);
  mixer_->ClearWrites();
  AudioManager::SetMusicVolume(50);
  EXPECT_EQ(PlayerPrefs::GetFloat("MUSIC_VOLUME", -1), 50);
  EXPECT_TRUE(mixer_->writes().empty());
  AudioManager::AudioMixer.reset();
  AudioManager::SetSoundVolume(20);  // no mixer: only stored
  EXPECT_EQ(AudioManager::SoundVolume(), 20);
}

// Sound is the master of voice: switching it off also mutes and disables voice, and switching it
// on writes the stored voice volume again.
TEST_F(MixerTest, SoundOffTurnsVoiceOffStopsLiveSoundsAndRecords) {
  MakeGlobalEmitter();
  auto* hero = platform::SceneObject::Create("Hero");
  Register("Boom")->Play(hero, 0, {});
  auto* source = hero->GetComponent<platform::AudioSource>();
  AudioManager::SetSoundEnabled(false);
  EXPECT_EQ(mixer_->LastWrite("VoiceVolume"), -80.0f);
  EXPECT_FALSE(AudioManager::VoiceEnabled());
  EXPECT_TRUE(log_.Contains("AudioNotification: Voice_Deactivate\tName: Voice Off"));
  EXPECT_TRUE(log_.Contains("AudioNotification: SFX_Deactivate\tName: Sound Off"));
  // Five frames, 0.1 s, are half of the fade, so the source must still play. The next eight bring
  // the total to 0.26 s, past its end.
  Seconds(0.1f);
  EXPECT_TRUE(source->isPlaying());  // fading out over 0.2 s
  Seconds(0.16f);
  EXPECT_FALSE(source->isPlaying());

  // Voice is off here, so 10 is only stored. The -20 dB seen below therefore comes from switching
  // sound on, which reads the stored value: 20 x log10(0.1).
  AudioManager::SetVoiceVolume(10);
  AudioManager::SetSoundEnabled(true);
  EXPECT_EQ(mixer_->LastWrite("VoiceVolume"), -20.0f);
  log_.Clear();
  AudioManager::SetSoundEnabled(true);  // unchanged: nothing
  EXPECT_TRUE(log_.Entries().empty());
}

TEST_F(MixerTest, MusicOffStopsAndMusicOnReplaysTheCurrentOrTheLast) {
  std::vector<std::string> played;
  int stops = 0;
  AudioManager::MusicTransport.play = [&](const std::shared_ptr<Sonivo::AudioEvent>& e, float) {
    played.push_back(e->name());
    return e->name();
  };
  AudioManager::MusicTransport.stop = [&](float fade) {
    // This check runs inside each stop of the test, so both switch-offs must ask for the 0.2 s
    // fade.
    EXPECT_FLOAT_EQ(fade, 0.2f);
    ++stops;
  };
  AudioManager::MusicTransport.active = [] { return true; };
  Register("Music_Login", Sonivo::Tools::AudioObjectType::Music);
  Register("Music_Battle", Sonivo::Tools::AudioObjectType::Music);
  AudioManager::PlayMusic("Music_Login", 0, nullptr, AudioManager::Trigger::Code);
  AudioManager::SetMusicEnabled(false);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(log_.Contains("Music_Stop\tName: Music_Login\tTrigger: Code\tGameObject: Global Audio Emitter\tMessage: 0.2s fade out"));
  // Stopping clears the current music but not the last played one, and that is what the next
  // switch-on falls back to.
  EXPECT_EQ(AudioManager::CurrentPlayingMusic(), "");
  AudioManager::SetMusicEnabled(true);  // no current music: the last one
  // An assertion that ends the test, because the next line indexes the vector and would read past
  // its end if the replay did not happen.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1], "Music_Login");

  AudioManager::SetMusicEnabled(false);
  AudioManager::PlayMusic("Music_Battle", 0, nullptr, AudioManager::Trigger::Code);  // only recorded
  EXPECT_EQ(played.size(), 2u);
  AudioManager::SetMusicEnabled(true);
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[2], "Music_Battle");
}

// A timed ramp takes a start, an end and a duration, and there is one ramp per parameter name: a
// second call for the same name drops the first.
TEST_F(MixerTest, TimedRampsEndExactlyAndANewOneReplacesTheOld) {
  MakeGlobalEmitter();
  Sonivo::GlobalAudioEmitter::SetAudioMixerVolume("AmbienceVolume", 0, -60, 3);
  Seconds(1);
  // 60 dB in 3 s is 20 dB per second, so -20 after one second. One 0.02 s frame moves 0.4 dB, and
  // the tolerance of 0.5 leaves room for a frame either way.
  EXPECT_NEAR(Value("AmbienceVolume"), -20, 0.5);
  // Both ramps would end 3 s after the start of the test, the old one at -60 and the new one at
  // -3. If the old one were still alive, the two would fight over the final value.
  Sonivo::GlobalAudioEmitter::SetAudioMixerVolume("AmbienceVolume", -63, -3, 2);
  Seconds(2.2f);
  EXPECT_EQ(Value("AmbienceVolume"), -3.0f);  // exactly, and the old ramp is gone
  EXPECT_FALSE(Sonivo::GlobalAudioEmitter::HasRamp("AmbienceVolume"));
  // More time after the end shows that nothing moves the parameter any more.
  Seconds(2);
  EXPECT_EQ(Value("AmbienceVolume"), -3.0f);
}

TEST_F(MixerTest, RateRampStopsInItsBandAndCannotRunAway) {
  MakeGlobalEmitter();
  AudioManager::SetAudioMixerParameter("MusicVolume", -20, 2);
  EXPECT_TRUE(log_.Contains("AudioMixer_SetValue\tName: MusicVolume\tTrigger: Code\tGameObject: Global Audio Emitter\tMessage: Set to -20"));
  Seconds(2.5f);
  // This kind of ramp may end anywhere inside a small band round its target, hence a tolerance
  // where the timed ramp is compared exactly.
  EXPECT_NEAR(Value("MusicVolume"), -20, 0.1);
  // The value alone cannot tell an ended ramp from one that keeps writing the same number each
  // frame, so the number of writes is compared.
  const auto writes = mixer_->writes().size();
  Seconds(1);
  EXPECT_EQ(mixer_->writes().size(), writes);  // ended

  // A fixed step of 0.05 s steps over the band: the ramp lands on the target and ends.
  platform::Time::SetFixedDeltaTime(0.05f);
  mixer_->SetFloat("MusicCutoff", 0);
  AudioManager::SetAudioMixerParameter("MusicCutoff", 1000, 1);
  // 40 frames of 0.05 s are 2 s. A ramp that jumped across the band without noticing would by then
  // be past 1000.
  platform::Engine::StepFrames(40, 0.05f);
  EXPECT_EQ(Value("MusicCutoff"), 1000.0f);
  AudioManager::SetAudioMixerParameter("NotExposed", 1, 1);  // ignored
  EXPECT_FALSE(log_.Contains("NotExposed"));
}

// The duck is relative to the stored volume: 50 is -6.0206 dB and the duck takes 6 dB more, which
// gives -12.0206. The cutoff changes at once, before a frame has run, while the volume ramps.
TEST_F(MixerTest, MenuDuckAndRestore) {
  MakeGlobalEmitter();
  AudioManager::SetMusicVolume(50);  // base -6.02 dB
  AudioManager::CheckMixerControl("UI_Menu_Shop_Open");
  EXPECT_EQ(Value("MusicCutoff"), 6000.0f);
  EXPECT_TRUE(AudioManager::bDuck);
  Seconds(6.1f);
  EXPECT_NEAR(Value("MusicVolume"), -12.0206f, 1e-3);
  // The duck is one flag and not one per menu, so closing Main ends the duck that opening Shop
  // began.
  AudioManager::CheckMixerControl("UI_Menu_Main_Close");
  EXPECT_EQ(Value("MusicCutoff"), 22000.0f);
  EXPECT_FALSE(AudioManager::bDuck);
  Seconds(6.1f);
  EXPECT_NEAR(Value("MusicVolume"), -6.0206f, 1e-4);
  AudioManager::CheckMixerControl("ui_menu_shop_open");  // names are exact
  EXPECT_FALSE(AudioManager::bDuck);
}

// Each ducked volume falls 60 dB from its own base. DragonSkillVolume rests at 3 dB and so goes to
// -57, where the others go from 0 to -60. The second Down call must not lower them again.
TEST_F(MixerTest, BattleAndAmbienceDuckOnceAndRecover) {
  MakeGlobalEmitter();
  AudioManager::CheckMixerControl("Battle_Volume_Down");
  AudioManager::CheckMixerControl("Battle_Volume_Down");
  EXPECT_EQ(Value("BattleCutoff"), 11000.0f);
  Seconds(3.1f);
  EXPECT_EQ(Value("BattleVolume"), -60.0f);
  EXPECT_EQ(Value("CommanderSkillVolume"), -60.0f);
  EXPECT_EQ(Value("DragonSkillVolume"), -57.0f);
  AudioManager::CheckMixerControl("Battle_Volume_Resume");
  Seconds(3.1f);
  EXPECT_EQ(Value("DragonSkillVolume"), 3.0f);
  EXPECT_EQ(Value("BattleCutoff"), 22000.0f);
  // Cleared after the ramps have ended, so a write found below can only come from the second
  // Resume.
  mixer_->ClearWrites();
  AudioManager::CheckMixerControl("Battle_Volume_Resume");  // not ducked: nothing
  EXPECT_TRUE(mixer_->writes().empty());

  AudioManager::CheckMixerControl("UI_Christmas_Open");
  Seconds(3.1f);
  // The ambience volumes rest at -3 dB, and 60 dB less is -63.
  EXPECT_EQ(Value("AmbienceVolume"), -63.0f);
  EXPECT_EQ(Value("Ambience3DVolume"), -63.0f);
  AudioManager::CheckMixerControl("UI_Christmas_Close");
  Seconds(3.1f);
  EXPECT_EQ(Value("AmbienceVolume"), -3.0f);
}

// Ramps are driven by the global emitter, which this test does not create. The flags and cutoffs
// are written directly and so still change, but the ducked volumes are never written.
TEST_F(MixerTest, WithoutEmitterFlagsAndCutoffsAreSetButNothingRamps) {
  AudioManager::CheckMixerControl("UI_Menu_Book_Open");
  AudioManager::DuckBattle();
  EXPECT_TRUE(AudioManager::bDuck && AudioManager::bDuckBattle);
  EXPECT_EQ(Value("MusicCutoff"), 6000.0f);
  EXPECT_EQ(Value("BattleCutoff"), 11000.0f);
  EXPECT_FALSE(mixer_->LastWrite("MusicVolume"));
  EXPECT_FALSE(mixer_->LastWrite("BattleVolume"));
  AudioManager::FadeMusic(true, 2, 10, 1);  // the music fade writes its target at once
  EXPECT_EQ(mixer_->LastWrite("MusicVolume"), -10.0f);
}

// The second argument ends up as the resonance, the third as the decibels taken off the base (0 -
// 10 = -10). A repeated call in the same direction changes nothing, so fadecount stays at 1 after
// two fades out and at 0 after two fades in.
TEST_F(MixerTest, FadeMusicToggles) {
  MakeGlobalEmitter();
  AudioManager::FadeMusic(true, 2, 10, 1);
  AudioManager::FadeMusic(true, 2, 10, 1);  // ignored
  EXPECT_EQ(AudioManager::fadecount, 1);
  EXPECT_EQ(Value("MusicCutoff"), 2000.0f);
  EXPECT_EQ(Value("MusicResonance"), 2.0f);
  Seconds(1.1f);
  EXPECT_EQ(Value("MusicVolume"), -10.0f);
  AudioManager::FadeMusic(false, 1, 10, 1);
  Seconds(1.1f);
  EXPECT_EQ(Value("MusicVolume"), 0.0f);
  EXPECT_EQ(Value("MusicCutoff"), 22000.0f);
  AudioManager::FadeMusic(false, 1, 10, 1);
  EXPECT_EQ(AudioManager::fadecount, 0);
}

TEST_F(MixerTest, MixerControllerDucksItsSubMixerWhileEnabled) {
  MakeGlobalEmitter();
  // The controller builds its targets from subMixerName: "Fx" gives the parameters FxCutoff and
  // FxVolume and the snapshot FxResonance. They must exist in the mixer before the component is
  // enabled.
  mixer_->ExposeParameter("FxCutoff", 22000);
  mixer_->ExposeParameter("FxVolume", 0);
  mixer_->AddSnapshot("FxResonance");
  auto* obj = platform::SceneObject::Create("Duck");
  // The object is inactive while the component is added and filled in, so the duck starts at
  // SetActive(true) with these values and not with the defaults.
  obj->SetActive(false);
  auto* duck = obj->AddComponent<Sonivo::MixerController>();
  duck->subMixerName = "Fx";
  duck->cutoffFreq = 500;
  duck->resonance = 0.5f;
  obj->SetActive(true);
  EXPECT_EQ(Value("FxCutoff"), 500.0f);
  Seconds(1.1f);
  EXPECT_EQ(Value("FxVolume"), -10.0f);
  duck->SetEnabled(false);
  EXPECT_EQ(Value("FxCutoff"), 22000.0f);
  Seconds(1.1f);
  EXPECT_EQ(Value("FxVolume"), 0.0f);
  // Enabling and disabling each make one transition to the snapshot, both with the resonance of
  // 0.5, so exactly two are counted.
  int transitions = 0;
  for (const auto& w : mixer_->writes())
    if (w.snapshot && w.target == "FxResonance" && w.value == 0.5f) ++transitions;
  EXPECT_EQ(transitions, 2);
}

// Muting writes -80 dB without touching the stored volumes, so unmuting can restore them: a music
// volume of 10 comes back as -20 dB. A channel whose switch is off is skipped.
TEST_F(MixerTest, MuteUnmuteAfterStartUpAndGroupLookup) {
  AudioManager::MuteAudio();
  EXPECT_TRUE(mixer_->writes().empty());  // not started
  AudioInitSettings::Initialized = true;
  AudioManager::SetMusicVolume(10);
  PlayerPrefs::SetInt("AUDIO_VOICE", 0);
  AudioManager::MuteAudio();
  EXPECT_EQ(Value("SoundVolume"), -80.0f);
  EXPECT_EQ(Value("VoiceVolume"), 0.0f);  // voice off: untouched
  AudioManager::UnmuteAudio();
  EXPECT_EQ(Value("MusicVolume"), -20.0f);
  // A group is looked up by the path Master/mixer/sub-mixer. Without a sub-mixer the parent group
  // is the answer, and an unknown name gives null instead of falling back to the parent.
  EXPECT_EQ(AudioManager::GetAudioMixer("SFX", "UI")->path(), "Master/SFX/UI");
  EXPECT_EQ(AudioManager::GetAudioMixer("SFX", std::nullopt)->path(), "Master/SFX");
  EXPECT_EQ(AudioManager::GetAudioMixer("SFX", "Missing"), nullptr);
}

// The answers are kept between plays: a group made later, or another mixer, must still be seen.
TEST_F(MixerTest, GroupLookupSeesGroupsMadeAfterItAndAReplacedMixer) {
  // This miss must not be remembered for good: the same question is asked again after the group
  // has been added.
  EXPECT_EQ(AudioManager::GetAudioMixer("SFX", "Late"), nullptr);
  EXPECT_EQ(AudioManager::GetAudioMixer("SFX", std::nullopt)->path(), "Master/SFX");
  mixer_->AddGroup("Master/SFX/Late");
  ASSERT_NE(AudioManager::GetAudioMixer("SFX", "Late"), nullptr);
  EXPECT_EQ(AudioManager::GetAudioMixer("SFX", "Late")->path(), "Master/SFX/Late");
  EXPECT_EQ(AudioManager::GetAudioMixer("SFX", "")->path(), "Master/SFX");  // "" is no sub-mixer
  auto other = platform::AudioMixer::Create("Other");
  // Adding the deep path also makes the Master/Voice group above it, which is looked up below.
  other->AddGroup("Master/Voice/Deep");
  AudioManager::AudioMixer = other;
  // SFX was found before in the first mixer. A kept answer that ignored the change of mixer would
  // return a group of the old one here.
  EXPECT_EQ(AudioManager::GetAudioMixer("SFX", std::nullopt), nullptr);
  EXPECT_EQ(AudioManager::GetAudioMixer("Voice", std::nullopt)->path(), "Master/Voice");
  EXPECT_EQ(AudioManager::GetAudioMixer("Voice", std::nullopt)->audioMixer(), other);
}

}  // namespace
