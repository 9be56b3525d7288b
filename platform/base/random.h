// The engine's seedable random source (xorshift128), one per process.
//
// Thread-safety: all operations may be called from any thread (a short spin lock guards the state), but
// a sequence is reproducible only when one thread draws from it.
#pragma once

#include <cstdint>

namespace platform {

class Random {
 public:
  Random() = delete;

  // Same seed, same sequence. The process starts with a seed taken from the clock.
  static void Seed(int seed);
  // In [min, max): max excluded. When max <= min the answer is min.
  static int Range(int min, int max);
  // In [min, max]: both ends included. When max < min the ends are swapped.
  static float Range(float min, float max);
  // In [0, 1], both ends included.
  static float value();
  // The raw 32-bit draw.
  static std::uint32_t NextUInt();
};

}  // namespace platform
