// Multicast callbacks: the type in which every asynchronous answer of the runtime is delivered.
//
//   CallBack<>                 takes nothing, returns nothing
//   CallBack<A...>             takes A..., returns nothing
//   CallBackT<R, A...>         takes A..., returns R (the result type comes first)
//   CallBackArgs               takes one array of objects (ObjectArray)
//
// A callback is a value holding an ordered list of targets. Each target is a callable plus an
// identity (function id, target object):
//   - Bind(obj, &T::Method)          target obj (a raw pointer: the caller keeps obj alive);
//   - Bind(shared_ptr / weak_ptr, m) target the object, held weakly: once the object is gone the
//                                    target is skipped when called and HasTarget() is false;
//   - CallBack<A...>(&FreeFunction)  no target object; the function id is the function pointer;
//   - Bind(platform::Handle<T>, m)   an engine object through its handle: gone once destroyed;
//                                    a raw pointer to an engine object the engine owns is
//                                    watched the same way;
//   - Lambda(fn), Lambda(target, fn) a lambda with no target or with the given one (raw pointer,
//                                    shared_ptr, weak_ptr or handle as above). Each call of Lambda makes a
//                                    new function id, so two separately made lambdas never compare
//                                    equal; copies do.
// Equality is by the ordered list of identities, so Remove(Bind(this, &T::M)) removes what an
// earlier Bind(this, &T::M) added. HasTarget() answers for the last target: the timers and the
// global events do not call a callback whose last target has no (live) target object.
//
// Calling runs the targets in order on the calling thread; an exception thrown by one stops the
// call and reaches the caller. A CallBackT returns the last result; calling a CallBackT in which
// no target ran (empty, or every target gone) raises InvalidOperation. Calling an empty CallBack
// does nothing.
//
// Thread-safety: the target list is immutable and shared between copies (copying is one
// reference-count increment), so one callback value may be copied and called from several threads
// at once. Changing one callback object (Add, Remove, assignment) while another thread reads that
// same object is a race, as for any value; publish through a lock (see Logger's sinks).
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "platform/engine/engine_object.h"

namespace Core {

// The identity of one bound function: its type plus the bytes of the function or member
// pointer, or a number unique to one wrapped lambda.
class CallBackFunctionId {
 public:
  CallBackFunctionId() = default;

  template <typename F>
  static CallBackFunctionId Of(const F& pointer) {
    static_assert(std::is_trivially_copyable_v<F> && sizeof(F) <= kMaxBytes,
                  "function ids are made from plain function or member pointers");
    CallBackFunctionId id;
    id.type_ = &typeid(F);
    std::memcpy(id.bytes_.data(), &pointer, sizeof(F));
    return id;
  }

  // A fresh id, never handed out before (thread-safe).
  static CallBackFunctionId Unique();

  friend bool operator==(const CallBackFunctionId& a, const CallBackFunctionId& b) {
    if (a.type_ != b.type_ && (a.type_ == nullptr || b.type_ == nullptr || *a.type_ != *b.type_))
      return false;
    return a.bytes_ == b.bytes_;
  }

 private:
  static constexpr std::size_t kMaxBytes = 16;
  const std::type_info* type_ = nullptr;
  std::array<unsigned char, kMaxBytes> bytes_{};
};

// The target object of one callback target.
struct CallBackTarget {
  const void* object = nullptr;      // identity; null: no target object (free function)
  std::weak_ptr<const void> watch;   // the object, when it is reached through a weak reference
  const platform::EngineObject* engine = nullptr;  // set for engine objects: destroyed = gone
  bool watched = false;

  // A strong reference for the length of a call, or null when the object is gone (expired, or
  // an engine object the engine has destroyed). Only for watched targets.
  std::shared_ptr<const void> Lock() const noexcept {
    std::shared_ptr<const void> p = watch.lock();
    if (p && engine != nullptr && engine->IsDestroyed()) return nullptr;
    return p;
  }
  // The target object is there: set, and alive when watched.
  bool Present() const noexcept { return object != nullptr && (!watched || Lock() != nullptr); }
};

namespace callback_detail {

template <typename T>
const void* Identity(const T* p) {
  if constexpr (std::is_polymorphic_v<T>) {
    return p ? dynamic_cast<const void*>(p) : nullptr;  // the same object through any base
  } else {
    return static_cast<const void*>(p);
  }
}

// A target watched through `sp` (null sp: no target object).
template <typename T>
CallBackTarget Watched(const std::shared_ptr<T>& sp) {
  CallBackTarget t;
  t.object = Identity(static_cast<const T*>(sp.get()));
  t.watch = std::weak_ptr<const void>(std::shared_ptr<const void>(sp));
  t.watched = true;
  if constexpr (std::is_base_of_v<platform::EngineObject, T>) {
    t.engine = sp.get();
  }
  return t;
}

// A raw target; an engine object that the engine already owns is watched instead, so a
// callback bound to a component never runs after the component is destroyed.
template <typename T>
CallBackTarget Raw(T* p) {
  if constexpr (std::is_base_of_v<platform::EngineObject, T>) {
    if (p != nullptr) {
      std::shared_ptr<platform::EngineObject> owner = platform::SharedOf(p);
      if (owner) return Watched(std::shared_ptr<T>(owner, p));
    }
  }
  CallBackTarget t;
  t.object = Identity(static_cast<const T*>(p));
  return t;
}

}  // namespace callback_detail

template <typename R, typename... A>
class BasicCallBack {
  static_assert(!std::is_reference_v<R>, "a callback returns a value");

 public:
  using Result = R;
  using Invoker = std::function<R(A...)>;

  struct Entry {
    CallBackFunctionId function;
    CallBackTarget target;
    Invoker invoke;
  };

  // No target at all.
  constexpr BasicCallBack() noexcept = default;
  constexpr BasicCallBack(std::nullptr_t) noexcept {}  // NOLINT: absent, as a null delegate

  // A free function: no target object. A null pointer gives the empty callback.
  BasicCallBack(R (*function)(A...)) {  // NOLINT: implicit, like a delegate
    if (function == nullptr) return;
    Entry e;
    e.function = CallBackFunctionId::Of(function);
    e.invoke = [function](A... args) -> R { return function(args...); };
    list_ = MakeList(std::move(e));
  }

  // A method of obj, which the caller keeps alive as long as the callback may run.
  // A null obj raises ArgumentError.
  template <typename T, typename M>
  static BasicCallBack Bind(T* obj, M method) {
    static_assert(std::is_member_function_pointer_v<M>, "Bind takes a member function");
    static_assert(std::is_invocable_v<M, T*, A&...>, "the method does not take these arguments");
    if (obj == nullptr) throw ArgumentError("CallBack.Bind: null target");
    Entry e;
    e.function = CallBackFunctionId::Of(method);
    e.target = callback_detail::Raw(obj);
    e.invoke = [obj, method](A... args) -> R { return Call(method, obj, args...); };
    return BasicCallBack(MakeList(std::move(e)));
  }

  // A method of an object held weakly: skipped once the object is gone.
  template <typename T, typename M>
  static BasicCallBack Bind(const std::weak_ptr<T>& obj, M method) {
    static_assert(std::is_member_function_pointer_v<M>, "Bind takes a member function");
    Entry e;
    e.function = CallBackFunctionId::Of(method);
    std::shared_ptr<T> locked = obj.lock();
    e.target = callback_detail::Watched(locked);
    T* raw = locked.get();  // called only while Invoke holds the target alive
    e.invoke = [raw, method](A... args) -> R { return Call(method, raw, args...); };
    return BasicCallBack(MakeList(std::move(e)));
  }

  template <typename T, typename M>
  static BasicCallBack Bind(const std::shared_ptr<T>& obj, M method) {
    return Bind(std::weak_ptr<T>(obj), method);
  }

  // A lambda (or any callable) without a target object.
  template <typename F>
  static BasicCallBack Lambda(F fn) {
    Entry e;
    e.function = CallBackFunctionId::Unique();
    e.invoke = Wrap(std::move(fn));
    return BasicCallBack(MakeList(std::move(e)));
  }

  // A lambda with a target object that the caller keeps alive. A null target means none.
  template <typename T, typename F>
  static BasicCallBack Lambda(T* target, F fn) {
    Entry e;
    e.function = CallBackFunctionId::Unique();
    e.target = callback_detail::Raw(target);
    e.invoke = Wrap(std::move(fn));
    return BasicCallBack(MakeList(std::move(e)));
  }

  // A lambda whose target object is held weakly: skipped once the object is gone.
  template <typename T, typename F>
  static BasicCallBack Lambda(const std::weak_ptr<T>& target, F fn) {
    Entry e;
    e.function = CallBackFunctionId::Unique();
    e.target = callback_detail::Watched(target.lock());
    e.invoke = Wrap(std::move(fn));
    return BasicCallBack(MakeList(std::move(e)));
  }

  template <typename T, typename F>
  static BasicCallBack Lambda(const std::shared_ptr<T>& target, F fn) {
    return Lambda(std::weak_ptr<T>(target), std::move(fn));
  }

  // Engine objects reached through a handle: gone once the engine destroys them.
  template <typename T, typename M>
  static BasicCallBack Bind(const platform::Handle<T>& obj, M method) {
    return Bind(std::weak_ptr<T>(obj.lock()), method);
  }
  template <typename T, typename F>
  static BasicCallBack Lambda(const platform::Handle<T>& target, F fn) {
    return Lambda(std::weak_ptr<T>(target.lock()), std::move(fn));
  }

  // --- the target list ---

  bool IsEmpty() const noexcept { return !list_ || list_->empty(); }
  explicit operator bool() const noexcept { return !IsEmpty(); }
  std::size_t Count() const noexcept { return list_ ? list_->size() : 0; }
  const std::vector<Entry>& Entries() const noexcept {
    static const std::vector<Entry> kNone;
    return list_ ? *list_ : kNone;
  }

  // The last target has a target object and it is alive.
  bool HasTarget() const noexcept { return !IsEmpty() && list_->back().target.Present(); }

  // Appends other's targets.
  BasicCallBack& Add(const BasicCallBack& other) {
    if (other.IsEmpty()) return *this;
    if (IsEmpty()) {
      list_ = other.list_;
      return *this;
    }
    auto next = std::make_shared<std::vector<Entry>>(*list_);
    next->insert(next->end(), other.list_->begin(), other.list_->end());
    list_ = std::move(next);
    return *this;
  }

  // Removes the last run of targets equal to other's whole list, if there is one.
  BasicCallBack& Remove(const BasicCallBack& other) {
    if (IsEmpty() || other.IsEmpty() || other.Count() > Count()) return *this;
    const auto& mine = *list_;
    const auto& theirs = *other.list_;
    for (std::size_t start = mine.size() - theirs.size() + 1; start-- > 0;) {
      bool match = true;
      for (std::size_t k = 0; k < theirs.size() && match; ++k)
        match = SameIdentity(mine[start + k], theirs[k]);
      if (!match) continue;
      auto next = std::make_shared<std::vector<Entry>>();
      next->reserve(mine.size() - theirs.size());
      next->insert(next->end(), mine.begin(), mine.begin() + start);
      next->insert(next->end(), mine.begin() + start + theirs.size(), mine.end());
      list_ = next->empty() ? nullptr : std::move(next);
      break;
    }
    return *this;
  }

  void Clear() noexcept { list_.reset(); }

  BasicCallBack& operator+=(const BasicCallBack& other) { return Add(other); }
  BasicCallBack& operator-=(const BasicCallBack& other) { return Remove(other); }
  friend BasicCallBack operator+(BasicCallBack a, const BasicCallBack& b) { return a.Add(b); }
  friend BasicCallBack operator-(BasicCallBack a, const BasicCallBack& b) { return a.Remove(b); }

  friend bool operator==(const BasicCallBack& a, const BasicCallBack& b) {
    if (a.Count() != b.Count()) return false;
    if (a.IsEmpty()) return true;
    for (std::size_t i = 0; i < a.Count(); ++i)
      if (!SameIdentity((*a.list_)[i], (*b.list_)[i])) return false;
    return true;
  }

  // --- calling ---

  R operator()(A... args) const { return Invoke(args...); }

  R Invoke(A... args) const {
    // A snapshot: a target that reassigns or clears this callback does not pull the list away.
    std::shared_ptr<const std::vector<Entry>> list = list_;
    if constexpr (std::is_void_v<R>) {
      if (!list) return;
      for (const Entry& e : *list) {
        std::shared_ptr<const void> keep;  // holds a watched target alive for the call
        if (e.target.watched && !(keep = e.target.Lock())) continue;
        e.invoke(args...);
      }
    } else {
      std::optional<R> last;
      if (list) {
        for (const Entry& e : *list) {
          std::shared_ptr<const void> keep;
          if (e.target.watched && !(keep = e.target.Lock())) continue;
          last.emplace(e.invoke(args...));
        }
      }
      if (!last) throw InvalidOperation("CallBack: no target to call");
      return std::move(*last);
    }
  }

 private:
  explicit BasicCallBack(std::shared_ptr<const std::vector<Entry>> list) : list_(std::move(list)) {}

  static std::shared_ptr<const std::vector<Entry>> MakeList(Entry e) {
    auto list = std::make_shared<std::vector<Entry>>();
    list->push_back(std::move(e));
    return list;
  }

  static bool SameIdentity(const Entry& a, const Entry& b) {
    return a.target.object == b.target.object && a.function == b.function;
  }

  template <typename M, typename T>
  static R Call(M method, T* obj, A&... args) {
    if constexpr (std::is_void_v<R>) {
      std::invoke(method, obj, args...);
    } else {
      return R(std::invoke(method, obj, args...));
    }
  }

  template <typename F>
  static Invoker Wrap(F fn) {
    static_assert(std::is_invocable_v<F&, A&...>, "the callable does not take these arguments");
    return [fn = std::move(fn)](A... args) mutable -> R {
      if constexpr (std::is_void_v<R>) {
        std::invoke(fn, args...);
      } else {
        return R(std::invoke(fn, args...));
      }
    };
  }

  // Immutable once built; shared by copies. Null when empty.
  std::shared_ptr<const std::vector<Entry>> list_;
};

template <typename... A>
using CallBack = BasicCallBack<void, A...>;

template <typename R, typename... A>
using CallBackT = BasicCallBack<R, A...>;

// The argument array of CallBackArgs: any number of values of any type.
using ObjectArray = std::vector<std::any>;
using CallBackArgs = CallBack<const ObjectArray&>;

}  // namespace Core
