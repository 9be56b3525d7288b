// Lazily created process-wide instances: Singleton<T>::Instance() makes T with its default
// constructor on first access; Destroy() calls its Dispose and forgets it (the next Instance makes
// a new one). Constructing a second T while one is registered logs
// "Assert failed:sInstance != null" and still completes.
//
// Usage: class ConfigManager : public Singleton<ConfigManager> { ... };
// Ownership: the singleton holds the instance; Instance() hands out shared ownership, so a caller
// that still holds it after Destroy() keeps a valid (disposed) object.
// Thread-safety: none; main thread only.
#pragma once

#include <memory>

#include "foundation/logger.h"

namespace Core {

template <typename T>
class Singleton {
 public:
  static std::shared_ptr<T> Instance() {
    if (!sInstance) sInstance = std::shared_ptr<T>(new T());
    return sInstance;
  }
  static bool HasInstance() { return sInstance != nullptr; }

  static void Destroy() {
    if (!sInstance) return;
    std::shared_ptr<T> old = sInstance;
    old->Dispose();
    if (sInstance == old) sInstance.reset();
  }

  virtual void Dispose() {}
  virtual ~Singleton() = default;

 protected:
  Singleton() { Logger::Assert(sInstance == nullptr, "sInstance != null"); }

 private:
  static inline std::shared_ptr<T> sInstance;
};

}  // namespace Core
