// Microphone capture: amplitude against sox's RMS, the spectrum peak of a known tone, band queries, a device that never delivers, no device.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/live/microphone_input.h"
#include "platform/engine/scene_object.h"
#include "platform/media/audio_clip_file.h"
#include "platform/media/microphone.h"
#include "tests/audio/live/live_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace live_test {
namespace {

using Sonivo::Components::MicrophoneInput;

class MicrophoneTest : public LiveTest {
 protected:
  void TearDown() override {
    platform::Microphone::RemoveDevices();
    MicrophoneInput::IsRecording = false;
    MicrophoneInput::DeviceWaitSeconds = 1.0;
    LiveTest::TearDown();
  }
  // The samples of a WAV as floats.
  static platform::CaptureInput FromWav(const std::string& path) {
    std::string error;
    auto clip = platform::AudioClipFile::Load(path, error);
    EXPECT_TRUE(clip) << error;
    platform::CaptureInput in;
    if (!clip) return in;
    in.frequency = clip->frequency();
    in.channels = clip->channels();
    for (auto s : clip->pcm()) in.samples.push_back(s / 32768.0f);
    return in;
  }
  // What `sox stat` says the RMS amplitude of the file is.
  static double SoxRms(const std::string& path) {
    const std::string cmd = "sox " + path + " -n stat 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char line[256];
    double rms = -1;
    while (p && fgets(line, sizeof line, p))
      if (std::sscanf(line, "RMS     amplitude: %lf", &rms) == 1) break;
    if (p) pclose(p);
    return rms;
  }
  MicrophoneInput* MakeInput() {
    return platform::SceneObject::Create("Microphone Input")->AddComponent<MicrophoneInput>();
  }
};

TEST_F(MicrophoneTest, AmplitudeMatchesSoxAndTheSpectrumPeaksAtTheTone) {
  test_support::TempDir dir("rt_mic_");
  const std::string wav = dir.path() + "/tone.wav";
  // 1 kHz at half scale, 44.1 kHz mono.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + wav + " synth 1 sine 1000 vol 0.5 2>/dev/null").c_str()), 0);
  const double soxRms = SoxRms(wav);
  ASSERT_GT(soxRms, 0.3);
  auto input = FromWav(wav);
  input.speed = 4;
  platform::Microphone::SetDevice("Test Microphone", input);

  auto* mic = MakeInput();
  mic->StartRecording();
  EXPECT_TRUE(MicrophoneInput::IsRecording);
  ASSERT_TRUE(mic->source()->isPlaying());
  // Read the amplitude on this thread while the capture thread writes it.
  ASSERT_TRUE(test_support::WaitUntil([&] { return mic->Amplitude() > 0; }, 5000));
  EXPECT_NEAR(mic->Amplitude(), soxRms, soxRms * 0.01);
  ASSERT_TRUE(test_support::WaitUntil([&] { return platform::Microphone::GetPosition("") > 2048; }, 5000));
  platform::Engine::StepFrames(1);
  // Bin k is k x 44100 / 1024 Hz: 1 kHz lands at 23.2, so bin 23.
  EXPECT_EQ(mic->GetHighestFrequencyBand(), 23);
  EXPECT_NEAR(mic->spectrum()[23], 0.5f * 0.8f, 0.2f);  // the tone's amplitude, less what falls between bins
  EXPECT_LT(mic->spectrum()[200], 0.01f);

  mic->EndRecording();
  EXPECT_FALSE(MicrophoneInput::IsRecording);
  EXPECT_FALSE(mic->source()->isPlaying());
}

TEST_F(MicrophoneTest, ADeviceThatNeverDeliversEndsTheWaitWithAWarning) {
  platform::CaptureInput input;
  input.neverDelivers = true;
  input.samples.assign(1024, 0.5f);
  platform::Microphone::SetDevice("Silent", input);
  MicrophoneInput::DeviceWaitSeconds = 0.2;
  auto* mic = MakeInput();
  mic->StartRecording();
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "MicrophoneInput: no samples from the microphone within 0.2 s"));
  EXPECT_FALSE(mic->source()->isPlaying());
  EXPECT_TRUE(MicrophoneInput::IsRecording);
  EXPECT_FALSE(platform::Microphone::IsRecording(""));

  // Without any device only the flag is set.
  platform::Microphone::RemoveDevices();
  MicrophoneInput::IsRecording = false;
  mic = MakeInput();
  mic->StartRecording();
  EXPECT_TRUE(MicrophoneInput::IsRecording);
  EXPECT_EQ(mic->source()->clip(), nullptr);
  EXPECT_EQ(mic->Amplitude(), 0.0f);
}

TEST_F(MicrophoneTest, BandQueriesSplitTheSpectrum) {
  auto* mic = MakeInput();
  mic->SetSpectrum(std::vector<float>(512, 1.0f));
  // With every value 1, a band's value times s is the number of values it took.
  const auto counts = [&](int n) {
    double w = 0;
    for (int i = 0; i < n; ++i) w += std::exp2(10.0 * i / n);
    const double s = 512 / w;
    std::vector<long> out;
    for (float b : mic->GetEqualPowerBands(n)) out.push_back(std::lround(b * s));
    return out;
  };
  EXPECT_EQ(counts(4), (std::vector<long>{2, 13, 75, 422}));
  // Rounded counts add up to 513: the missing last value counts as 0.
  EXPECT_EQ(counts(8), (std::vector<long>{1, 2, 4, 9, 22, 53, 125, 296}));
  long sum32 = 0;
  for (long c : counts(32)) sum32 += c;
  EXPECT_EQ(sum32, 511);
  EXPECT_EQ(mic->GetFrequencyBands(3), (std::vector<float>{170, 170, 170}));
  EXPECT_TRUE(mic->GetFrequencyBands(0).empty());
  EXPECT_TRUE(mic->GetEqualPowerBands(-1).empty());

  std::vector<float> peaks(512, 0.0f);
  EXPECT_EQ((mic->SetSpectrum(peaks), mic->GetHighestFrequencyBand()), 0);
  peaks[7] = peaks[9] = 3;
  mic->SetSpectrum(peaks);
  EXPECT_EQ(mic->GetHighestFrequencyBand(), 7);
}

}  // namespace
}  // namespace live_test
