// A callback slot that may be read and replaced from any thread: Logger's sinks, a connection's
// callbacks (set by the game on the main thread, read by completion threads).
//
// Get() hands out a copy (one reference-count increment under the lock); the caller runs it
// without the lock, so a sink may replace itself or log while it runs. Take() empties the slot and
// answers what it held in one step, so a one-shot callback (a connect result) is called at most
// once even when two threads race for it.
//
// Thread-safety: every operation may be called from any thread; mu_ guards the value.
// Constant-initialised, so a static slot is usable before any dynamic initialiser runs.
#pragma once

#include <mutex>
#include <utility>

namespace Core {

template <typename CB>
class LockedCallBack {
 public:
  constexpr LockedCallBack() = default;
  LockedCallBack(const LockedCallBack&) = delete;
  LockedCallBack& operator=(const LockedCallBack&) = delete;

  LockedCallBack& operator=(CB value) {
    Set(std::move(value));
    return *this;
  }
  void Set(CB value) {
    CB old;
    {
      std::lock_guard<std::mutex> lock(mu_);
      old = std::exchange(value_, std::move(value));
    }
    // old's targets are released here, outside the lock
  }
  CB Get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return value_;
  }
  operator CB() const { return Get(); }  // NOLINT: reads like the field it stands for
  CB Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(value_, CB());
  }
  // Stores `value` only when the slot is empty; answers whether it did.
  bool SetIfEmpty(CB value) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!value_.IsEmpty()) return false;
    value_ = std::move(value);
    return true;
  }
  void Clear() { Set(CB()); }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(mu_);
    return !value_.IsEmpty();
  }

 private:
  mutable std::mutex mu_;
  CB value_;  // guarded by mu_
};

}  // namespace Core
