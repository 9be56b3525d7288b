// One grid cell during a path search. Nodes are made, pooled and owned by their PathFinder; a
// node handed out by a search stays valid until that finder's next search or Reset.
//
// Ordering: Compare(a, b) = b.CostF - a.CostF, so a BinaryHeap of nodes keeps the node of lowest
// total cost at its root. Equality is by cell. Thread-safety: none (belongs to one finder).
#pragma once

#include <cstdint>

namespace Core {

class PathNode {
 public:
  // Cells run from 0 to this on both axes: the key packs each into 16 bits, and a cost squares
  // coordinate differences in 32 bits.
  static constexpr int kMaxCoordinate = 32767;

  static constexpr bool InGrid(int x, int y) {
    return x >= 0 && y >= 0 && x <= kMaxCoordinate && y <= kMaxCoordinate;
  }
  // The node's key: x in the high 16 bits, y in the low 16 bits.
  static constexpr int PathCode(int x, int y) {
    return static_cast<int>((static_cast<std::uint32_t>(x) << 16) | (static_cast<std::uint32_t>(y) & 0xFFFFu));
  }

  // The cell of a coordinate, truncated toward zero; false for a value that is not a number or
  // whose cell is outside the grid.
  static bool ToCell(float v, int& cell) {
    if (!(v > -1.0f && v < static_cast<float>(kMaxCoordinate) + 1.0f)) return false;  // NaN fails too
    cell = static_cast<int>(v);
    return true;
  }

  int Key() const { return PathCode(x, y); }

  void CalcCostF() { CostF = CostH + CostG; }
  void Clear() {
    IsOpen = false;
    IsClose = false;
  }

  static int Compare(const PathNode* a, const PathNode* b) { return b->CostF - a->CostF; }

  friend bool operator==(const PathNode& a, const PathNode& b) { return a.x == b.x && a.y == b.y; }

  int x = 0;
  int y = 0;
  int CostG = 0;  // from the start
  int CostH = 0;  // estimate to the end
  int CostF = 0;  // G + H
  PathNode* parent = nullptr;  // the node it was reached from
  bool IsOpen = false;
  bool IsClose = false;
  int HeapIndex = -1;  // its place in the open list, kept by the list
};

}  // namespace Core
