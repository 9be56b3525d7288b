#include "platform/base/random.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// A draw holds the lock for a few instructions (sounds draw several per play): one exchange to
// take it and a plain store to give it back, where a mutex costs two calls with an atomic each.
// A thread that finds it taken spins briefly, then yields.
class SpinLock {
 public:
  void lock() noexcept {
    int spins = 0;
    while (busy_.exchange(true, std::memory_order_acquire))
      while (busy_.load(std::memory_order_relaxed))
        if (++spins > 64) std::this_thread::yield();
  }
  void unlock() noexcept { busy_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> busy_{false};
};

struct RandomState {
  SpinLock mu;
  bool seeded = false;                        // guarded by mu
  std::uint32_t x = 0, y = 0, z = 0, w = 0;  // guarded by mu

  void SeedLocked(std::uint32_t seed) {
    // Spread the seed over the four words; the state must never be all zero.
    x = seed;
    y = x * 1812433253u + 1;
    z = y * 1812433253u + 1;
    w = z * 1812433253u + 1;
    if ((x | y | z | w) == 0) w = 1;
    seeded = true;
  }

  std::uint32_t NextLocked() {
    // Unseeded until the first draw or Seed: the clock's seed is taken then, so the state needs
    // no constructor and is ready before any other static is made (no first-use guard per draw).
    if (!seeded) [[unlikely]]
      SeedLocked(static_cast<std::uint32_t>(
          std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }
};

constinit RandomState g_random;

// One draw, for every kind of answer below: inlined into each, so a draw is one call.
[[gnu::always_inline]] inline std::uint32_t Draw() {
  std::lock_guard<SpinLock> lock(g_random.mu);
  return g_random.NextLocked();
}

// In [0, 1]: 23 bits over 2^23 - 1 steps, so 0 and 1 are both reachable.
[[gnu::always_inline]] inline float UnitDraw() { return static_cast<float>(Draw() & 0x7FFFFFu) / 8388607.0f; }

}  // namespace

void Random::Seed(int seed) {
  std::lock_guard<SpinLock> lock(g_random.mu);
  g_random.SeedLocked(static_cast<std::uint32_t>(seed));
}

std::uint32_t Random::NextUInt() { return Draw(); }

int Random::Range(int min, int max) {
  if (max <= min) return min;
  // max - min < 2^32, so the remainder of a 32-bit draw is taken in 32 bits (a far cheaper
  // division than a 64-bit one, and the same answer).
  const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(max) - min);
  const std::uint32_t r = Draw() % span;
  return static_cast<int>(static_cast<std::int64_t>(min) + r);
}

float Random::value() { return UnitDraw(); }

float Random::Range(float min, float max) {
  if (max < min) {
    const float t = min;
    min = max;
    max = t;
  }
  const float v = UnitDraw();
  const float r = min + (max - min) * v;
  return r > max ? max : r;
}

}  // namespace platform
