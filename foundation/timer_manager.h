// Main-thread timers, fired by TimerManager::Update once per frame pump.
//
// A timer is due by the engine's scaled game time, or with ignoreScale by the real time since
// start-up. Update walks the timers from the newest to the oldest, so timers due together fire in
// the reverse order of their addition; a repeating timer fires at most once per Update and is
// re-armed from the time of its firing (a late frame delays the following firings rather than
// catching up). A timer added by a callback waits for the next Update; one removed by a callback
// before its turn does not fire.
//
// Only callbacks whose (last) target object is present and alive are run: a free function or a
// target-less lambda never runs, and its timer counts the firing all the same (a one-shot one is
// released at its due time). Bind the callback to its owner.
//
// Failure: an exception thrown by a callback goes, as text, to OnException when set, else to
// Logger::LogError, and Update goes on. AddTimer off the main thread logs "Assert failed !".
// Ownership: the manager owns the timer records (pooled); ids are never reused.
// Thread-safety: none; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/callback.h"
#include "foundation/object_pool.h"

namespace Core {

// One pending timer. Pooled and reused; every field is public.
class Timer {
 public:
  std::int32_t Id = 0;        // negative for timers that survive RemoveAll
  float Delay = 0;            // seconds between firings
  std::int32_t Repeat = 0;    // firings still to come: 1 one-shot, 2147483647 repeating
  bool IgnoreScale = false;   // real time since start-up instead of scaled game time
  CallBack<> Callback;        // cleared when the timer is released
  float CompleteTime = 0;     // due time on the timer's own clock

  bool IsCompleted(float nowTime) const { return nowTime >= CompleteTime; }
};

using TimerPtr = std::shared_ptr<Timer>;

class TimerManager {
 public:
  TimerManager() = delete;

  // A timer due `delay` seconds from now; returns its id (1, 2, ...; negated with igoneDispose).
  static int AddTimer(float delay, CallBack<> callback, bool isOnce, bool ignoreScale,
                      bool igoneDispose);
  // Releases every timer whose callback equals this one.
  static void Remove(const CallBack<>& callback);
  // Releases the timer with this id, if any.
  static void Remove(int id);
  // Releases every timer with a positive id.
  static void RemoveAll();
  static void Update();
  // Forgets every timer and empties the pool.
  static void Dispose();

  // Receives the text of an exception thrown by a timer callback.
  static CallBack<const std::string&> OnException;

  // Active timers in the order added; an empty slot stays until the next Update passes it.
  static const std::vector<TimerPtr>& Timers();
  static ObjectPool<TimerPtr>& TimerPool();

 private:
  static void Release(std::size_t index);
};

}  // namespace Core
