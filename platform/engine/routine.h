// Per-frame routines: C++20 coroutines started on a component (Component::StartCoroutine) and
// resumed by the frame driver.
//
//   platform::Routine Fade(float seconds) {
//     while (...) { step(); co_await platform::NextFrame{}; }
//     co_await platform::WaitForSeconds{0.5f};
//     co_await OtherRoutine();   // runs the nested routine to its end, then continues
//   }
//
// A routine runs synchronously from StartCoroutine up to its first wait. It ends when its body
// returns, when it is stopped, when its component is destroyed, or when the component's object
// is deactivated; disabling the component alone does not end it. An exception that leaves a
// routine's body ends that routine and is logged as an engine Exception (a nested routine's
// exception reaches the routine awaiting it first).
//
// Where each wait resumes in Engine::Step (never in the frame of the wait, except end-of-frame
// and fixed-tick waits, which resume at the next such point):
//   NextFrame, WaitForSeconds (scaled), WaitForSecondsRealtime, WaitUntil, WaitWhile:
//       after the delayed calls, before the late per-frame step;
//   WaitForFixedUpdate: after the FixedUpdate calls of the next fixed tick;
//   WaitForEndOfFrame: after the late per-frame step.
//
// Ownership: a Routine owns its coroutine frame until the engine takes it (StartCoroutine) or an
// awaiting routine does. Main-thread only.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace platform {

// Identifies a started routine; 0 means "not started".
using RoutineId = std::uint64_t;

namespace detail {
struct RoutineRecord;
enum class WaitKind { None, NextFrame, Seconds, Realtime, Until, FixedTick, EndOfFrame };
// Records the wait of the routine chain that `leaf` belongs to. Defined by the engine.
void RegisterWait(RoutineRecord* record, std::coroutine_handle<> leaf, WaitKind kind,
                  double amount, std::function<bool()> predicate);
}  // namespace detail

class Routine {
 public:
  struct promise_type {
    detail::RoutineRecord* record = nullptr;  // shared by the whole chain
    std::coroutine_handle<> continuation;     // the routine awaiting this one, if any
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        if (auto c = h.promise().continuation) return c;
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }

  bool valid() const { return static_cast<bool>(h_); }
  // Gives up the frame (the engine takes it in StartCoroutine).
  Handle Release() { return std::exchange(h_, {}); }

  // Awaiting a routine inside a routine runs it as a nested step of the awaiting one.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
    h_.promise().record = parent.promise().record;
    h_.promise().continuation = parent;
    return h_;
  }
  void await_resume() {
    if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
  }

 private:
  Handle h_;
};

namespace detail {
template <WaitKind K>
struct SimpleWait {
  double amount = 0;
  std::function<bool()> predicate;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Routine::promise_type> h) {
    RegisterWait(h.promise().record, h, K, amount, std::move(predicate));
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes in the next frame.
struct NextFrame : detail::SimpleWait<detail::WaitKind::NextFrame> {};

// Resumes once the scaled time has advanced by `seconds` (at the earliest in the next frame).
struct WaitForSeconds : detail::SimpleWait<detail::WaitKind::Seconds> {
  explicit WaitForSeconds(float seconds) { amount = seconds; }
};

// Resumes once realtimeSinceStartup has advanced by `seconds` (at the earliest in the next frame).
struct WaitForSecondsRealtime : detail::SimpleWait<detail::WaitKind::Realtime> {
  explicit WaitForSecondsRealtime(double seconds) { amount = seconds; }
};

// Resumes after the next fixed tick.
struct WaitForFixedUpdate : detail::SimpleWait<detail::WaitKind::FixedTick> {};

// Resumes after the late per-frame step of this frame (of the next, when already past it).
struct WaitForEndOfFrame : detail::SimpleWait<detail::WaitKind::EndOfFrame> {};

// Resumes in the first frame (from the next on) in which `pred` answers true.
struct WaitUntil : detail::SimpleWait<detail::WaitKind::Until> {
  explicit WaitUntil(std::function<bool()> pred) { predicate = std::move(pred); }
};

// Resumes in the first frame (from the next on) in which `pred` answers false.
struct WaitWhile : detail::SimpleWait<detail::WaitKind::Until> {
  explicit WaitWhile(std::function<bool()> pred) {
    predicate = [p = std::move(pred)] { return !p(); };
  }
};

}  // namespace platform
