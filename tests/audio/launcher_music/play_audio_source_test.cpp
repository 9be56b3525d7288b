// The login music player: volume ramps, fades on play and stop, fixed-tick routines, absent sources.
#include "audio/components/play_audio_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "foundation/player_prefs.h"
#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/app/prefs.h"
#include "platform/base/time.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::AudioClip;
using platform::AudioSource;
using platform::Engine;

// Creates a player over two audio sources, steps frames of 0.02 s and compares the volumes with
// points on the expected ramps. Creating the player starts a one-second ramp on each source, so
// most tests wait 1.1 s before they act. Midpoints are checked with a tolerance and end values
// exactly, which proves that a ramp finishes on its target. Preferences live in a temporary folder
// that is removed afterwards.
class PlayAudioSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    platform::App::Reset();
    dir_ = test_support::MakeTempDir("play_audio_");
    platform::App::SetPersistentDataPath(dir_.string());
    // The data path is set before the reload, so the preferences are read from the test's own
    // folder, and then emptied.
    platform::Prefs::Reload();
    platform::Prefs::DeleteAll();
    platform::AudioClipData::Reset();
    auto* obj = platform::SceneObject::Create("login_audio");
    music_ = obj->AddComponent<AudioSource>();
    sfx_ = obj->AddComponent<AudioSource>();
    for (auto* s : {music_, sfx_}) {
      s->SetClip(std::make_shared<AudioClip>("c", 1000, 1, 10000, std::vector<std::int16_t>(10000, 0)));
      // A start of 0.8 differs from the stored and the full volumes the tests expect, so a ramp
      // that did not run would be noticed.
      s->SetVolume(0.8f);
    }
  }
  void TearDown() override {
    platform::Prefs::DeleteAll();
    platform::AudioClipData::Reset();
    Engine::Reset();
    platform::App::Reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A source left out is passed as a null handle, while the real source stays in the scene and can
  // be checked for changes.
  PlayAudioSource* MakePlayer(bool withMusic = true, bool withSfx = true) {
    return platform::SceneObject::Create("player")->AddComponent<PlayAudioSource>(
        withMusic ? platform::Handle<AudioSource>(music_) : nullptr,
        withSfx ? platform::Handle<AudioSource>(sfx_) : nullptr);
  }
  // Fixed ticks of 0.02 s: one per frame of that length.
  static void Seconds(float s) { Engine::StepFrames(static_cast<int>(s / 0.02f + 0.5f), 0.02f); }

  fs::path dir_;
  AudioSource* music_ = nullptr;
  AudioSource* sfx_ = nullptr;
};

TEST_F(PlayAudioSourceTest, CreationRampsToStoredVolumesAndLoadsClipData) {
  // Stored volumes run from 0 to 100, so 50 becomes 0.5.
  Core::PlayerPrefs::SetFloat("MUSIC_VOLUME", 50);
  Core::PlayerPrefs::SetFloat("SOUND_VOLUME", 150);  // out of range: clamped to 1
  MakePlayer();
  EXPECT_EQ(platform::AudioClipData::loadState(music_->clip()), platform::AudioDataLoadState::Loaded);
  EXPECT_EQ(platform::AudioClipData::loadState(sfx_->clip()), platform::AudioDataLoadState::Loaded);
  Seconds(0.5f);
  // Halfway through one second, the ramp from 0.8 to 0.5 is at 0.65.
  EXPECT_NEAR(music_->volume(), 0.65f, 0.02f);
  Seconds(0.6f);
  EXPECT_EQ(music_->volume(), 0.5f);
  EXPECT_EQ(sfx_->volume(), 1.0f);
}

TEST_F(PlayAudioSourceTest, NoStoredVolumesRampToFull) {
  MakePlayer();
  Seconds(1.1f);
  EXPECT_EQ(music_->volume(), 1.0f);
  EXPECT_EQ(sfx_->volume(), 1.0f);
}

TEST_F(PlayAudioSourceTest, SetMusicVolumeEndsExactlyOnTheValue) {
  auto* p = MakePlayer();
  Seconds(1.1f);
  p->SetMusicVolume(0.5f);
  Seconds(0.5f);
  EXPECT_NEAR(music_->volume(), 0.75f, 0.02f);
  Seconds(0.52f);
  EXPECT_EQ(music_->volume(), 0.5f);
}

TEST_F(PlayAudioSourceTest, PlayMusicFadesInFromZeroToThePreviousVolume) {
  auto* p = MakePlayer();
  Seconds(1.1f);
  // This becomes the target of the fade-in. PlayMusic must remember it before it sets the volume
  // to 0.
  music_->SetVolume(0.6f);
  p->PlayMusic();
  EXPECT_TRUE(music_->isPlaying());
  EXPECT_EQ(music_->volume(), 0.0f);
  Seconds(1.5f);
  // The fade-in takes 3 s, so 1.5 s gives half of 0.6.
  EXPECT_NEAR(music_->volume(), 0.3f, 0.02f);
  Seconds(1.52f);
  EXPECT_EQ(music_->volume(), 0.6f);
}

TEST_F(PlayAudioSourceTest, StopFadesOutThenStops) {
  auto* p = MakePlayer();
  Seconds(1.1f);
  p->PlayMusic();
  p->PlaySound();
  // Lets the 3 s fade-in finish, so the stop begins from full volume.
  Seconds(3.1f);
  p->StopMusic();
  p->StopSound();
  Seconds(0.06f);
  EXPECT_TRUE(sfx_->isPlaying());
  Seconds(0.06f);
  EXPECT_FALSE(sfx_->isPlaying());  // 0.1 s
  EXPECT_TRUE(music_->isPlaying());
  EXPECT_LT(music_->volume(), 1.0f);
  // 0.52 s after the stop the slower music fade is over too, and only then is the source stopped.
  Seconds(0.4f);
  EXPECT_FALSE(music_->isPlaying());
}

TEST_F(PlayAudioSourceTest, RoutinesMoveOnlyOnScaledFixedTicks) {
  auto* p = MakePlayer();
  Seconds(1.1f);
  platform::Time::SetTimeScale(0);
  p->SetMusicVolume(0.2f);
  // With a time scale of 0 no fixed ticks run, so two seconds of frames leave the volume at 1. The
  // ramp is kept and finishes once time moves again.
  Seconds(2);
  EXPECT_EQ(music_->volume(), 1.0f);
  platform::Time::SetTimeScale(1);
  Seconds(1.1f);
  EXPECT_EQ(music_->volume(), 0.2f);
}

TEST_F(PlayAudioSourceTest, AbsentOrDestroyedSourcesAreIgnored) {
  auto* p = MakePlayer(false, true);
  music_->SetVolume(0.3f);
  p->PlayMusic();
  p->StopMusic();
  p->SetMusicVolume(1.0f);
  Seconds(1.1f);
  EXPECT_FALSE(music_->isPlaying());
  // The player was given no music source, so its calls must not reach the one that exists in the
  // scene.
  EXPECT_EQ(music_->volume(), 0.3f);

  auto* q = MakePlayer(true, true);
  q->PlayMusic();
  // The source goes away during its fade-in. The routine and the later StopMusic have to notice
  // that through the handle; the test passes if both simply carry on.
  Engine::Destroy(music_);
  Seconds(0.5f);  // the running fade finds its source gone
  q->StopMusic();
  Seconds(0.6f);
}

}  // namespace
