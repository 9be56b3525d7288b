// A ring of slots addressed by absolute indices that only grow: an entry put at index n lives in
// slot n AND modMask until a get passes it. T is a handle type (pointer, shared_ptr, optional):
// T{} is the empty entry, which gets skip (TrySetValue with T{} withdraws an entry in place; it
// still counts against the capacity until a get passes it).
//
// The indices are 64-bit, so they never overflow in practice.
// Failure: a put on a full ring and a set outside the live range log an error and answer -1 /
// false; a capacity above 2^30 raises ArgumentError.
// Thread-safety: none; the owner locks (the bundle-stream pool does).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/empty_value.h"
#include "foundation/errors.h"
#include "foundation/logger.h"

namespace Core {

template <typename T>
class RingArray {
 public:
  explicit RingArray(int capacity) : Capacity(capacity) {
    if (capacity > (1 << 30)) throw ArgumentError("RingArray: capacity too large:" + std::to_string(capacity));
    std::size_t size = 8;
    while (size < static_cast<std::size_t>(capacity > 0 ? capacity : 0)) size <<= 1;
    buffer_.resize(size);
    modMask_ = size - 1;
  }

  // The index the value was stored at, or -1 when full.
  std::int64_t TryPutValue(T value) {
    if (IsFullCapacity()) {
      Logger::LogErrorFormat("RingBuffer::PutValue out of capacity (readIndex:{0} writeIndex:{1} capacity:{2})",
                             readIndex_, writeIndex_, Capacity);
      return -1;
    }
    const std::int64_t index = writeIndex_;
    Slot(index) = std::move(value);
    ++writeIndex_;
    return index;
  }

  // Takes the oldest present entry (clearing its slot); false with value = T{} when none.
  bool TryGetValue(T& value) {
    while (readIndex_ < writeIndex_) {
      T& slot = Slot(readIndex_);
      ++readIndex_;
      if (!IsEmptyValue(slot)) {
        value = std::move(slot);
        slot = T{};
        return true;
      }
      slot = T{};
    }
    value = T{};
    return false;
  }

  bool TrySetValue(std::int64_t toIndex, T value) {
    if (toIndex < readIndex_ || toIndex >= writeIndex_) {
      Logger::LogErrorFormat(
          "RingBuffer::TrySetValue out of capacity (index:{0} readIndex:{1} writeIndex:{2} capacity:{3})",
          toIndex, readIndex_, writeIndex_, Capacity);
      return false;
    }
    Slot(toIndex) = std::move(value);
    return true;
  }

  bool IsFullCapacity() const { return writeIndex_ - readIndex_ >= Capacity; }

  void Clear() {
    for (std::int64_t i = readIndex_; i < writeIndex_; ++i) Slot(i) = T{};
    readIndex_ = 0;
    writeIndex_ = 0;
    for (const T& slot : buffer_) Logger::Assert(IsEmptyValue(slot), "buffer[i] != null");
  }

  std::int64_t ReadIndex() const { return readIndex_; }
  std::int64_t WriteIndex() const { return writeIndex_; }
  std::size_t SlotCount() const { return buffer_.size(); }

  const int Capacity;  // as given; fixed

 private:
  T& Slot(std::int64_t index) { return buffer_[static_cast<std::size_t>(index) & modMask_]; }

  std::vector<T> buffer_;
  std::size_t modMask_ = 0;
  std::int64_t readIndex_ = 0;
  std::int64_t writeIndex_ = 0;
};

}  // namespace Core
