// Bounded polling for tests and benchmarks: waits until a condition holds. Header-only; the
// condition runs on the calling thread.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// Polls `pred` until it holds or `timeout_ms` has passed; answers whether it holds.
template <typename P>
bool WaitUntil(P&& pred, int timeout_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
