// How the path finder and the line walk ask a barrier about a cell, up to eight times per node of
// a search. A barrier of one plain target (the usual lambda or method) is called straight through
// its function; any other form goes through the callback's own call, with the same result.
//
// Ownership: holds its own copy of the callback (one reference), so a barrier that reassigns the
// caller's callback object does not pull its target away mid-walk. Failure: the barrier's
// exceptions reach the caller; an empty barrier raises InvalidOperation as a call would.
// Thread-safety: as the barrier.
#pragma once

#include "foundation/callback.h"

namespace Core {

class BarrierProbe {
 public:
  using Barrier = CallBackT<bool, int, int>;

  explicit BarrierProbe(const Barrier& barrier) : barrier_(barrier) {
    const auto& entries = barrier_.Entries();
    if (entries.size() == 1 && !entries[0].target.watched) direct_ = &entries[0].invoke;
  }

  bool operator()(int x, int y) const { return direct_ != nullptr ? (*direct_)(x, y) : barrier_(x, y); }

 private:
  Barrier barrier_;
  const Barrier::Invoker* direct_ = nullptr;
};

}  // namespace Core
