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
  // The object's own weak reference as it is (converting it to a const one would lock it).
  explicit InstanceRef(T* obj) : weak_(obj ? Mutable(obj)->weak_from_this() : std::weak_ptr<platform::EngineObject>()), ptr_(obj) {}

  T* Get() const {
    // Not expired: the engine (or a caller mid-call) still owns it, so the address is valid.
    return !weak_.expired() && !Base(ptr_)->IsDestroyed() ? ptr_ : nullptr;
  }
  bool Alive() const { return Get() != nullptr; }
  bool Is(const T* obj) const { return ptr_ == obj; }

 private:
  static const platform::EngineObject* Base(const T* obj) { return static_cast<const platform::EngineObject*>(obj); }
  static platform::EngineObject* Mutable(T* obj) { return const_cast<platform::EngineObject*>(Base(obj)); }

  std::weak_ptr<platform::EngineObject> weak_;
  T* ptr_ = nullptr;
};

}  // namespace Sonivo
