// Audio sources over many frames: whole-sample position carry, pitch, pause, one-shots, the
// action log and the effective gain through mixer groups.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/time.h"
#include "platform/engine/engine.h"
#include "platform/media/audio_action_log.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/audio_source.h"

namespace {

using namespace platform;

// Steps audio sources through many engine frames and checks their exact sample position, their
// state after pause, stop and end, the logged actions and the gain through mixer groups. Tests
// give source_ a clip, play it and move time on with Engine::StepFrames; at 1000 Hz a frame of
// 0.02 s is 20 samples, which gives the round positions expected below. The engine and the action
// log are shared state, so both are cleared around each test, and the source is created only after
// the reset. The fixture holds it by raw pointer and never deletes it.
class AudioPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    AudioActionLog::Clear();
    source_ = SceneObject::Create("speaker")->AddComponent<AudioSource>();
  }
  void TearDown() override {
    AudioActionLog::Clear();
    Engine::Reset();
  }
  static std::shared_ptr<AudioClip> Clip(int frequency, int frames, std::string name = "clip") {
    // The clip is mono, so the number of frames is also the number of samples in the buffer.
    return std::make_shared<AudioClip>(std::move(name), frequency, 1, frames, std::vector<std::int16_t>(frames, 1000));
  }
  AudioSource* source_ = nullptr;
};

TEST_F(AudioPlaybackTest, PositionCarriesFractionsAndNeverDrifts) {
  // Frame times that floats hold exactly: the position is the exact sample count (modulo the clip)
  // however long the run; a per-frame rounding would be off by thousands of samples.
  struct Case { int frequency; float dt; int frames; float pitch; long long expected; };
  // The expected total is in whole samples, with the fraction dropped at the very end. In the
  // third row a frame is 22050 / 32 * 0.5 = 344.53125 samples, so 9000 frames give 3100781.25, cut
  // to 3100781, which is position 688 after 31 full laps of the clip.
  const Case cases[] = {
      {44100, 1.0f / 64, 38400, 1, 38400LL * 44100 / 64},  // ten minutes, 689.0625 a frame
      {48000, 0.03125f, 20000, 1, 20000LL * 1500},
      {22050, 1.0f / 32, 9000, 0.5f, 9000LL * 22050 / 64},
      {8000, 0.015625f, 10000, -1.5f, 10000LL * 1875 / 10},  // negative pitch moves by |pitch|
  };
  const int clipFrames = 100003;  // prime: the wrap shows any drift
  for (const auto& c : cases) {
    source_->SetClip(Clip(c.frequency, clipFrames));
    source_->SetLoop(true);
    source_->SetPitch(c.pitch);
    source_->Play();
    Engine::StepFrames(c.frames, c.dt);
    EXPECT_EQ(source_->timeSamples(), c.expected % clipFrames) << c.frequency << " " << c.dt;
    source_->Stop();
  }
  // A frame time a float cannot hold (1/60) stays within one sample of its exact total.
  source_->SetClip(Clip(44100, clipFrames));
  // The last case left the pitch at -1.5, so it is set back. Looping is still on from the cases,
  // which the wrapped total below relies on.
  source_->SetPitch(1);
  source_->Play();
  Engine::StepFrames(36000, 1.0f / 60);
  // The float nearest to 1/60 is widened to double, so the total uses the frame time the engine
  // was really given rather than the ideal 1/60.
  const double exact = std::fmod(36000.0 * static_cast<double>(1.0f / 60) * 44100, clipFrames);
  EXPECT_NEAR(source_->timeSamples(), exact, 1.0);
}

TEST_F(AudioPlaybackTest, PauseKeepsPositionAndPlayRestarts) {
  source_->SetClip(Clip(1000, 1000));
  source_->Play();
  Engine::StepFrames(10, 0.02f);
  source_->Pause();
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_TRUE(source_->isPaused());
  // Paused frames add nothing: the position stays at the 200 samples of the first ten frames, and
  // five more after UnPause make 300.
  Engine::StepFrames(10, 0.02f);
  EXPECT_EQ(source_->timeSamples(), 200);
  source_->UnPause();
  Engine::StepFrames(5, 0.02f);
  EXPECT_EQ(source_->timeSamples(), 300);
  source_->Play();  // restarts from 0, also from a pause
  EXPECT_EQ(source_->timeSamples(), 0);
  EXPECT_TRUE(source_->isPlaying());
  Engine::StepFrames(60, 0.02f);  // past the end: stops with position 0
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_EQ(source_->timeSamples(), 0);
  const auto ends = AudioActionLog::Of("End");
  ASSERT_EQ(ends.size(), 1u);
  // The log keeps the position where the clip ended, 1000, although the source itself already
  // reads 0.
  EXPECT_EQ(ends[0].position, 1000);
  EXPECT_EQ(ends[0].source, "speaker");
}

TEST_F(AudioPlaybackTest, OneShotsAreSeparateVoicesAndStopEndsThem) {
  source_->SetClip(Clip(1000, 10000, "music"));
  source_->Play();
  source_->PlayOneShot(Clip(1000, 100, "click"), 0.5f);
  source_->PlayOneShot(Clip(1000, 300, "clack"));
  ASSERT_EQ(source_->oneShots().size(), 2u);
  Engine::StepFrames(10, 0.02f);  // 200 samples: the first one-shot is over
  ASSERT_EQ(source_->oneShots().size(), 1u);
  EXPECT_EQ(source_->oneShots()[0].clip->name(), "clack");
  // The music keeps its own position of 10 * 20 samples, untouched by the one-shots.
  EXPECT_EQ(source_->timeSamples(), 200);
  // Clack still has 100 of its 300 samples to go, so it is Stop that ends it, not its length.
  source_->Stop();
  EXPECT_TRUE(source_->oneShots().empty());
  EXPECT_FALSE(source_->isPlaying());
}

TEST_F(AudioPlaybackTest, ActionLogRecordsFrameTimeClipPositionAndVolume) {
  source_->SetClip(Clip(1000, 1000, "hit"));
  source_->SetVolume(0.25f);
  // Three frames pass before Play, so its entry must carry frame 3. Five more bring Stop to frame
  // 8 at position 5 * 20 = 100.
  Engine::StepFrames(3, 0.02f);
  source_->Play();
  Engine::StepFrames(5, 0.02f);
  source_->SetMute(true);
  source_->SetMute(true);  // unchanged: not logged again
  source_->Stop();
  const auto& log = AudioActionLog::Entries();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].action, "Play");
  EXPECT_EQ(log[0].frame, 3);
  EXPECT_EQ(log[0].clip, "hit");
  EXPECT_FLOAT_EQ(log[0].volume, 0.25f);
  EXPECT_EQ(log[1].action, "Mute");
  EXPECT_EQ(log[2].action, "Stop");
  EXPECT_EQ(log[2].position, 100);
  EXPECT_EQ(log[2].frame, 8);
  EXPECT_EQ(log[2].sourceId, source_->GetInstanceID());
}

TEST_F(AudioPlaybackTest, ActionLogRecordsNothingWhileRecordingIsOff) {
  source_->SetClip(Clip(1000, 1000, "hit"));
  AudioActionLog::SetRecording(false);
  source_->Play();
  source_->Stop();
  // Not an ASSERT, so a failure here still lets the test go on and turn recording back on.
  EXPECT_TRUE(AudioActionLog::Entries().empty());
  AudioActionLog::SetRecording(true);
  source_->Play();
  ASSERT_EQ(AudioActionLog::Entries().size(), 1u);
  EXPECT_EQ(AudioActionLog::Entries()[0].action, "Play");
}

TEST_F(AudioPlaybackTest, FullActionLogKeepsTheLatestEntriesInOrder) {
  const int extra = 3;
  // Writes three entries more than the log holds, with the loop index as frame number. Frames 0 to
  // 2 must drop out, so the log runs from frame 3 to kMaxEntries + 2.
  for (int i = 0; i < static_cast<int>(AudioActionLog::kMaxEntries) + extra; ++i)
    AudioActionLog::Add(AudioAction{i, 0, 0, "speaker", i % 2 ? "Stop" : "Play", "clip", i, 1});
  const auto log = AudioActionLog::Entries();
  ASSERT_EQ(log.size(), AudioActionLog::kMaxEntries);
  EXPECT_EQ(log.front().frame, extra);
  EXPECT_EQ(log.back().frame, static_cast<int>(AudioActionLog::kMaxEntries) + extra - 1);
  for (std::size_t i = 1; i < log.size(); ++i) ASSERT_EQ(log[i].frame, log[i - 1].frame + 1);
  const auto stops = AudioActionLog::Of("Stop");
  // The kept frames alternate, starting with an odd one, so half of them are Stop when the
  // capacity is even. With room for 4, frames 3 to 6 would stay and 3 and 5 would be the stops.
  ASSERT_EQ(stops.size(), AudioActionLog::kMaxEntries / 2);
  EXPECT_EQ(stops.front().frame, extra);  // odd frames only, oldest first
}

TEST_F(AudioPlaybackTest, EffectiveGainFollowsStateVolumeAndGroupPath) {
  auto mixer = AudioMixer::Create("Main");
  auto ui = mixer->AddGroup("Master/SFX/UI");
  // Adding Master/SFX/UI also made its parents, so both lookups find a group. The exact match
  // comes first, which is why front() is the group named.
  mixer->ExposeParameter("SoundVolume", 0, mixer->FindMatchingGroups("Master/SFX").front());
  mixer->ExposeParameter("MasterVolume", 0, mixer->FindMatchingGroups("Master").front());
  source_->SetClip(Clip(1000, 1000));
  source_->SetVolume(0.5f);
  source_->SetOutputAudioMixerGroup(ui);
  EXPECT_EQ(EffectiveGain(*source_), 0.0f);  // stopped
  source_->Play();
  EXPECT_FLOAT_EQ(EffectiveGain(*source_), 0.5f);
  // The parameter sits on SFX, the parent of the source's group, and its decibels become a factor:
  // -20 dB is 10^(-20/20) = 0.1, so 0.5 * 0.1 = 0.05.
  ASSERT_TRUE(mixer->SetFloat("SoundVolume", -20));
  EXPECT_NEAR(EffectiveGain(*source_), 0.05f, 1e-6);
  // The factors along the path multiply: -6.0206 dB on Master is about 0.5, which halves 0.05 to
  // 0.025.
  ASSERT_TRUE(mixer->SetFloat("MasterVolume", -6.0206f));
  EXPECT_NEAR(EffectiveGain(*source_), 0.025f, 1e-5);
  source_->SetMute(true);
  EXPECT_EQ(EffectiveGain(*source_), 0.0f);
  // Unmuted first, so that the zero after Pause comes from the pause alone.
  source_->SetMute(false);
  source_->Pause();
  EXPECT_EQ(EffectiveGain(*source_), 0.0f);
}

TEST_F(AudioPlaybackTest, MixerGroupsParametersAndSnapshots) {
  auto mixer = AudioMixer::Create("Main");
  mixer->AddGroup("Master/SFX/UI");
  // This group already exists as the parent of UI; adding it again makes no second one, as the
  // count of 2 shows.
  mixer->AddGroup("Master/SFX");
  mixer->AddGroup("Master/SFXLoud");
  auto found = mixer->FindMatchingGroups("Master/SFX");
  ASSERT_EQ(found.size(), 2u);  // the exact one first, then those below it; not "SFXLoud"
  EXPECT_EQ(found[0]->path(), "Master/SFX");
  EXPECT_EQ(found[1]->name(), "UI");
  EXPECT_TRUE(mixer->FindMatchingGroups("Master/Voice").empty());

  float v = 1;
  EXPECT_FALSE(mixer->GetFloat("MusicCutoff", v));
  EXPECT_FALSE(mixer->SetFloat("MusicCutoff", 6000));
  mixer->ExposeParameter("MusicCutoff", 22000);
  Engine::StepFrames(2, 0.5f);
  EXPECT_TRUE(mixer->SetFloat("MusicCutoff", 6000));
  EXPECT_TRUE(mixer->GetFloat("MusicCutoff", v));
  EXPECT_EQ(v, 6000);
  mixer->AddSnapshot("MusicResonance")->TransitionTo(1.5f);
  EXPECT_EQ(mixer->FindSnapshot("Nope"), nullptr);
  // Only the accepted SetFloat and the snapshot transition are recorded. The SetFloat refused
  // before the parameter was exposed leaves no entry, nor does exposing it.
  ASSERT_EQ(mixer->writes().size(), 2u);
  EXPECT_EQ(mixer->writes()[0].frame, 2);
  EXPECT_FLOAT_EQ(mixer->writes()[0].time, 1.0f);
  EXPECT_TRUE(mixer->writes()[1].snapshot);
  EXPECT_EQ(mixer->writes()[1].target, "MusicResonance");
  // For a snapshot the value is the transition time.
  EXPECT_EQ(mixer->writes()[1].value, 1.5f);
}

}  // namespace
