/*
 * Turns byte counts, clock readings and failure counts into limits, percentages, pauses and
 * progress text. The sampler, watchdog and backoff keep state between calls and take time or
 * outcomes from the caller, so nothing here reads a clock. TransferBytes is the concurrent part:
 * Add and Revoke settle through atomics who takes counted bytes back.
 */
#include "launcher/updater/pump_logic.h"

#include <algorithm>
#include <cmath>

namespace updater {

int DownloadThreadLimit(unsigned processors) {
  if (processors == 0) processors = 8;
  // Widened before doubling so that a huge count cannot wrap; 6 processors give 12, 600 stop at
  // 1024.
  const std::int64_t twice = 2 * static_cast<std::int64_t>(processors);
  return static_cast<int>(std::clamp<std::int64_t>(twice, 8, 1024));
}

int DownloadPercent(std::int64_t done, std::int64_t total) {
  if (total == 0) return 0;
  return static_cast<int>(std::trunc(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

bool SpeedSampler::Step(float dt, std::int64_t downloaded) {
  deltaTime += dt;
  if (!(deltaTime > 0.3333333f)) return false;
  // Unsigned subtraction avoids signed overflow; when the counter has fallen since the last sample
  // the difference is negative and the rate becomes 0.
  const auto diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(downloaded) - static_cast<std::uint64_t>(prevSize)));
  float rateF = static_cast<float>(diff) / deltaTime;
  std::int64_t rate = rateF > 0 ? static_cast<std::int64_t>(rateF) : 0;
  // With speed 600 and rate 1200 this gives (3000 + 1200) / 6 = 700.
  speed = static_cast<std::int64_t>((5.0f * static_cast<float>(speed) + static_cast<float>(rate)) * 0.16666667f);
  prevSize = downloaded;
  deltaTime = 0;
  return true;
}

std::vector<int> TakeMilestones(int* prev, int percent) {
  std::vector<int> out;
  if (*prev >= percent) return out;
  // From 25 to 47 this yields 30 and 40.
  for (int m = (*prev / 10 + 1) * 10; m <= percent; m += 10) out.push_back(m);
  *prev = percent;
  return out;
}

bool StallWatchdog::Step(std::int64_t speed, float now, float limit) {
  if (speed >= 1) {
    lastSpeedTime = now;
    return false;
  }
  // Zero means no speed was seen yet; restarting the clock on firing spaces repeated alarms by the
  // limit.
  if (lastSpeedTime > 0 && now - lastSpeedTime > limit) {
    lastSpeedTime = now;
    return true;
  }
  return false;
}

float RetryPause(int failures) {
  if (failures <= 1) return 1.0f;
  // Six failures shift by 5, giving 32, which is cut to 30.
  const int shift = std::min(failures - 1, 5);
  return std::min(30.0f, static_cast<float>(1 << shift));
}

float RetryBackoff::Failed(bool moved) {
  failures = moved ? 1 : failures + 1;
  return RetryPause(failures);
}

void TransferBytes::Add(std::int64_t n) {
  if (revoked_.load()) return;
  counted_.fetch_add(n);
  total_->fetch_add(n);
  // A revoke that raced this add: take the bytes back ourselves, once.
  if (revoked_.load()) {
    // The exchange hands the count to one side, so a racing Revoke and Add cannot both subtract
    // it.
    const std::int64_t back = counted_.exchange(0);
    total_->fetch_sub(back);
  }
}

std::int64_t TransferBytes::Revoke() {
  // Raised before the count is taken, so an Add landing after the exchange sees the flag and
  // undoes itself.
  revoked_.store(true);
  const std::int64_t back = counted_.exchange(0);
  total_->fetch_sub(back);
  return back;
}

std::string ProgressText(const std::string& done, const std::string& total, const std::string& speed) {
  return done + "/" + total + " (" + speed + "/s)";
}

}  // namespace updater
