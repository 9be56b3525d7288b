// The base of everything the engine owns (scene objects and components), and Handle<T>, the
// weak reference by which everything else reaches them.
//
// Ownership: the engine holds the only owning references; it drops them when it destroys an
// object (at the end of the frame for Destroy, at once for DestroyImmediate). A Handle never
// keeps an object alive and answers "not alive" (equal to null) as soon as the object is
// destroyed, even while some code still holds a strong reference for the duration of a call.
//
// Thread-safety: engine objects are main-thread only. A Handle may be copied on any thread, but
// dereferenced on the main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace platform {

class EngineObject : public std::enable_shared_from_this<EngineObject> {
 public:
  virtual ~EngineObject() = default;
  EngineObject(const EngineObject&) = delete;
  EngineObject& operator=(const EngineObject&) = delete;

  // Unique for the life of the process; never 0.
  int GetInstanceID() const { return instanceId_; }
  // True once the engine has destroyed the object (not merely asked to).
  bool IsDestroyed() const { return destroyed_; }
  // True between Destroy() and the actual destruction at the end of the frame.
  bool IsPendingDestroy() const { return pendingDestroy_; }

 protected:
  // What the engine destroys an object as, known without a dynamic_cast (a destruction asks at
  // every component it takes away).
  enum class Kind : unsigned char { kOther, kComponent, kSceneObject };
  // Inline: every component's constructor runs it (at each play of a sound, twice).
  EngineObject() : instanceId_(++lastInstanceId_) {}
  explicit EngineObject(Kind kind) : instanceId_(++lastInstanceId_), kind_(kind) {}

 private:
  friend struct EngineAccess;
  static int lastInstanceId_;  // main thread only, as are engine objects
  int instanceId_;
  bool destroyed_ = false;
  bool pendingDestroy_ = false;
  bool destroying_ = false;  // destruction callbacks are running
  Kind kind_ = Kind::kOther;
};

// The owning reference the engine keeps (null once the engine has let go).
template <class T>
std::shared_ptr<EngineObject> SharedOf(T* obj) {
  auto* base = const_cast<EngineObject*>(static_cast<const EngineObject*>(obj));
  // Not shared_from_this: an object the engine does not own (yet) is a normal answer here, not
  // an exception to throw and catch on every callback bound to it.
  return base->weak_from_this().lock();
}

// A weak reference to an engine object of type T (EngineObject or a subclass): the object's own
// weak reference (shared by every Handle to it, so its storage is never reused while a Handle
// remains) and the address it was made from. Reading it takes no reference count: while the
// engine still owns the object the address is valid, and the engine lets go on the main thread
// only, where Handles are read.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  // From a live object; a null pointer, or an object the engine does not own, gives a null handle.
  Handle(T* obj) {
    if (!obj) return;
    // The object's own weak reference as it is: converting it to another type would lock it.
    weak_ = const_cast<EngineObject*>(static_cast<const EngineObject*>(obj))->weak_from_this();
    if (!weak_.expired()) obj_ = obj;
  }
  Handle(const std::shared_ptr<T>& obj) : weak_(obj), obj_(obj.get()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Handle(const Handle<U>& other) : weak_(other.weak_), obj_(other.obj_) {}
  // From a handle of a derived type that is let go: its weak reference moves (no count changes);
  // `other` is left empty.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Handle(Handle<U>&& other) noexcept : weak_(std::move(other.weak_)), obj_(other.obj_) {
    other.obj_ = nullptr;
  }

  bool Alive() const { return Get() != nullptr; }
  explicit operator bool() const { return Alive(); }
  // The object, or null when it is gone. Valid for the current call on the main thread.
  T* Get() const {
    return !weak_.expired() && !static_cast<const EngineObject*>(obj_)->IsDestroyed() ? obj_ : nullptr;
  }
  T* operator->() const { return Get(); }
  // Whether the handle was made from `p`: a compare of the stored address, with no lock and no
  // reference count. It says nothing about liveness (true for a destroyed object the handle was
  // made from); while the handle remains, the object's storage is not reused, so no other object
  // can have that address. An empty handle stores null, so Is(nullptr) is true for it.
  bool Is(const T* p) const { return obj_ == p; }
  // An owning reference for the current call (null when the object is gone).
  std::shared_ptr<T> lock() const {
    auto p = weak_.lock();
    if (!p || static_cast<const EngineObject*>(obj_)->IsDestroyed()) return nullptr;
    return std::shared_ptr<T>(std::move(p), obj_);
  }
  // A weak_ptr of the handle's type (takes a reference for a moment to make it; empty when gone).
  std::weak_ptr<T> weak() const { return lock(); }
  void Reset() {
    weak_.reset();
    obj_ = nullptr;
  }

  // A destroyed object equals null and every other destroyed object.
  friend bool operator==(const Handle& h, std::nullptr_t) { return !h.Alive(); }
  friend bool operator==(const Handle& a, const Handle& b) { return a.Get() == b.Get(); }

  // Dynamic downcast: null when the object is not a U.
  template <class U>
  Handle<U> As() const {
    Handle<U> out;
    if (U* u = dynamic_cast<U*>(Get())) {
      out.weak_ = weak_;
      out.obj_ = u;
    }
    return out;
  }

 private:
  template <class U>
  friend class Handle;
  std::weak_ptr<EngineObject> weak_;
  T* obj_ = nullptr;  // read only while weak_ has not expired
};

// A weak reference for binding callbacks to an engine object (null pointer: empty weak_ptr). It
// expires when the engine destroys the object, unless a call into that object is still running.
template <class T>
std::weak_ptr<T> WeakRef(T* obj) {
  if (!obj) return {};
  return std::static_pointer_cast<T>(SharedOf(obj));
}

}  // namespace platform
