/*
 * Turns the newest samples of a signal into magnitudes: it checks the size, windows the tail, runs
 * a real FFT and scales by the window's sum. Calls share only the table of plans; each has its own
 * buffers, so transforms can run at the same time outside the lock.
 */
#include "platform/media/audio_spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Window(FFTWindow w, int i, int n) {
  // Runs from 0 at the first sample to 1 at the last; Compute passes n of at least 128.
  const double x = static_cast<double>(i) / (n - 1);
  switch (w) {
    case FFTWindow::Rectangular: return 1;
    case FFTWindow::Triangle: return 1 - std::fabs(2 * x - 1);
    case FFTWindow::Hamming: return 0.54 - 0.46 * std::cos(2 * kPi * x);
    case FFTWindow::Hanning: return 0.5 - 0.5 * std::cos(2 * kPi * x);
    case FFTWindow::Blackman: return 0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x);
    case FFTWindow::BlackmanHarris:
      return 0.35875 - 0.48829 * std::cos(2 * kPi * x) + 0.14128 * std::cos(4 * kPi * x) -
             0.01168 * std::cos(6 * kPi * x);
  }
  return 1;
}

// One plan per size, made once and kept; guarded by mu_.
struct Plans {
  std::mutex mu_;
  std::map<int, fftwf_plan> plans;
};

Plans& P() {
  static Plans* p = new Plans();  // kept to the end of the process
  return *p;
}

}  // namespace

bool AudioSpectrum::Compute(const std::vector<float>& samples, FFTWindow window, std::vector<float>& spectrum) {
  const int count = static_cast<int>(spectrum.size());
  std::fill(spectrum.begin(), spectrum.end(), 0.0f);
  // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
  // 992.
  if (count < 64 || count > 8192 || (count & (count - 1)) != 0) return false;
  const int n = 2 * count;
  if (static_cast<int>(samples.size()) < n) return false;

  // FFTW's own allocator gives every call the same alignment, which a kept plan relies on.
  float* in = fftwf_alloc_real(n);
  // A real FFT of n samples yields n / 2 + 1 bins; the last one is not reported.
  fftwf_complex* out = fftwf_alloc_complex(count + 1);
  double windowSum = 0;
  const float* src = samples.data() + samples.size() - n;
  for (int i = 0; i < n; ++i) {
    const double w = Window(window, i, n);
    windowSum += w;
    in[i] = static_cast<float>(src[i] * w);
  }
  fftwf_plan plan;
  {
    auto& plans = P();
    std::lock_guard<std::mutex> lock(plans.mu_);
    auto it = plans.plans.find(n);
    if (it == plans.plans.end())  // estimate planning leaves the arrays alone
      it = plans.plans.emplace(n, fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE)).first;
    plan = it->second;
  }
  // The new-array execute is safe from any thread with a plan made for arrays of this alignment.
  fftwf_execute_dft_r2c(plan, in, out);
  // A sine of amplitude A on a bin gives A x windowSum / 2. With a rectangular window and n = 128,
  // amplitude 0.5 gives 32, and 32 x 2 / 128 is 0.5 again.
  const double scale = windowSum > 0 ? 2.0 / windowSum : 0;
  for (int k = 0; k < count; ++k)
    spectrum[k] = static_cast<float>(std::hypot(out[k][0], out[k][1]) * scale);
  fftwf_free(in);
  fftwf_free(out);
  return true;
}

}  // namespace platform
