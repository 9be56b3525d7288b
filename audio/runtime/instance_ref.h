// InstanceRef<T>: the weak reference the middleware's lists keep to an engine component. It
// answers the component while the engine still owns it and it is not destroyed, and null after.
// Reading one takes no reference count, so a pass over a thousand entries costs
// loads, not atomic read-modify-writes. Making one is one count (a copy of the object's own weak
// reference).
//
// Ownership: none (a weak reference to the object and the address it was made from).
// Thread-safety: main thread only: the answer is valid for the current call, while nothing else
// can let the component go. Failure: a null or already destroyed component makes an empty
// reference.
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

}  // namespace Sonivo
