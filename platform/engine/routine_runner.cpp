// The engine side of per-frame routines: records, waits and the resume phases.
#include <algorithm>

#include "platform/engine/engine_internal.h"
#include "platform/base/log.h"
#include "platform/base/time.h"

namespace platform {
namespace {

using detail::RoutineRecord;
using detail::WaitKind;

// Frame number a wait made now belongs to: between frames it counts as made in the last frame,
// so that "wait one frame" made before a Step resumes in that Step.
std::int64_t WaitFrame() {
  const std::int64_t f = Time::frameCount();
  // With a count of 10 between frames the wait is stamped 9, so the r.frame >= frame test in
  // ResumeFrameRoutines lets it through while the count is still 10.
  return State().inFrame ? f : f - 1;
}

// Callers hold their own shared_ptr (a local or a snapshot entry), so the record survives losing
// its place in the list.
void Remove(const RoutineRecord* rec) {
  auto& list = State().routines;
  std::erase_if(list, [&](const std::shared_ptr<RoutineRecord>& p) { return p.get() == rec; });
}

// Ends a routine that is not running: destroys its frames (locals' destructors run).
void Finish(const std::shared_ptr<RoutineRecord>& rec) {
  if (rec->finished) return;
  // Set before the frames are destroyed: a local's destructor may call back into the stop
  // functions, which must find this routine already ended.
  rec->finished = true;
  Remove(rec.get());
  if (rec->root) {
    auto root = std::exchange(rec->root, {});
    root.destroy();
  }
}

bool OwnerAlive(const RoutineRecord& rec) {
  auto p = rec.owner.lock();
  return p && !p->IsDestroyed();
}

// Runs the chain from its innermost suspended routine to the next wait or the end, then settles
// what became of it. A nested routine that finishes passes control to its parent within the same
// resume() call.
void Resume(const std::shared_ptr<RoutineRecord>& rec) {
  if (rec->finished || rec->stopped || !rec->root) return;
  // While this is set, Stop only marks the record, since a coroutine frame must not be destroyed
  // while its body is executing.
  rec->running = true;
  // Cleared so that a kind still None after the resume shows that no engine wait was registered.
  rec->kind = WaitKind::None;
  rec->predicate = nullptr;
  rec->leaf.resume();
  rec->running = false;
  // Asks the root, not the leaf: a nested routine's end doesn't end the chain, and its exception
  // counts here only if it also left the root's body.
  if (rec->root.done()) {
    if (auto err = rec->root.promise().error) {
      std::string what = "unknown exception";
      try {
        std::rethrow_exception(err);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      EngineLog::Exception(what, "in a routine");
    }
    Finish(rec);
    return;
  }
  if (rec->stopped) {
    Finish(rec);
    return;
  }
  if (rec->kind == WaitKind::None) {
    // Suspended on something that is not an engine wait: treat it as one frame.
    rec->kind = WaitKind::NextFrame;
    rec->frame = WaitFrame();
  }
}

template <class Pred>
void ResumeWhere(Pred ready) {
  // Works on a copy of the shared pointers, because resumed code may start or stop routines and so
  // change the list. Routines started meanwhile are not visited in this phase.
  auto snapshot = State().routines;
  for (auto& rec : snapshot) {
    if (rec->finished || rec->stopped || rec->running) continue;
    if (!OwnerAlive(*rec)) {
      Finish(rec);
      continue;
    }
    bool go = false;
    Guarded("routine wait", [&] { go = ready(*rec); });
    if (go) Resume(rec);
  }
}

void Stop(const std::shared_ptr<RoutineRecord>& rec) {
  if (rec->finished) return;
  if (rec->running) {
    rec->stopped = true;  // ended once it suspends
  } else {
    Finish(rec);
  }
}

}  // namespace

void detail::RegisterWait(RoutineRecord* rec, std::coroutine_handle<> leaf, WaitKind kind,
                          double amount, std::function<bool()> predicate) {
  if (!rec) {
    EngineLog::Error("A routine waited without being started by StartCoroutine");
    return;
  }
  auto& s = State();
  // The wait may come from a nested routine, so the innermost handle is stored for Resume to
  // continue from there.
  rec->leaf = leaf;
  rec->kind = kind;
  rec->frame = WaitFrame();
  switch (kind) {
    case WaitKind::Seconds: rec->until = static_cast<double>(Time::time()) + amount; break;
    case WaitKind::Realtime: rec->until = Time::realtimeSinceStartup() + amount; break;
    // Stamps the current pass count; the routine resumes once the counter has moved beyond it.
    case WaitKind::FixedTick: rec->pass = s.fixedPasses; break;
    case WaitKind::EndOfFrame: rec->pass = s.endOfFramePasses; break;
    case WaitKind::Until: rec->predicate = std::move(predicate); break;
    default: break;
  }
}

RoutineId StartRoutine(Component& owner, Routine routine) {
  // On both early returns the Routine parameter still owns the frame and destroys it; the body has
  // not run, as it starts suspended.
  if (!routine.valid()) return 0;
  if (owner.IsDestroyed() || !owner.gameObject().activeInHierarchy()) {
    EngineLog::Error("Coroutine couldn't be started because the game object '" + owner.name() +
                     "' is inactive!");
    return 0;
  }
  auto& s = State();
  auto rec = std::make_shared<RoutineRecord>();
  rec->id = s.nextRoutineId++;
  rec->owner = owner.weak_from_this();
  rec->ownerRaw = &owner;
  rec->root = routine.Release();
  // Nested routines copy this pointer from the routine awaiting them, so every wait in the chain
  // reaches the same record.
  rec->root.promise().record = rec.get();
  rec->leaf = rec->root;
  // Listed before the first Resume, so that code run by the body can already find and stop this
  // routine.
  s.routines.push_back(rec);
  const RoutineId id = rec->id;
  Resume(rec);
  // The id is returned even if the body ran to its end in that first Resume; stopping it later
  // finds no record and does nothing.
  return id;
}

void StopRoutine(const Component& owner, RoutineId id) {
  auto snapshot = State().routines;
  for (auto& rec : snapshot)
    if (rec->id == id && rec->ownerRaw == &owner) Stop(rec);
}

void StopRoutinesOf(const Component& owner) {
  const auto owned = [&owner](const std::shared_ptr<RoutineRecord>& rec) { return rec->ownerRaw == &owner; };
  // Most components own no routine (every destruction asks twice): look before taking the copy
  // that stopping needs (a stop may run code that changes the list).
  const auto& routines = State().routines;
  if (std::none_of(routines.begin(), routines.end(), owned)) return;
  auto snapshot = routines;
  for (auto& rec : snapshot)
    if (owned(rec)) Stop(rec);
}

void ResumeFixedTickRoutines() {
  const auto pass = State().fixedPasses;
  ResumeWhere([&](const RoutineRecord& r) { return r.kind == WaitKind::FixedTick && r.pass < pass; });
}

void ResumeFrameRoutines() {
  const std::int64_t frame = Time::frameCount();
  const double now = Time::time();
  const double real = Time::realtimeSinceStartup();
  ResumeWhere([&](const RoutineRecord& r) {
    // Keeps a wait made in this frame from resuming in it, even when its time or condition is
    // already met.
    if (r.frame >= frame) return false;
    switch (r.kind) {
      case WaitKind::NextFrame: return true;
      case WaitKind::Seconds: return now >= r.until;
      case WaitKind::Realtime: return real >= r.until;
      case WaitKind::Until: return !r.predicate || r.predicate();
      default: return false;
    }
  });
}

void ResumeEndOfFrameRoutines() {
  // Counting up first makes earlier waits due and later ones not: if the count goes from 4 to 5, a
  // wait stamped 4 resumes now, while one made during this phase is stamped 5 and stays for the
  // next.
  const auto pass = ++State().endOfFramePasses;
  ResumeWhere([&](const RoutineRecord& r) { return r.kind == WaitKind::EndOfFrame && r.pass < pass; });
}

void DropAllRoutines() {
  auto& s = State();
  // Destroying a frame runs destructors that may start further routines, so the list is emptied in
  // rounds, capped at 100 in case it keeps refilling.
  for (int rounds = 0; !s.routines.empty() && rounds < 100; ++rounds) {
    auto snapshot = s.routines;
    for (auto& rec : snapshot) {
      rec->running = false;
      Finish(rec);
    }
  }
  s.routines.clear();
}

}  // namespace platform
