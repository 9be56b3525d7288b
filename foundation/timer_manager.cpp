/*
 * Runs delayed and repeating callbacks from one list that Update walks on each call. AddTimer
 * takes a Timer from the pool, fills it in and appends it; Update fires those that are due, then
 * rearms or releases them. Release only empties the slot, and a later step of an Update walk
 * erases it, so callbacks may add or remove timers during a walk.
 */
#include "foundation/timer_manager.h"

#include <limits>

#include "foundation/errors.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "platform/base/time.h"

namespace Core {
namespace {

constexpr std::int32_t kForever = std::numeric_limits<std::int32_t>::max();

struct State {
  std::vector<TimerPtr> timers;
  ObjectPool<TimerPtr> pool{8};
  std::uint32_t globalIncrementID = 1;

  State() {
    timers.reserve(8);
    pool.OnInstance = CallBackT<TimerPtr>::Lambda([] { return std::make_shared<Timer>(); });
  }
};

State& S() {
  static State s;
  return s;
}

float ClockOf(const Timer& t) {
  return t.IgnoreScale ? static_cast<float>(platform::Time::realtimeSinceStartup())
                       : platform::Time::time();
}

}  // namespace

CallBack<const std::string&> TimerManager::OnException;

const std::vector<TimerPtr>& TimerManager::Timers() { return S().timers; }
ObjectPool<TimerPtr>& TimerManager::TimerPool() { return S().pool; }

int TimerManager::AddTimer(float delay, CallBack<> callback, bool isOnce, bool ignoreScale,
                           bool igoneDispose) {
  Logger::Assert(ThreadHelper::IsMainThread());
  State& s = S();
  TimerPtr timer = s.pool.Get();
  // One counter for both signs; it wraps back to 1 rather than overflowing.
  std::int32_t id = static_cast<std::int32_t>(s.globalIncrementID);
  if (id <= 0) {
    s.globalIncrementID = 1;
    id = 1;
  }
  s.globalIncrementID = s.globalIncrementID + 1;
  // The sign marks timers that RemoveAll must leave alone, as it releases positive ids only.
  // Remove(int) compares the signed value, so callers must pass back exactly what they were given.
  timer->Id = igoneDispose ? -id : id;
  timer->Callback = std::move(callback);
  timer->Delay = delay;
  timer->Repeat = isOnce ? 1 : kForever;
  timer->IgnoreScale = ignoreScale;
  // ClockOf reads IgnoreScale, so that field must be set first; a pooled Timer may still carry its
  // previous user's value.
  timer->CompleteTime = ClockOf(*timer) + delay;
  s.timers.push_back(timer);
  return timer->Id;
}

// Leaves a null slot instead of erasing, so the indices of a walk in progress stay correct.
// Releasing an already empty slot does nothing, which keeps a timer from entering the pool twice.
void TimerManager::Release(std::size_t index) {
  State& s = S();
  TimerPtr timer = std::move(s.timers[index]);
  s.timers[index] = nullptr;
  if (!timer) return;
  timer->Callback.Clear();
  s.pool.Release(timer);
}

// Removes every timer with an equal callback, whatever the sign of its id.
void TimerManager::Remove(const CallBack<>& callback) {
  auto& timers = S().timers;
  for (std::size_t i = timers.size(); i-- > 0;) {
    if (timers[i] && timers[i]->Callback == callback) Release(i);
  }
}

void TimerManager::Remove(int id) {
  auto& timers = S().timers;
  for (std::size_t i = timers.size(); i-- > 0;) {
    if (timers[i] && timers[i]->Id == id) {
      Release(i);
      return;
    }
  }
}

void TimerManager::RemoveAll() {
  auto& timers = S().timers;
  for (std::size_t i = timers.size(); i-- > 0;) {
    if (timers[i] && timers[i]->Id > 0) Release(i);
  }
}

void TimerManager::Update() {
  State& s = S();
  auto& timers = s.timers;
  if (timers.empty()) return;
  // Both clocks are sampled once, so all timers in this walk are judged against the same moment,
  // however long the callbacks take.
  const float scaledNow = platform::Time::time();
  const float realNow = static_cast<float>(platform::Time::realtimeSinceStartup());

  // Going backwards, erasing slot i shifts only entries already visited. A timer appended by a
  // callback lands beyond i and waits for the next Update, unless the list was shortened
  // meanwhile.
  for (std::size_t i = timers.size(); i-- > 0;) {
    // A callback may have emptied or shrunk the list (Dispose, a nested Update): re-check.
    if (i >= timers.size()) continue;
    if (!timers[i]) {
      timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!timers[i]->IsCompleted(timers[i]->IgnoreScale ? realNow : scaledNow)) continue;
    const TimerPtr timer = timers[i];  // held: the callback may release it

    // A copy, because Release and Dispose clear timer->Callback, possibly while it is running.
    const CallBack<> callback = timer->Callback;
    if (callback.HasTarget()) {
      try {
        callback();
      } catch (...) {
        try {
          const std::string text = CurrentExceptionText();
          if (!OnException.IsEmpty()) {
            OnException(text);
          } else {
            Logger::LogError(text);
          }
        } catch (...) {
          // a throwing sink must not stop the walk
        }
      }
    }

    // The callback may have released this timer (the slot is then empty or reused).
    if (i >= timers.size() || timers[i] != timer) continue;
    if (timer->Repeat > 0) --timer->Repeat;
    if (timer->Repeat > 0) {
      // Counts from the clock after the callback, so missed intervals are not made up: a 1-second
      // timer due at 10.0 but fired at 10.3 is next due at about 11.3.
      timer->CompleteTime = ClockOf(*timer) + timer->Delay;
    } else {
      Release(i);
    }
  }
}

// Unlike RemoveAll, this also drops timers with negative ids. Callbacks are cleared first because
// an Update in progress may still hold one of these timers.
void TimerManager::Dispose() {
  State& s = S();
  for (TimerPtr& t : s.timers) {
    if (t) t->Callback.Clear();
  }
  s.timers.clear();
  s.pool.Clear();
}

}  // namespace Core
