// MicrophoneInput: captures the default microphone into a looping engine audio source routed
// through the mixer group "Master/Microphone", analyses its spectrum once per frame (Blackman
// window, FFTBands values) and measures the root mean square of every captured buffer on the
// capture (audio) thread.
//
// StartRecording sets IsRecording; without a device nothing more happens. With one, it waits for
// the capture's first samples for at most DeviceWaitSeconds of wall clock; when none arrive it
// writes the warning "MicrophoneInput: no samples from the microphone within {n} s", ends the
// capture and leaves the source silent (IsRecording stays set, as without a device).
//
// Spectrum queries: GetHighestFrequencyBand (index of the largest value, the first of equals, 0
// when none is above 0); GetFrequencyBands(n) sums FFTBands / n values per band; the equal-power
// bands grow by 2^(10 i / n), counts rounded half to even, values past the end count as 0. Counts
// of 0 or less answer an empty list.
//
// Thread-safety: main thread only, except Amplitude, which the capture thread writes (an atomic:
// a reader sees the last whole value) and any thread may read. The last buffer itself is not
// kept: nothing reads it. Ownership: the engine owns the component and its source; the component
// removes its buffer listener when it is destroyed (no call runs after that).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/media/audio_source.h"

namespace Sonivo::Components {

class MicrophoneInput : public platform::Component {
 public:
  static inline platform::Handle<MicrophoneInput> Instance;
  static inline bool IsRecording = false;
  static inline double DeviceWaitSeconds = 1.0;

  int FFTBands = 512;

  void StartRecording();
  void EndRecording();
  int GetHighestFrequencyBand() const;
  std::vector<float> GetFrequencyBands(int bandCount) const;
  std::vector<float> GetEqualPowerBands(int bandCount) const;
  float Amplitude() const { return amplitude_->load(std::memory_order_relaxed); }

  const std::vector<float>& spectrum() const { return _frequencyBands; }
  // Replaces the last spectrum until the next frame's analysis (tests of the band queries).
  void SetSpectrum(std::vector<float> values) { _frequencyBands = std::move(values); }
  platform::AudioSource* source() const { return _source.Get(); }
  // sqrt(sum of squares / count) of `count` samples; 0 for none.
  static float RootMeanSquare(const float* data, int count);

  std::string TypeName() const override { return "MicrophoneInput"; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  platform::Handle<platform::AudioSource> _source;
  std::vector<float> _frequencyBands;
  // Written on the capture thread; shared with the listener, so a late buffer never writes into a
  // destroyed component.
  std::shared_ptr<std::atomic<float>> amplitude_ = std::make_shared<std::atomic<float>>(0.0f);
  std::uint64_t listener_ = 0;
};

}  // namespace Sonivo::Components
