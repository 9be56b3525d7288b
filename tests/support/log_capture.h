// The capture of the framework's log for tests and benchmarks: binds the four Logger sinks for its
// lifetime and keeps every line with its level, 'I' (log), 'W' (warning), 'E' (error) and 'X'
// (exception); a line reads "<level>:<text>". Header-only (needs the foundation library).
// Thread-safe: lines may arrive from any thread, also after the capture is gone (they are then
// dropped with the shared record). Only one capture is bound at a time: the last one made.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/logger.h"

namespace test_support {

class LogCapture {
 public:
  struct Record {
    char level;
    std::string text;
  };

  LogCapture() {
    Core::Logger::OnLog = Sink('I');
    Core::Logger::OnLogWarn = Sink('W');
    Core::Logger::OnLogError = Sink('E');
    Core::Logger::OnLogException = Sink('X');
  }
  ~LogCapture() {
    Core::Logger::OnLog.Clear();
    Core::Logger::OnLogWarn.Clear();
    Core::Logger::OnLogError.Clear();
    Core::Logger::OnLogException.Clear();
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> Records() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->records;
  }
  // "<level>:<text>" lines in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& r : Records()) out.push_back(std::string(1, r.level) + ":" + r.text);
    return out;
  }
  // The texts of one level in order.
  std::vector<std::string> Texts(char level) const {
    std::vector<std::string> out;
    for (const auto& r : Records())
      if (r.level == level) out.push_back(r.text);
    return out;
  }
  // Lines that contain `part` ("E:text" matches "E:te" and "text").
  std::size_t Count(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& l : Lines()) n += l.find(part) != std::string::npos;
    return n;
  }
  bool Has(const std::string& part) const { return Count(part) > 0; }
  // Lines of this level whose text contains `part`.
  std::size_t Count(char level, const std::string& part) const {
    std::size_t n = 0;
    for (const auto& r : Records()) n += r.level == level && r.text.find(part) != std::string::npos;
    return n;
  }
  bool Has(char level, const std::string& part) const { return Count(level, part) > 0; }
  void Clear() {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->records.clear();
  }
  // Every line, one a row, for a failure message.
  std::string Dump() const {
    std::string out;
    for (const auto& l : Lines()) out += l + "\n";
    return out;
  }

 private:
  struct State {
    mutable std::mutex mu;
    std::vector<Record> records;  // guarded by mu
  };
  Core::Logger::Sink Sink(char level) {
    auto state = state_;
    return Core::Logger::Sink::Lambda([state, level](const std::string& text) {
      std::lock_guard<std::mutex> lock(state->mu);
      state->records.push_back({level, text});
    });
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace test_support
