// A base for engine components of which one lives at a time, reachable as T::Instance().
//
// The engine's creation step runs Created (the subclass stores itself there with SetInstance),
// its destruction step runs Destroyed (forgets the instance when it is this component).
// Subclasses override Created/Destroyed rather than Awake/OnDestroy.
//
// Ownership: the engine owns the component; the stored instance is a handle, so Instance() is
// null as soon as the component is destroyed. It never creates a component.
// Thread-safety: main thread only.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/engine_object.h"

namespace Core {

template <typename T>
class SingletonBehaviour : public platform::Component {
 public:
  // The live instance, or null. Valid for the current call.
  static T* Instance() { return sInstance.Get(); }

 protected:
  void Awake() override { Created(); }
  void OnDestroy() override { Destroyed(); }

  virtual void Created() {}
  virtual void Destroyed() {
    // A second component of T being destroyed does not unregister the living one.
    if (sInstance.Get() == nullptr || sInstance.Get() == static_cast<T*>(this)) sInstance.Reset();
  }

  static void SetInstance(T* instance) { sInstance = platform::Handle<T>(instance); }

 private:
  static inline platform::Handle<T> sInstance;
};

}  // namespace Core
