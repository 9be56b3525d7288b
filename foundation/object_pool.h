// A pool of reusable elements, last in first out. T is a handle type (a pointer, shared_ptr or
// optional): an empty entry on the stack is replaced by a new element on Get.
//
// Ownership: the pool holds the idle elements; a handed-out element belongs to its user until
// Release. Failure: Get with no OnInstance raises InvalidOperation; releasing the element that is
// already on top of the stack logs "Internal error. Trying to destroy object that is already
// released to pool." and changes nothing. Exceptions of the callbacks reach the caller.
// Thread-safety: none (main thread).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/callback.h"
#include "foundation/empty_value.h"
#include "foundation/logger.h"

namespace Core {

template <typename T>
class ObjectPool {
 public:
  explicit ObjectPool(int count) { stack_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0); }
  ObjectPool(int count, CallBackT<T> onInstance, CallBack<T> onGet, CallBack<T> onRelease)
      : ObjectPool(count) {
    OnInstance = std::move(onInstance);
    OnGet = std::move(onGet);
    OnRelease = std::move(onRelease);
  }

  T Get() {
    T element{};
    bool have = false;
    if (!stack_.empty()) {
      element = std::move(stack_.back());
      stack_.pop_back();
      have = !IsEmptyValue(element);
    }
    if (!have) {
      if (OnInstance.IsEmpty()) throw InvalidOperation("ObjectPool: OnInstance is not set");
      element = OnInstance();
      ++CountAll;
    }
    if (!OnGet.IsEmpty()) OnGet(element);
    return element;
  }

  void Release(T element) {
    if (!stack_.empty() && stack_.back() == element) {
      Logger::LogError("Internal error. Trying to destroy object that is already released to pool.");
      return;
    }
    if (!OnRelease.IsEmpty()) OnRelease(element);
    stack_.push_back(std::move(element));
  }

  void Clear() {
    while (!stack_.empty()) {
      T element = std::move(stack_.back());
      stack_.pop_back();
      if (!OnDestory.IsEmpty()) OnDestory(element);
    }
  }

  int CountActive() const { return CountAll - CountInactive(); }
  int CountInactive() const { return static_cast<int>(stack_.size()); }

  int CountAll = 0;  // elements ever made by this pool
  CallBackT<T> OnInstance;
  CallBack<T> OnGet;
  CallBack<T> OnRelease;
  CallBack<T> OnDestory;

 private:
  std::vector<T> stack_;  // idle elements, top at the back
};

}  // namespace Core
