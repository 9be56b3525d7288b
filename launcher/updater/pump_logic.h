// The scheduling arithmetic of the patch download pump, kept apart from the transfers so each rule
// can be driven with chosen numbers: the transfer limit, the percent, the smoothed speed sampled
// after more than 1/3 s, the tenth-of-progress milestones, the stall watchdog on real time, the
// pause before a failed file is tried again, and the per-transfer byte count that keeps the
// shared counter exact however a transfer ends.
//
// Thread-safety: TransferBytes::Add may run on any thread; everything else is a plain value of
// the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace updater {

// max(8, 2 x processors); a processor count of 0 (unknown) counts as 8.
int DownloadThreadLimit(unsigned processors);

// trunc(done / total x 100) in double precision; 0 when total is 0.
int DownloadPercent(std::int64_t done, std::int64_t total);

// The progress sample: deltaTime collects scaled frame time; a sample is taken once it exceeds
// 1/3 s, and the speed is smoothed as (5 x speed + rate) / 6 in single precision.
struct SpeedSampler {
  float deltaTime = 0;
  std::int64_t prevSize = 0;
  std::int64_t speed = 0;

  // True when this frame took a sample (the caller then shows the progress).
  bool Step(float dt, std::int64_t downloaded);
};

// The multiples of ten from (prev / 10 + 1) x 10 up to percent, ascending; prev becomes percent
// when it was below it. prev starts at -10, so the first call reports 0.
std::vector<int> TakeMilestones(int* prev, int percent);

// Fires after more than `limit` seconds of real time without speed, once some speed was seen.
struct StallWatchdog {
  float lastSpeedTime = 0;
  bool Step(std::int64_t speed, float now, float limit = 10.0f);
};

// Seconds to wait before a file that failed `failures` times (1, 2, ...) is started again:
// 1 s doubling to a cap of 30 s.
float RetryPause(int failures);

// The failures of one file: the pause grows only while attempts bring nothing, so a large file
// behind a flaky server that moves on each attempt is tried again after 1 s every time.
struct RetryBackoff {
  int failures = 0;
  // After a failed attempt; `moved`: it brought new bytes. Answers the pause in seconds.
  float Failed(bool moved);
};

// The bytes one transfer added to the shared counter, so that ending it takes exactly those off.
class TransferBytes {
 public:
  explicit TransferBytes(std::atomic<std::int64_t>* total) : total_(total) {}
  void Add(std::int64_t n);
  // Takes every byte this transfer counted off the total; later Adds are refused.
  std::int64_t Revoke();
  std::int64_t Counted() const { return counted_.load(); }

 private:
  std::atomic<std::int64_t>* const total_;
  std::atomic<std::int64_t> counted_{0};
  std::atomic<bool> revoked_{false};
};

// "{0}/{1} ({2}/s)".
std::string ProgressText(const std::string& done, const std::string& total, const std::string& speed);

}  // namespace updater
