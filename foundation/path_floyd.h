// Path smoothing: merges straight runs, then replaces stretches by straight lines that the line
// walk finds free (GridFinder::HasBarrier).
//
// Ownership: works on the caller's list in place; the nodes stay the caller's. Failure: an
// exception thrown by the barrier reaches the caller and leaves the list partly smoothed (every
// node left in it is still on the original path, in order). Thread-safety: stateless.
#pragma once

#include <vector>

#include "foundation/callback.h"
#include "foundation/path_node.h"
#include "platform/base/math.h"

namespace Core {

class PathFloyd {
 public:
  PathFloyd() = delete;

  static void FloydOptimization(std::vector<PathNode*>& list, const CallBackT<bool, int, int>& OnCheckBarrierCallBack);

  // target = (n1.x - n2.x, n1.y - n2.y)
  static void FloydVector(platform::Vector2& target, const PathNode& n1, const PathNode& n2);
};

}  // namespace Core
