// CallBackSlot: a connection's callback field, read and replaced from any thread.
//
// The game sets a connection's callbacks on the main thread while its completion threads read
// them; Get() hands out a copy (one reference-count increment) that the caller runs without the
// lock. Take() empties the slot and answers what it held in one step, so a one-shot callback (the
// connect result) is called at most once even when two threads race for it.
//
// Thread-safety: every operation may be called from any thread; mu_ guards the value.
#pragma once

#include <mutex>
#include <utility>

namespace Core {

template <typename CB>
class CallBackSlot {
 public:
  CallBackSlot() = default;
  CallBackSlot(const CallBackSlot&) = delete;
  CallBackSlot& operator=(const CallBackSlot&) = delete;

  CallBackSlot& operator=(CB value) {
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
