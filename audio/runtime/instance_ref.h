// InstanceRef<T>: the weak reference the frame driver's lists keep to an engine component. It
// answers the component while the engine still owns it and it is not destroyed, and null after;
// unlike Handle<T>::Get it takes no reference count, so a pass over a thousand entries costs
// loads, not atomic read-modify-writes.
//
// Ownership: none (a weak_ptr and the address it was made from). Thread-safety: main thread only:
// the answer is valid for the current call, while nothing else can let the component go.
// Failure: a null or already destroyed component makes an empty reference.
#pragma once

#include <memory>

#include "platform/engine/engine_object.h"

namespace Sonivo {

template <class T>
class InstanceRef {
 public:
  InstanceRef() = default;
  explicit InstanceRef(T* obj) : weak_(obj ? platform::WeakRef(obj) : std::weak_ptr<T>()), ptr_(obj) {}
  // From the weak reference the caller already holds to `obj`.
  InstanceRef(T* obj, std::weak_ptr<T> weak) : weak_(std::move(weak)), ptr_(obj) {}

  T* Get() const {
    // Not expired: the engine (or a caller mid-call) still owns it, so the address is valid.
    return !weak_.expired() && !static_cast<const platform::EngineObject*>(ptr_)->IsDestroyed() ? ptr_ : nullptr;
  }
  bool Alive() const { return Get() != nullptr; }
  bool Is(const T* obj) const { return ptr_ == obj; }

 private:
  std::weak_ptr<T> weak_;
  T* ptr_ = nullptr;
};

}  // namespace Sonivo
