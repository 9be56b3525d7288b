// A* search on an 8-connected grid of cells (0..32767 on both axes) whose walls a caller's
// barrier reports, followed by smoothing (PathFloyd). Straight steps cost 100, diagonal ones 141;
// a diagonal step is allowed whatever the two cells beside it hold. The path found, before
// smoothing, is a cheapest one: a node whose cost falls while open rises to its rank in the open
// list. A node that leads nowhere new (a dead end) goes back to the pool at once, and its cell
// may be opened again from another node.
//
// The barrier is (x, y) -> true when the cell is blocked; it must report every cell outside the
// caller's map as blocked. A search that does so ends once the map is explored. A barrier that
// leaves the world open cannot make a search run away: cells past 32767 are never visited, and a
// search gives up with the empty list once it has closed MaxSearchNodes nodes.
//
// Ownership: the finder owns every node it made, its open list, its index and its result list,
// and reuses them from one search to the next. The list FindPath returns is the finder's own: its
// nodes stay valid until the next FindPath or Reset, and the next search returns the same list.
//
// Failure: a start or end that is not a number or lies outside the grid gives the empty list; so
// does an end that cannot be reached. An exception thrown by a barrier reaches the caller; the
// finder stays usable (the next search or Reset recycles every node).
//
// Thread-safety: none; one finder belongs to one thread, and a barrier must not call back into
// the finder that calls it.
#pragma once

#include <deque>
#include <vector>

#include "foundation/binary_heap.h"
#include "foundation/callback.h"
#include "foundation/object_pool.h"
#include "foundation/path_index.h"
#include "foundation/path_node.h"
#include "platform/base/math.h"

namespace Core {

class PathFinder {
 public:
  using Barrier = CallBackT<bool, int, int>;

  PathFinder();
  PathFinder(const PathFinder&) = delete;
  PathFinder& operator=(const PathFinder&) = delete;

  // Searches from the start cell to the end cell (both truncated toward zero) and returns the
  // smoothed path, start first, or the empty list.
  const std::vector<PathNode*>& FindPath(platform::Vector2 start, platform::Vector2 end,
                                         const Barrier& OnCheckBarrierCallBack);
  // The same, with checkBarrierFunc for the search and checkBarrierFunc2 for the smoothing.
  const std::vector<PathNode*>& FindPath(platform::Vector2 start, platform::Vector2 end,
                                         const Barrier& checkBarrierFunc, const Barrier& checkBarrierFunc2);

  // Empties the open list and the result list and returns every indexed node to the pool. Inside
  // the editor it first logs "ALL:" + nodes made + " used:" + nodes in use.
  void Reset();

  // The indexed node of that cell, or a node from the pool set to (x, y), no parent, not open,
  // all costs 0 (not indexed).
  PathNode* GetPooledNode(int x, int y);
  static int GetPathCode(int x, int y) { return PathNode::PathCode(x, y); }
  // The indexed node with that key, or null.
  PathNode* FindNode(int hashCode) const;
  // (int)(100 * sqrt(dx² + dy²)): 100 for a straight step, 141 for a diagonal one. Coordinates
  // outside the grid give at most INT32_MAX.
  static int GetDistanceCost(int ax, int ay, int bx, int by);
  // Fills the result list with end and its parents, start first.
  void GeneratePath(PathNode* end);

  const ObjectPool<PathNode*>& Pools() const { return pools_; }

  // The most nodes one search closes before it gives up (about a fully explored 1024 x 1024 map).
  int MaxSearchNodes = 1 << 20;

 private:
  PathNode* MakeNode();
  void Recycle(PathNode* node);
  PathNode* TakeNode(int x, int y);  // a node from the pool set to (x, y), as GetPooledNode
  void Search(int sx, int sy, int tx, int ty, const Barrier& searchBarrier, const Barrier& smoothBarrier);

  std::deque<PathNode> nodes_;          // every node ever made; stable addresses
  ObjectPool<PathNode*> pools_;         // idle nodes
  BinaryHeap<PathNode*> openHeap_;      // open nodes, lowest CostF at the root
  PathIndex IndexDic_;                  // cell -> open, closed or path node
  std::vector<PathNode*> resoults_;     // the last path found
};

}  // namespace Core
