/*
 * Limits filter settings to their ranges before storing them.
 */
#include "platform/media/audio_filter.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// NaN is tested first because std::clamp would pass it through, both of its comparisons being
// false.
float Clamp(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }
}  // namespace

void AudioLowPassFilter::SetCutoffFrequency(float hz) { cutoff_ = Clamp(hz, 10, 22000); }
void AudioLowPassFilter::SetLowpassResonanceQ(float q) { q_ = Clamp(q, 1, 10); }
void AudioHighPassFilter::SetCutoffFrequency(float hz) { cutoff_ = Clamp(hz, 10, 22000); }
void AudioHighPassFilter::SetHighpassResonanceQ(float q) { q_ = Clamp(q, 1, 10); }

}  // namespace platform
