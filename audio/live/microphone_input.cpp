/*
 * Plays the microphone through a looping source, measures loudness as buffers arrive and sums the
 * spectrum into bands on request. Awake creates the source, so it must come before StartRecording.
 * The buffer listener stays registered across EndRecording and goes when the component is
 * destroyed. Update refreshes the spectrum while the source plays; after a stop the band queries
 * keep answering from the last one.
 */
#include "audio/live/microphone_input.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/runtime/audio_manager.h"
#include "platform/base/log.h"
#include "platform/engine/scene_object.h"
#include "platform/media/audio_spectrum.h"
#include "platform/media/microphone.h"

namespace Sonivo::Components {

// Samples 3 and 4 give the square root of 25 / 2, about 3.54. Null data or a count of 0 or less
// answers 0, which also avoids the division by zero.
float MicrophoneInput::RootMeanSquare(const float* data, int count) {
  if (!data || count <= 0) return 0.0f;
  // Four running sums keep the additions independent, so the loop is not one long chain.
  double a = 0, b = 0, c = 0, d = 0;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    a += static_cast<double>(data[i]) * data[i];
    b += static_cast<double>(data[i + 1]) * data[i + 1];
    c += static_cast<double>(data[i + 2]) * data[i + 2];
    d += static_cast<double>(data[i + 3]) * data[i + 3];
  }
  // Takes the up to three samples left over: of 6, the loop above handles four and this one two.
  for (; i < count; ++i) a += static_cast<double>(data[i]) * data[i];
  return static_cast<float>(std::sqrt((a + b + c + d) / count));
}

void MicrophoneInput::Awake() {
  Instance = platform::Handle<MicrophoneInput>(this);
  auto* source = gameObject().AddComponent<platform::AudioSource>();
  source->SetLoop(true);
  _source = platform::Handle<platform::AudioSource>(source);
  // A negative FFTBands gives an empty list, which Update treats as nothing to analyse.
  _frequencyBands.assign(static_cast<std::size_t>(FFTBands > 0 ? FFTBands : 0), 0.0f);
}

void MicrophoneInput::StartRecording() {
  IsRecording = true;
  if (platform::Microphone::devices().empty()) return;
  platform::AudioSource* source = _source.Get();
  if (!source) return;
  auto clip = platform::Microphone::Start("", true, 1, 44100);
  if (!clip) return;
  source->SetClip(clip);
  source->SetLoop(true);
  // The listener outlives a recording, so a second start must not add another one.
  if (listener_ == 0)
    listener_ = platform::Microphone::AddBufferListener([amplitude = amplitude_](const float* data, int count, int) {
      amplitude->store(RootMeanSquare(data, count), std::memory_order_relaxed);
    });
  // A capture that never starts (no permission, a failing device) must not hold the frame.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(DeviceWaitSeconds);
  // This wait blocks the calling thread. Playback begins after the capture has moved on, so the
  // source does not start on a clip with nothing recorded yet.
  while (platform::Microphone::GetPosition("") <= 0) {
    if (std::chrono::steady_clock::now() >= until) {
      platform::EngineLog::Warning(
          fmt::format("MicrophoneInput: no samples from the microphone within {} s", DeviceWaitSeconds));
      platform::Microphone::End("");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  source->SetOutputAudioMixerGroup(AudioManager::GetAudioMixer("Microphone", std::nullopt));
  source->Play();
}

void MicrophoneInput::EndRecording() {
  if (platform::AudioSource* source = _source.Get()) source->Stop();
  platform::Microphone::End("");
  // Cleared even if no capture ran, because StartRecording sets the flag before it looks for a
  // device.
  IsRecording = false;
}

void MicrophoneInput::Update() {
  platform::AudioSource* source = _source.Get();
  if (!source || !source->isPlaying() || _frequencyBands.empty()) return;
  // A real signal yields half as many bands as samples, hence twice FFTBands: 1024 samples for 512
  // values.
  platform::AudioSpectrum::Compute(platform::Microphone::LatestSamples(2 * FFTBands), platform::FFTWindow::Blackman,
                                   _frequencyBands);
}

void MicrophoneInput::OnDestroy() {
  if (listener_ != 0) platform::Microphone::RemoveBufferListener(listener_);
  listener_ = 0;
}

// An answer of 0 can mean the first band or silence, so a caller that must tell them apart has to
// look at the value.
int MicrophoneInput::GetHighestFrequencyBand() const {
  int best = 0;
  float value = 0;
  for (std::size_t i = 0; i < _frequencyBands.size(); ++i)
    if (_frequencyBands[i] > value) {
      value = _frequencyBands[i];
      best = static_cast<int>(i);
    }
  return best;
}

std::vector<float> MicrophoneInput::GetFrequencyBands(int bandCount) const {
  std::vector<float> bands;
  if (bandCount <= 0) return bands;
  const int size = static_cast<int>(_frequencyBands.size());
  // Whole division drops the remainder: 512 values in 10 bands use 51 each and leave out the last
  // 2. More bands than values makes k 0 and every sum 0.
  const int k = size / bandCount;
  bands.assign(static_cast<std::size_t>(bandCount), 0.0f);
  for (int i = 0; i < bandCount; ++i)
    for (int j = i * k; j < i * k + k; ++j) bands[i] += _frequencyBands[j];
  return bands;
}

std::vector<float> MicrophoneInput::GetEqualPowerBands(int bandCount) const {
  std::vector<float> bands;
  if (bandCount <= 0) return bands;
  const int size = static_cast<int>(_frequencyBands.size());
  double weights = 0;
  for (int i = 0; i < bandCount; ++i) weights += std::exp2(10.0 * i / bandCount);
  // Scales the band weights so the widths add up to about the spectrum's size. For 512 values and
  // 2 bands the weights are 1 and 32, s is about 15.52, and the bands take 16 and 496 values.
  const double s = size / weights;
  bands.assign(static_cast<std::size_t>(bandCount), 0.0f);
  long long at = 0;
  for (int i = 0; i < bandCount; ++i) {
    const long long take = std::llrint(s * std::exp2(10.0 * i / bandCount));  // halves to even
    double sum = 0;
    // Rounded widths can add up to more than the spectrum holds, so the index is checked before
    // each read.
    for (long long j = at; j < at + take; ++j)
      if (j < size) sum += _frequencyBands[static_cast<std::size_t>(j)];
    at += take;
    // Dividing by the common s, not by the band's own width, keeps wide bands larger: in the case
    // above a flat spectrum of 1 gives about 1.03 and 31.97.
    bands[i] = static_cast<float>(sum / s);
  }
  return bands;
}

}  // namespace Sonivo::Components
