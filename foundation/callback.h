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
//                                    shared_ptr, weak_ptr or handle as above, or WatchSelf(obj)). Each
//                                    call of Lambda makes a new function id, so two separately made
//                                    lambdas never compare equal; copies do.
//   - WatchSelf(obj)                 as a target: obj, which a shared_ptr owns (it derives from
//                                    std::enable_shared_from_this), watched through its own weak
//                                    reference: the same as obj->weak_from_this() without locking it
//                                    to find the object. An obj no shared_ptr owns is gone at once.
// cb.AddLambda(target, fn) appends what cb += Lambda(target, fn) appends, without a list for it.
// Equality is by the ordered list of identities, so Remove(Bind(this, &T::M)) removes what an
// earlier Bind(this, &T::M) added. HasTarget() answers for the last target: the timers and the
// global events do not call a callback whose last target has no (live) target object.
//
// Calling runs the targets in order on the calling thread; an exception thrown by one stops the
// call and reaches the caller. A CallBackT returns the last result; calling a CallBackT in which
// no target ran (empty, or every target gone) raises InvalidOperation. Calling an empty CallBack
// does nothing.
//
// Copies are independent values: the target list is shared between copies (copying is one
// reference-count increment) and copy-on-write: Add appends in place only while no other copy
// holds the list, and every change of a shared list goes to a new one (see callback_list.h).
//
// Thread-safety: one callback value may be copied and called from several threads at once.
// Changing one callback object (Add, Remove, assignment) while another thread reads that same
// object is a race, as for any value; publish through a lock (see Logger's sinks).
// Failure: an Add or Remove that throws (out of memory) leaves the callback as it was.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/callback_list.h"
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
  t.watch = sp;
  t.watched = true;
  if constexpr (std::is_base_of_v<platform::EngineObject, T>) {
    t.engine = sp.get();
  }
  return t;
}

// `obj` watched through its own weak reference (moved in: one weak count, no lock).
template <typename T>
CallBackTarget WatchedSelf(T* obj) {
  CallBackTarget t;
  t.watched = true;
  if (obj == nullptr) return t;
  t.object = Identity(static_cast<const T*>(obj));
  t.watch = obj->weak_from_this();
  if constexpr (std::is_base_of_v<platform::EngineObject, T>) {
    t.engine = obj;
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

// A lambda target: `obj` watched through its own weak reference (see the header comment).
template <typename T>
struct SelfTarget {
  T* obj;
};
template <typename T>
SelfTarget<T> WatchSelf(T* obj) noexcept {
  return {obj};
}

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
    list_ = List::Of(std::move(e));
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
    return BasicCallBack(List::Of(std::move(e)));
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
    return BasicCallBack(List::Of(std::move(e)));
  }

  template <typename T, typename M>
  static BasicCallBack Bind(const std::shared_ptr<T>& obj, M method) {
    return Bind(std::weak_ptr<T>(obj), method);
  }

  // A lambda (or any callable) as one target with a new function id. `target`, when given, is a
  // raw pointer the caller keeps alive (null: none), a weak_ptr or shared_ptr (held weakly:
  // skipped once gone), a platform::Handle (gone once the engine destroys the object), or
  // WatchSelf(obj).
  template <typename... Args>
  static BasicCallBack Lambda(Args&&... targetAndFn) {
    return BasicCallBack(List::Of(LambdaEntry(std::forward<Args>(targetAndFn)...)));
  }

  // Appends Lambda(targetAndFn...)'s target, built in place.
  template <typename... Args>
  BasicCallBack& AddLambda(Args&&... targetAndFn) {
    list_.Push(LambdaEntry(std::forward<Args>(targetAndFn)...));
    return *this;
  }

  // Engine objects reached through a handle: gone once the engine destroys them.
  template <typename T, typename M>
  static BasicCallBack Bind(const platform::Handle<T>& obj, M method) {
    return Bind(std::weak_ptr<T>(obj.lock()), method);
  }

  // --- the target list ---

  bool IsEmpty() const noexcept { return list_.empty(); }
  explicit operator bool() const noexcept { return !IsEmpty(); }
  std::size_t Count() const noexcept { return list_.size(); }
  // Valid until this callback next changes.
  std::span<const Entry> Entries() const noexcept { return list_.view(); }

  // The last target has a target object and it is alive.
  bool HasTarget() const noexcept { return !IsEmpty() && list_.view().back().target.Present(); }

  // Appends other's targets.
  BasicCallBack& Add(const BasicCallBack& other) {
    list_.Append(other.list_);
    return *this;
  }
  BasicCallBack& Add(BasicCallBack&& other) {
    list_.Append(std::move(other.list_));
    return *this;
  }

  // Removes the last run of targets equal to other's whole list, if there is one.
  BasicCallBack& Remove(const BasicCallBack& other) {
    if (IsEmpty() || other.IsEmpty() || other.Count() > Count()) return *this;
    const std::span<const Entry> mine = Entries();
    const std::span<const Entry> theirs = other.Entries();
    for (std::size_t start = mine.size() - theirs.size() + 1; start-- > 0;) {
      bool match = true;
      for (std::size_t k = 0; k < theirs.size() && match; ++k)
        match = SameIdentity(mine[start + k], theirs[k]);
      if (!match) continue;
      list_.Erase(start, theirs.size());
      break;
    }
    return *this;
  }

  void Clear() noexcept { list_.Clear(); }

  BasicCallBack& operator+=(const BasicCallBack& other) { return Add(other); }
  BasicCallBack& operator+=(BasicCallBack&& other) { return Add(std::move(other)); }
  BasicCallBack& operator-=(const BasicCallBack& other) { return Remove(other); }
  friend BasicCallBack operator+(BasicCallBack a, const BasicCallBack& b) {
    a.Add(b);
    return a;
  }
  friend BasicCallBack operator+(BasicCallBack a, BasicCallBack&& b) {
    a.Add(std::move(b));
    return a;
  }
  friend BasicCallBack operator-(BasicCallBack a, const BasicCallBack& b) {
    a.Remove(b);
    return a;
  }

  friend bool operator==(const BasicCallBack& a, const BasicCallBack& b) {
    const std::span<const Entry> x = a.Entries();
    const std::span<const Entry> y = b.Entries();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!SameIdentity(x[i], y[i])) return false;
    return true;
  }

  // --- calling ---

  R operator()(A... args) const { return Invoke(args...); }

  R Invoke(A... args) const {
    // A snapshot: a target that reassigns or clears this callback does not pull the list away.
    const List list = list_;
    if constexpr (std::is_void_v<R>) {
      for (const Entry& e : list.view()) {
        std::shared_ptr<const void> keep;  // holds a watched target alive for the call
        if (e.target.watched && !(keep = e.target.Lock())) continue;
        e.invoke(args...);
      }
    } else {
      std::optional<R> last;
      for (const Entry& e : list.view()) {
        std::shared_ptr<const void> keep;
        if (e.target.watched && !(keep = e.target.Lock())) continue;
        last.emplace(e.invoke(args...));
      }
      if (!last) throw InvalidOperation("CallBack: no target to call");
      return std::move(*last);
    }
  }

 private:
  using List = callback_detail::SharedList<Entry>;

  explicit BasicCallBack(List list) noexcept : list_(std::move(list)) {}

  // The targets Lambda and AddLambda take.
  template <typename F>
  static Entry LambdaEntry(F fn) {
    return LambdaEntry(CallBackTarget{}, std::move(fn));
  }
  template <typename T, typename F>
  static Entry LambdaEntry(T* target, F fn) {
    return LambdaEntry(callback_detail::Raw(target), std::move(fn));
  }
  template <typename T, typename F>
  static Entry LambdaEntry(const std::weak_ptr<T>& target, F fn) {
    return LambdaEntry(callback_detail::Watched(target.lock()), std::move(fn));
  }
  template <typename T, typename F>
  static Entry LambdaEntry(const std::shared_ptr<T>& target, F fn) {
    return LambdaEntry(std::weak_ptr<T>(target), std::move(fn));
  }
  template <typename T, typename F>
  static Entry LambdaEntry(const platform::Handle<T>& target, F fn) {
    return LambdaEntry(std::weak_ptr<T>(target.lock()), std::move(fn));
  }
  template <typename T, typename F>
  static Entry LambdaEntry(SelfTarget<T> target, F fn) {
    return LambdaEntry(callback_detail::WatchedSelf(target.obj), std::move(fn));
  }
  template <typename F>
  static Entry LambdaEntry(CallBackTarget target, F fn) {
    Entry e;
    e.function = CallBackFunctionId::Unique();
    e.target = std::move(target);
    e.invoke = Wrap(std::move(fn));
    return e;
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

  // Shared by copies, copy-on-write.
  List list_;
};

template <typename... A>
using CallBack = BasicCallBack<void, A...>;

template <typename R, typename... A>
using CallBackT = BasicCallBack<R, A...>;

// The argument array of CallBackArgs: any number of values of any type.
using ObjectArray = std::vector<std::any>;
using CallBackArgs = CallBack<const ObjectArray&>;

}  // namespace Core
