// Delayed calls by method name (Invoke / InvokeRepeating), on scaled time.
#include <algorithm>
#include <tuple>

#include "platform/engine/engine_internal.h"
#include "platform/base/log.h"
#include "platform/base/time.h"

namespace platform {

void ScheduleInvoke(Component& owner, const std::string& method, float seconds, float repeat) {
  if (owner.IsDestroyed()) return;
  if (!owner.HasMessage(method)) {
    EngineLog::Error("Trying to Invoke method: " + owner.TypeName() + "." + method +
                     " couldn't be called.");
    return;
  }
  auto& s = State();
  InvokeEntry e;
  e.owner = owner.weak_from_this();
  e.ownerRaw = &owner;
  e.method = method;
  // A zero or negative delay is due at the current scaled time, yet still waits for a
  // FireDueInvokes pass to run it.
  e.due = static_cast<double>(Time::time()) + (seconds > 0 ? seconds : 0.0f);
  e.repeat = repeat;
  e.seq = s.nextInvokeSeq++;
  s.invokes.push_back(std::move(e));
}

void CancelInvokes(const Component& owner, const std::string* method) {
  // Entries are only marked, not erased, because a call fired by FireDueInvokes may cancel while
  // that loop still relies on its indices.
  for (auto& e : State().invokes)
    if (e.ownerRaw == &owner && (!method || e.method == *method)) e.cancelled = true;
}

bool HasInvokes(const Component& owner, const std::string* method) {
  for (auto& e : State().invokes)
    if (!e.cancelled && e.ownerRaw == &owner && (!method || e.method == *method)) return true;
  return false;
}

void FireDueInvokes() {
  auto& s = State();
  const double now = Time::time();
  // Indices stay valid while calls run: they only append or mark entries; removal waits until
  // the end.
  std::vector<std::tuple<double, std::uint64_t, std::size_t>> order;
  for (std::size_t i = 0; i < s.invokes.size(); ++i) {
    const auto& e = s.invokes[i];
    if (!e.cancelled && e.due <= now) order.emplace_back(e.due, e.seq, i);
  }
  // Sorts by due time, then by seq, so calls due at the same moment run in the order they were
  // scheduled.
  std::sort(order.begin(), order.end());
  for (const auto& [when, seq, index] : order) {
    if (index >= s.invokes.size()) break;
    InvokeEntry& e = s.invokes[index];
    // An earlier call of this pass may have cancelled the entry, and a changed seq means it has
    // been rescheduled since the sort.
    if (e.cancelled || e.seq != seq) continue;
    auto owner = std::static_pointer_cast<Component>(e.owner.lock());
    if (!owner || owner->IsDestroyed()) {
      e.cancelled = true;
      continue;
    }
    const std::string method = e.method;
    if (e.repeat > 0) {
      // Steps from the old due time, not from now, so repeats don't drift. An entry fires at most
      // once per pass: due at 1.0 with repeat 0.5 and now 2.2, it fires once and becomes due at
      // 1.5, which the next pass picks up.
      e.due += e.repeat;
      e.seq = s.nextInvokeSeq++;
    } else {
      // Marked before the dispatch, so HasInvokes no longer counts this call while it runs.
      e.cancelled = true;
    }
    owner->Dispatch(method, {});  // may append to s.invokes: `e` is not used after this
  }
  std::erase_if(s.invokes, [](const InvokeEntry& e) { return e.cancelled; });
}

}  // namespace platform
