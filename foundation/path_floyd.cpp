#include "foundation/path_floyd.h"

#include <cstddef>

#include "foundation/grid_finder.h"

namespace Core {

void PathFloyd::FloydVector(platform::Vector2& target, const PathNode& n1, const PathNode& n2) {
  target.x = static_cast<float>(n1.x - n2.x);
  target.y = static_cast<float>(n1.y - n2.y);
}

namespace {

// Drops the nodes marked in `drop`, keeping the order; one pass, so a long path costs no more
// than its length.
void Compact(std::vector<PathNode*>& list, const std::vector<char>& drop) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!drop[i]) list[out++] = list[i];
  list.resize(out);
}

}  // namespace

void PathFloyd::FloydOptimization(std::vector<PathNode*>& list, const CallBackT<bool, int, int>& OnCheckBarrierCallBack) {
  const int count = static_cast<int>(list.size());
  if (count > 2) {
    // Straight runs: walking back from the end, a node whose step in equals the step after it
    // lies on a line between its neighbours.
    std::vector<char> drop(list.size(), 0);
    platform::Vector2 d;
    FloydVector(d, *list[count - 1], *list[count - 2]);
    platform::Vector2 step;
    for (int k = count - 2; k >= 1; --k) {
      FloydVector(step, *list[k], *list[k - 1]);
      if (step == d) {
        drop[k] = 1;
      } else {
        d = step;
      }
    }
    Compact(list, drop);
  }

  // Shortcuts: from the end backwards, jump to the earliest node in plain sight. The nodes a jump
  // skips lie above the new a, so marking them and compacting at the end keeps every index the
  // walk still reads.
  const BarrierProbe blocked(OnCheckBarrierCallBack);
  std::vector<char> drop(list.size(), 0);
  bool dropped = false;
  int a = static_cast<int>(list.size()) - 1;
  while (a >= 0) {
    if (a < 2) {
      --a;
      continue;
    }
    int found = -1;
    for (int j = 0; j <= a - 2; ++j) {
      if (!GridFinder::HasBarrier(list[a]->x, list[a]->y, list[j]->x, list[j]->y, blocked)) {
        found = j;
        break;
      }
    }
    if (found < 0) {
      --a;
      continue;
    }
    for (int i = found + 1; i < a; ++i) drop[i] = 1;
    dropped = true;
    a = found;
  }
  if (dropped) Compact(list, drop);
}

}  // namespace Core
