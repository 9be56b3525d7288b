// Process-wide switches. IsEnabledBloom (default on) is read by the bloom image effect, which
// renders only while it is true. Thread-safety: an atomic; read and written by anyone.
#pragma once

#include <atomic>

namespace Core {

class GlobalSettings {
 public:
  GlobalSettings() = delete;
  static inline std::atomic<bool> IsEnabledBloom{true};
};

}  // namespace Core
