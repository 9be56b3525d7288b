// InstanceRef<T>: the weak reference the middleware's lists keep to an engine component. It
// answers the component while the engine still owns it and it is not destroyed, and null after;
// unlike Handle<T>::Get it takes no reference count, so a pass over a thousand entries costs
// loads, not atomic read-modify-writes. Making one is one count too (a copy of the object's own
// weak reference), where a Handle made from a pointer takes the object's count and lets it go.
// HandleTo(obj) makes a Handle<T> from a live pointer with one count less than Handle(obj).
//
// Ownership: none (a weak reference to the object and the address it was made from).
// Thread-safety: main thread only: the answer is valid for the current call, while nothing else
// can let the component go. Failure: a null or already destroyed component makes an empty
// reference (and HandleTo a null handle).
#pragma once

#include <memory>

#include "platform/engine/engine_object.h"

namespace Sonivo {

template <class T>
class InstanceRef {
 public:
  InstanceRef() = default;
  explicit InstanceRef(T* obj) : weak_(obj ? Base(obj)->weak_from_this() : std::weak_ptr<const platform::EngineObject>()), ptr_(obj) {}

  T* Get() const {
    // Not expired: the engine (or a caller mid-call) still owns it, so the address is valid.
    return !weak_.expired() && !Base(ptr_)->IsDestroyed() ? ptr_ : nullptr;
  }
  bool Alive() const { return Get() != nullptr; }
  bool Is(const T* obj) const { return ptr_ == obj; }

 private:
  static const platform::EngineObject* Base(const T* obj) { return static_cast<const platform::EngineObject*>(obj); }

  std::weak_ptr<const platform::EngineObject> weak_;
  T* ptr_ = nullptr;
};

template <class T>
platform::Handle<T> HandleTo(T* obj) {
  if (!obj) return {};
  // shared_from_this takes the count from the object's own weak reference without copying it.
  try {
    return platform::Handle<T>(std::static_pointer_cast<T>(static_cast<platform::EngineObject*>(obj)->shared_from_this()));
  } catch (const std::bad_weak_ptr&) {
    return {};
  }
}

}  // namespace Sonivo
