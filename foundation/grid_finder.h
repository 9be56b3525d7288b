// The grid line walk: which cells a straight line between two points crosses, computed in single
// precision step by step, so that a smoothed path agrees with the cells the game checks.
//
// Cells run from 0 to 32767 on both axes. The barrier is (x, y) -> true when the cell is blocked.
// Failure: HasBarrier answers true (barred) for an endpoint outside the grid, and counts a crossed
// cell outside the grid as blocked without asking the barrier; FindCrossGrid answers the empty
// list for a point that is not a number or lies outside the grid, and for two identical points.
// An exception thrown by the barrier reaches the caller. Thread-safety: stateless; safe from any
// thread as far as the barrier is.
#pragma once

#include <vector>

#include "foundation/callback.h"
#include "foundation/path_barrier.h"
#include "platform/base/math.h"

namespace Core {

class GridFinder {
 public:
  using Barrier = CallBackT<bool, int, int>;

  GridFinder() = delete;

  // True when the line from cell (p0x, p0y) to cell (p1x, p1y) touches a blocked cell. The cell
  // the walk starts from is not counted, nor the column of its end.
  static bool HasBarrier(int p0x, int p0y, int p1x, int p1y, const Barrier& OnCheckBarrierCallBack);
  // The same through a probe made once for many walks (the smoothing of one path).
  static bool HasBarrier(int p0x, int p0y, int p1x, int p1y, const BarrierProbe& blocked);

  // The cells the line from p0 to p1 crosses, in the order met; reversed when x is the major axis.
  static std::vector<platform::Vector2> FindCrossGrid(platform::Vector2 p0, platform::Vector2 p1);
};

}  // namespace Core
