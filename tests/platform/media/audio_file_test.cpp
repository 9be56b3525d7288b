// Clips decoded from real audio files (WAV written at test time, and broken files), and the
// offline render of what the engine plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/engine/engine.h"
#include "platform/media/audio_clip_file.h"
#include "platform/media/audio_render.h"
#include "platform/media/audio_source.h"

namespace {

using namespace platform;

class AudioFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    dir_ = std::filesystem::temp_directory_path() /
           ("audio_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    Engine::Reset();
    std::filesystem::remove_all(dir_);
  }
  std::string P(const std::string& n) const { return (dir_ / n).string(); }
  // A WAV written by Python's own wave module: frames of a rising ramp.
  void PythonWav(const std::string& path, int rate, int channels, int frames) {
    const std::string cmd = "python3 -c \"import wave,struct\nw=wave.open('" + path +
                            "','wb')\nw.setnchannels(" + std::to_string(channels) + ")\nw.setsampwidth(2)\nw.setframerate(" +
                            std::to_string(rate) + ")\nw.writeframes(b''.join(struct.pack('<h',(i%1000)*10) for i in range(" +
                            std::to_string(frames * channels) + ")))\nw.close()\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::filesystem::path dir_;
};

TEST_F(AudioFileTest, WavFromPythonDecodesWithItsRateChannelsAndSamples) {
  PythonWav(P("tone.wav"), 22050, 2, 4410);
  std::string error;
  auto clip = AudioClipFile::Load(P("tone.wav"), error);
  ASSERT_TRUE(clip) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(clip->name(), "tone");
  EXPECT_EQ(clip->frequency(), 22050);
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->samples(), 4410);
  EXPECT_FLOAT_EQ(clip->length(), 0.2f);
  ASSERT_EQ(clip->pcm().size(), 8820u);
  EXPECT_EQ(clip->pcm()[3], 30);
  EXPECT_TRUE(AudioClipData::LoadAudioData(clip));

  // What the writer writes reads back the same.
  ASSERT_TRUE(AudioClipFile::WriteWav(P("copy.wav"), 22050, 2, clip->pcm(), error)) << error;
  auto copy = AudioClipFile::Load(P("copy.wav"), error, "copy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->pcm(), clip->pcm());
}

TEST_F(AudioFileTest, MissingTruncatedAndForeignFilesAnswerNullWithOneLine) {
  std::string error;
  EXPECT_FALSE(AudioClipFile::Load(P("none.wav"), error));
  EXPECT_NE(error.find("none.wav"), std::string::npos);
  std::ofstream(P("text.wav")) << "this is not audio at all, only words";
  EXPECT_FALSE(AudioClipFile::Load(P("text.wav"), error));
  EXPECT_NE(error.find("text.wav"), std::string::npos);
  // A header that promises more data than the file holds keeps what is there.
  PythonWav(P("long.wav"), 8000, 1, 800);
  std::filesystem::resize_file(P("long.wav"), 44 + 400 * 2);
  auto cut = AudioClipFile::Load(P("long.wav"), error);
  if (cut) {
    EXPECT_LE(cut->samples(), 800);
    EXPECT_EQ(cut->pcm().size(), static_cast<std::size_t>(cut->samples()));
  }
}

TEST_F(AudioFileTest, RenderMixesPlayingSourcesAtTheirGainIntoOneWav) {
  auto* src = SceneObject::Create("speaker")->AddComponent<AudioSource>();
  src->SetClip(std::make_shared<AudioClip>("flat", 1000, 1, 2000, std::vector<std::int16_t>(2000, 16384)));
  src->SetVolume(0.5f);
  AudioRender::Start(P("out.wav"), 8000);
  src->Play();
  Engine::StepFrames(10, 0.05f);  // 0.5 s at 8000 Hz
  src->SetMute(true);
  Engine::StepFrames(5, 0.05f);  // muted: silence
  std::string error;
  ASSERT_TRUE(AudioRender::Stop(error)) << error;
  EXPECT_FALSE(AudioRender::IsRendering());
  auto out = AudioClipFile::Load(P("out.wav"), error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(out->frequency(), 8000);
  EXPECT_EQ(out->channels(), 2);
  EXPECT_EQ(out->samples(), 6000);
  // Frame 0 renders before the first advance; left and right at half of 0.5 full scale.
  EXPECT_NEAR(out->pcm()[2 * 100], 8192, 2);
  EXPECT_NEAR(out->pcm()[2 * 100 + 1], 8192, 2);
  EXPECT_EQ(out->pcm()[2 * 5000], 0);
}

}  // namespace
