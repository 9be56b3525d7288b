// The stored audio settings: switch defaults, sound carrying voice, volumes clamped before storing.
#include "audio/runtime/audio_manager.h"

#include <cmath>

#include <gtest/gtest.h>

#include "foundation/player_prefs.h"
#include "platform/app/prefs.h"

namespace {

using Core::PlayerPrefs;

class AudioSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Prefs::DeleteAll(); }
  void TearDown() override { platform::Prefs::DeleteAll(); }
};

TEST_F(AudioSettingsTest, SwitchesDefaultOnAndSoundCarriesVoice) {
  EXPECT_FALSE(AudioInitSettings::Initialized);
  EXPECT_TRUE(AudioManager::SoundEnabled() && AudioManager::MusicEnabled() && AudioManager::VoiceEnabled());
  EXPECT_EQ(AudioManager::MusicVolume(), 100.0f);

  AudioManager::SetSoundEnabled(false);
  EXPECT_EQ(PlayerPrefs::GetInt("AUDIO_SOUND", -1), 0);
  EXPECT_EQ(PlayerPrefs::GetInt("AUDIO_VOICE", -1), 0);
  EXPECT_FALSE(PlayerPrefs::HasKey("AUDIO_MUSIC"));
  AudioManager::SetMusicEnabled(false);
  EXPECT_FALSE(AudioManager::MusicEnabled());

  // Switching voice on alone, then sound again: an unchanged sound switch leaves voice alone.
  AudioManager::SetVoiceEnabled(true);
  AudioManager::SetSoundEnabled(false);
  EXPECT_TRUE(AudioManager::VoiceEnabled());
  AudioManager::SetSoundEnabled(true);
  EXPECT_EQ(PlayerPrefs::GetInt("AUDIO_SOUND", -1), 1);

  // A stored value other than 1 reads as off.
  PlayerPrefs::SetInt("AUDIO_MUSIC", 2);
  EXPECT_FALSE(AudioManager::MusicEnabled());
}

TEST_F(AudioSettingsTest, VolumesAreClampedBeforeTheyAreStored) {
  const std::pair<float, float> cases[] = {{150, 100}, {-5, 0}, {42.5f, 42.5f}, {NAN, 0}};
  for (const auto& [in, stored] : cases) {
    AudioManager::SetSoundVolume(in);
    AudioManager::SetMusicVolume(in);
    AudioManager::SetVoiceVolume(in);
    EXPECT_EQ(PlayerPrefs::GetFloat("SOUND_VOLUME", -1), stored) << in;
    EXPECT_EQ(AudioManager::MusicVolume(), stored) << in;
    EXPECT_EQ(AudioManager::VoiceVolume(), stored) << in;
  }
}

}  // namespace
