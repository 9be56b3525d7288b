// The main-thread pump of tests and benchmarks that run the framework without the engine's frame
// loop: one pass of the framework's main-thread services in the frame loop's order. Header-only
// (needs the foundation library); call from the main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"

namespace test_support {

inline void PumpOnce() {
  Core::TimerManager::Update();
  Core::ThreadHelper::Update();
}

// Pumps until `done` holds or `timeout_ms` has passed; answers whether it holds.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    PumpOnce();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // one frame
  }
}
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return PumpUntil(done, static_cast<int>(limit.count()));
}

}  // namespace test_support
