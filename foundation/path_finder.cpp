#include "foundation/path_finder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/logger.h"
#include "foundation/path_barrier.h"
#include "foundation/path_floyd.h"

namespace Core {
namespace {

// The eight neighbours in the order they are visited, and the cost of the step to each.
constexpr int kStepX[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kStepY[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kStepCost[8] = {141, 100, 141, 100, 100, 141, 100, 141};

}  // namespace

PathFinder::PathFinder() : pools_(256), openHeap_(512) {
  pools_.OnInstance = CallBackT<PathNode*>::Lambda(this, [this] { return MakeNode(); });
  resoults_.reserve(16);
}

PathNode* PathFinder::MakeNode() { return &nodes_.emplace_back(); }

void PathFinder::Recycle(PathNode* node) {
  // A node goes back to the pool neither open nor closed (cleared here rather than by a release
  // callback: a search returns thousands of nodes).
  node->Clear();
  pools_.Release(node);
}

void PathFinder::Reset() {
  if (Logger::isEditor.load(std::memory_order_relaxed))
    Logger::Log("ALL:" + std::to_string(pools_.CountAll) + " used:" + std::to_string(pools_.CountActive()));
  openHeap_.Clear();
  resoults_.clear();
  IndexDic_.Drain([this](PathNode* node) { Recycle(node); });
}

PathNode* PathFinder::GetPooledNode(int x, int y) {
  if (PathNode::InGrid(x, y)) {
    if (PathNode* indexed = IndexDic_.Find(x, y)) return indexed;
  }
  return TakeNode(x, y);
}

PathNode* PathFinder::TakeNode(int x, int y) {
  PathNode* node = pools_.Get();
  node->x = x;
  node->y = y;
  node->parent = nullptr;
  node->IsOpen = false;
  node->CostG = node->CostH = node->CostF = 0;
  return node;
}

PathNode* PathFinder::FindNode(int hashCode) const {
  const int x = hashCode >> 16;
  const int y = hashCode & 0xFFFF;
  return PathNode::InGrid(x, y) ? IndexDic_.Find(x, y) : nullptr;
}

int PathFinder::GetDistanceCost(int ax, int ay, int bx, int by) {
  // Inside the grid the squares fit 32 bits, and doubles hold them exactly; doubles also keep
  // coordinates outside the grid defined.
  const double dx = static_cast<double>(ax) - bx;
  const double dy = static_cast<double>(ay) - by;
  const double cost = 100.0 * std::sqrt(dx * dx + dy * dy);
  return cost >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(cost);
}

void PathFinder::GeneratePath(PathNode* end) {
  resoults_.clear();
  for (PathNode* n = end; n != nullptr; n = n->parent) resoults_.push_back(n);
  std::reverse(resoults_.begin(), resoults_.end());
}

const std::vector<PathNode*>& PathFinder::FindPath(platform::Vector2 start, platform::Vector2 end,
                                                   const Barrier& OnCheckBarrierCallBack) {
  return FindPath(start, end, OnCheckBarrierCallBack, OnCheckBarrierCallBack);
}

const std::vector<PathNode*>& PathFinder::FindPath(platform::Vector2 start, platform::Vector2 end,
                                                   const Barrier& checkBarrierFunc,
                                                   const Barrier& checkBarrierFunc2) {
  Reset();
  int sx = 0, sy = 0, tx = 0, ty = 0;
  if (PathNode::ToCell(start.x, sx) && PathNode::ToCell(start.y, sy) && PathNode::ToCell(end.x, tx) &&
      PathNode::ToCell(end.y, ty))
    Search(sx, sy, tx, ty, checkBarrierFunc, checkBarrierFunc2);
  return resoults_;
}

void PathFinder::Search(int sx, int sy, int tx, int ty, const Barrier& searchBarrier, const Barrier& smoothBarrier) {
  const BarrierProbe blocked(searchBarrier);
  PathNode* first = GetPooledNode(sx, sy);
  first->IsOpen = true;
  IndexDic_.Insert(first);
  openHeap_.Insert(first);

  int expanded = 0;
  while (openHeap_.Count() > 0) {
    PathNode* n = openHeap_.PopRoot();
    n->IsOpen = false;
    n->IsClose = true;
    IndexDic_.MarkClosed(n->x, n->y);
    if (n->x == tx && n->y == ty) {
      GeneratePath(n);
      PathFloyd::FloydOptimization(resoults_, smoothBarrier);
      return;
    }
    if (++expanded > MaxSearchNodes) {
      Logger::LogWarning("PathFinder: gave up after " + std::to_string(MaxSearchNodes) + " nodes");
      return;
    }
    bool progress = false;
    PathIndex::Around around = IndexDic_.At(n->x, n->y);
    for (int i = 0; i < 8; ++i) {
      const int x = n->x + kStepX[i];
      const int y = n->y + kStepY[i];
      if (!around.Inside() && !PathNode::InGrid(x, y)) continue;
      bool closed = false;
      PathNode* m = around.FindUnclosed(kStepX[i], kStepY[i], closed);
      if (closed) continue;
      // An open node's cell passed the barrier when it was opened.
      if (m == nullptr && blocked(x, y)) continue;
      const int g = n->CostG + kStepCost[i];
      if (m == nullptr) {
        m = TakeNode(x, y);
        m->CostG = g;
        m->CostH = GetDistanceCost(x, y, tx, ty);
        m->CalcCostF();
        m->parent = n;
        m->IsOpen = true;
        around.Insert(kStepX[i], kStepY[i], m);  // indexed first: Reset recycles it whatever follows
        openHeap_.Insert(m);
        progress = true;
      } else if (g < m->CostG) {
        // Its cost fell (its estimate stays, the cell being the same): it rises to its rank in
        // the open list, so the root stays the cheapest open node.
        m->CostG = g;
        m->CalcCostF();
        m->parent = n;
        openHeap_.HeapUp(m->HeapIndex);
        progress = true;
      }
    }
    if (!progress) {
      // A dead end: its cell may be opened again later, from another node.
      IndexDic_.Erase(n->x, n->y);
      Recycle(n);
    }
  }
}

}  // namespace Core
