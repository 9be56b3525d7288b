/*
 * Converts between beats and bar-and-beat positions, and guards the float-to-int step against
 * values an int cannot hold.
 */
#include "audio/music/bar_and_beat.h"

#include <cmath>
#include <limits>

namespace Sonivo {

BarAndBeat& BarAndBeat::Negative(int beatsPerBar) {
  if (Beat == 0) {
    Bar = -Bar;
  } else {
    // Keeps Beat positive: in 4 beats per bar, (2, 1) is 9 beats and becomes (-3, 3), which is -9.
    Bar = -Bar - 1;
    Beat = beatsPerBar - Beat;
  }
  return *this;
}

float BarAndBeat::ToBars(int beatsPerBar) const {
  if (beatsPerBar <= 0) return static_cast<float>(Bar);
  return static_cast<float>(Bar) + static_cast<float>(Beat) / static_cast<float>(beatsPerBar);
}

BarAndBeat BarAndBeat::ToBarAndBeat(float beats, int beatsPerBar) {
  if (beatsPerBar <= 0 || !std::isfinite(beats)) return {};
  const float up = std::ceil(beats);
  constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
  const int n = up >= kLimit ? std::numeric_limits<int>::max() : (up <= -kLimit ? -std::numeric_limits<int>::max()
                                                                                 : static_cast<int>(up));
  // 9.2 beats in 4 round up to 10 and give (2, 2).
  return {n / beatsPerBar, n % beatsPerBar};
}

}  // namespace Sonivo
