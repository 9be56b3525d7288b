// Test helper: binds Logger's sinks to a thread-safe record and unbinds them on destruction.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "foundation/logger.h"

namespace Core::testing {

// Waits until pred() holds, at most `seconds`; answers whether it does.
template <typename P>
bool WaitUntil(P pred, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class LogSink {
 public:
  LogSink() {
    Logger::OnLog = Bind("Log");
    Logger::OnLogWarn = Bind("Warning");
    Logger::OnLogError = Bind("Error");
    Logger::OnLogException = Bind("Exception");
  }
  ~LogSink() {
    Logger::OnLog.Clear();
    Logger::OnLogWarn.Clear();
    Logger::OnLogError.Clear();
    Logger::OnLogException.Clear();
  }
  // "Type:message" lines in order.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }
  std::size_t Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::size_t n = 0;
    for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  Logger::Sink Bind(std::string type) {
    return Logger::Sink::Lambda(this, [this, type](const std::string& m) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(type + ":" + m);
    });
  }
  mutable std::mutex mu_;
  std::vector<std::string> lines_;  // guarded by mu_
};

}  // namespace Core::testing
