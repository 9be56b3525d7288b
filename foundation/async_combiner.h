// A countdown join: BeginAsync before each job starts, OnFinish when each job ends, ReadyAsync
// once every job was started. OnComplete fires when the count is back at zero after ReadyAsync:
// inside ReadyAsync when every job had finished already (or none was started), else inside the
// last OnFinish. Each further OnFinish that leaves the count at or below zero fires it again;
// callers pair every BeginAsync with exactly one OnFinish.
//
// Failure: firing with no OnComplete raises InvalidOperation; an exception thrown by OnComplete
// reaches the caller of OnFinish / ReadyAsync.
// Thread-safety: none; one thread (the main thread) uses a combiner.
#pragma once

#include <cstdint>

#include "foundation/callback.h"

namespace Core {

class AsyncCombiner {
 public:
  AsyncCombiner() = default;
  explicit AsyncCombiner(CallBack<> OnCompleted) { OnComplete += OnCompleted; }

  void BeginAsync() { ++count; }
  void OnFinish() {
    --count;
    if (count <= 0 && Ready) Fire();
  }
  void ReadyAsync() {
    Ready = true;
    if (count <= 0) Fire();
  }

  int Count() const { return static_cast<int>(count); }

  bool Ready = false;
  CallBack<> OnComplete;

 private:
  void Fire() {
    if (OnComplete.IsEmpty()) throw InvalidOperation("AsyncCombiner: OnComplete is not set");
    CallBack<> run = OnComplete;  // a handler may replace OnComplete while it runs
    run();
  }

  std::int64_t count = 0;  // jobs started and not finished; 64 bits so no pairing slip overflows
};

}  // namespace Core
