// The engine's spectrum analysis of an audio signal: `count` magnitudes from the last 2 x count
// samples, windowed, through a real FFT (FFTW). Value k is the magnitude of frequency bin k
// (k x sampleRate / (2 x count) Hz), scaled so that a sine of amplitude A at a bin's frequency
// reads about A there. `count` must be a power of two from 64 to 8192.
//
// Thread-safety: any thread (plans are made under one mutex; FFTW's planner is not re-entrant).
// Failure: a count out of range, or fewer samples than 2 x count, answers false and writes zeros.
#pragma once

#include <vector>

namespace platform {

enum class FFTWindow { Rectangular = 0, Triangle = 1, Hamming = 2, Hanning = 3, Blackman = 4, BlackmanHarris = 5 };

class AudioSpectrum {
 public:
  AudioSpectrum() = delete;
  static bool Compute(const std::vector<float>& samples, FFTWindow window, std::vector<float>& spectrum);
};

}  // namespace platform
