// Audio sources: position over frames, looping, empty clips, clamped volume, clip data state.
#include "platform/media/audio_source.h"

#include <gtest/gtest.h>

#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/base/time.h"

namespace {

using platform::AudioClip;
using platform::AudioSource;
using platform::Engine;

// Plays a one-second clip over stepped frames to check where a source stands, when it stops or
// wraps and what it refuses, then checks the load state of clip data. AudioClipData keeps its
// states and request count statically, so the fixture resets it together with the engine around
// each test. The source is created after both resets.
class AudioSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    platform::AudioClipData::Reset();
    source_ = platform::SceneObject::Create("music")->AddComponent<AudioSource>();
  }
  void TearDown() override {
    platform::AudioClipData::Reset();
    Engine::Reset();
  }
  // One second of mono at 1000 Hz.
  static std::shared_ptr<AudioClip> Clip(bool withData = true) {
    // Without data the clip still claims 1000 frames but has an empty buffer, which makes its load
    // fail.
    return std::make_shared<AudioClip>("clip", 1000, 1, 1000,
                                       withData ? std::vector<std::int16_t>(1000, 0) : std::vector<std::int16_t>{});
  }
  AudioSource* source_ = nullptr;
};

TEST_F(AudioSourceTest, PositionAdvancesWithFramesAndStopsAtTheEnd) {
  source_->SetClip(Clip());
  source_->Play();
  ASSERT_TRUE(source_->isPlaying());
  Engine::StepFrames(25, 0.02f);
  EXPECT_NEAR(source_->time(), 0.5f, 1e-3);
  EXPECT_NEAR(source_->timeSamples(), 500, 2);
  // The first 25 frames reach 0.5 s; these 30 add 0.6 s and run past the one-second clip.
  Engine::StepFrames(30, 0.02f);
  EXPECT_FALSE(source_->isPlaying());
  EXPECT_EQ(source_->time(), 0.0f);
}

TEST_F(AudioSourceTest, LoopingSourceWrapsAndTimeScaleDoesNotSlowIt) {
  source_->SetClip(Clip());
  source_->SetLoop(true);
  source_->Play();
  // Scale 0 stops scaled time, yet the source must move by real frame time: 60 * 0.025 = 1.5 s,
  // less one lap of 1 s, leaves 0.5.
  platform::Time::SetTimeScale(0);
  Engine::StepFrames(60, 0.025f);  // 1.5 s of frames
  EXPECT_TRUE(source_->isPlaying());
  EXPECT_NEAR(source_->time(), 0.5f, 1e-3);
}

TEST_F(AudioSourceTest, NoClipOrEmptyClipNeverPlaysAndVolumeIsClamped) {
  source_->Play();
  EXPECT_FALSE(source_->isPlaying());
  source_->SetClip(std::make_shared<AudioClip>("empty", 1000, 1, 0, std::vector<std::int16_t>{}));
  source_->Play();
  EXPECT_FALSE(source_->isPlaying());
  source_->SetVolume(1.5f);
  EXPECT_EQ(source_->volume(), 1.0f);
  source_->SetVolume(-1);
  EXPECT_EQ(source_->volume(), 0.0f);
}

TEST_F(AudioSourceTest, ClipDataLoadState) {
  auto withData = Clip(true);
  auto without = Clip(false);
  EXPECT_EQ(platform::AudioClipData::loadState(withData), platform::AudioDataLoadState::Unloaded);
  EXPECT_TRUE(platform::AudioClipData::LoadAudioData(withData));
  EXPECT_FALSE(platform::AudioClipData::LoadAudioData(without));
  EXPECT_FALSE(platform::AudioClipData::LoadAudioData(nullptr));
  EXPECT_EQ(platform::AudioClipData::loadState(withData), platform::AudioDataLoadState::Loaded);
  EXPECT_EQ(platform::AudioClipData::loadState(without), platform::AudioDataLoadState::Failed);
  // Three loads were asked for but the null clip is not counted, while the failed one is.
  EXPECT_EQ(platform::AudioClipData::loadRequestCount(), 2);
}

}  // namespace
