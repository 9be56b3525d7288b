// Delayed calls by method name (Invoke / InvokeRepeating), on scaled time.
#include <algorithm>

#include "platform/engine_internal.h"
#include "platform/log.h"
#include "platform/time.h"

namespace platform {

// Appends one call to the shared invoke list. A destroyed owner is ignored silently, while a
// method the owner does not answer to is logged and not queued.
void ScheduleInvoke(Component& owner, const std::string& method, float seconds, float repeat) {
  if (owner.IsDestroyed()) return;
  if (!owner.HasMessage(method)) {
    EngineLog::Error("Trying to Invoke method: " + owner.TypeName() + "." + method +
                     " couldn't be called.");
    return;
  }
  auto& s = State();
  InvokeEntry e;
  // The weak link is what firing uses. The raw pointer is only compared for identity by
  // CancelInvokes and HasInvokes.
  e.owner = owner.weak_from_this();
  e.ownerRaw = &owner;
  e.method = method;
  // A zero, negative or NaN delay means due now: at time 10, a delay of -2 gives due 10.
  e.due = static_cast<double>(Time::time()) + (seconds > 0 ? seconds : 0.0f);
  e.repeat = repeat;
  e.seq = s.nextInvokeSeq++;
  s.invokes.push_back(std::move(e));
}

void CancelInvokes(const Component& owner, const std::string* method) {
  // Entries are only marked here; FireDueInvokes erases them after its loop.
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
  std::vector<std::uint64_t> due;
  std::vector<std::pair<double, std::uint64_t>> order;
  // Only calls due at the start are collected, so one queued by a running method waits for the
  // next pass.
  for (auto& e : s.invokes)
    if (!e.cancelled && e.due <= now) order.emplace_back(e.due, e.seq);
  // Earliest due time first; equal times run in the order of their seq.
  std::sort(order.begin(), order.end());
  for (const auto& [when, seq] : order) {
    // Look the entry up again: an earlier call may have cancelled it or added entries.
    auto it = std::find_if(s.invokes.begin(), s.invokes.end(),
                           [&](const InvokeEntry& e) { return e.seq == seq; });
    if (it == s.invokes.end() || it->cancelled) continue;
    auto owner = std::static_pointer_cast<Component>(it->owner.lock());
    if (!owner || owner->IsDestroyed()) {
      it->cancelled = true;
      continue;
    }
    // Copied because the called method may queue more calls and reallocate the list under `it`.
    const std::string method = it->method;
    if (it->repeat > 0) {
      // Rescheduled before the call, so the method can cancel its own repetition. Counting from
      // the old due time avoids drift: due 1.0 with repeat 0.5, fired at 2.2, becomes due at 1.5
      // and fires once more in the next pass.
      it->due += it->repeat;
      it->seq = s.nextInvokeSeq++;
    } else {
      it->cancelled = true;
    }
    owner->Dispatch(method, {});
  }
  std::erase_if(s.invokes, [](const InvokeEntry& e) { return e.cancelled; });
}

}  // namespace platform
