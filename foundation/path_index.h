// The path finder's index: grid cell -> node, for the cells of one search. Laid out in tiles of
// 32 x 32 cells, so that a cell's neighbours are found next to it in memory; tiles are made on
// first use and recycled by Drain, so a search that stays in known tiles allocates nothing. Each
// cell also keeps a closed mark beside its node, so the search skips closed neighbours without
// reading the node.
//
// Ownership: holds node pointers, not nodes. Cells must lie in the grid (0..32767 on both axes).
// Failure: none (allocation failure raises std::bad_alloc). Thread-safety: none.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "foundation/path_node.h"

namespace Core {

class PathIndex {
  static constexpr int kShift = 5;
  static constexpr int kSide = 1 << kShift;
  struct Tile {
    std::array<PathNode*, kSide * kSide> cells{};
    std::array<std::uint8_t, kSide * kSide> closed{};
  };

 public:
  PathNode* Find(int x, int y) const {
    const Tile* tile = TileOf(x, y);
    return tile == nullptr ? nullptr : tile->cells[Slot(x, y)];
  }

  // The node of an indexed cell that is not marked closed, else null; closed tells which.
  PathNode* FindUnclosed(int x, int y, bool& closed) const {
    const Tile* tile = TileOf(x, y);
    if (tile == nullptr) {
      closed = false;
      return nullptr;
    }
    const int slot = Slot(x, y);
    closed = tile->closed[slot] != 0;
    return closed ? nullptr : tile->cells[slot];
  }

  // An indexed cell and its surroundings: a cell whose eight neighbours share its tile reaches
  // them without the directory.
  class Around {
   public:
    // The node of the neighbour (x + dx, y + dy) that is not marked closed, else null; closed
    // tells which. The neighbour must lie in the grid.
    PathNode* FindUnclosed(int dx, int dy, bool& closed) const {
      if (!inside_) return index_->FindUnclosed(x_ + dx, y_ + dy, closed);
      const int slot = slot_ + dy * kSide + dx;
      closed = tile_->closed[slot] != 0;
      return closed ? nullptr : tile_->cells[slot];
    }
    // Puts node, which is at the neighbour (x + dx, y + dy), into the index.
    void Insert(int dx, int dy, PathNode* node) {
      if (!inside_) return index_->Insert(node);
      const int slot = slot_ + dy * kSide + dx;
      tile_->cells[slot] = node;
      tile_->closed[slot] = node->IsClose ? 1 : 0;
    }

    // The cell's neighbours all share its tile; they are then all inside the grid, too.
    bool Inside() const { return inside_; }

   private:
    friend class PathIndex;
    PathIndex* index_ = nullptr;
    Tile* tile_ = nullptr;
    int x_ = 0, y_ = 0, slot_ = 0;
    bool inside_ = false;
  };

  // The surroundings of an indexed cell.
  Around At(int x, int y) {
    Around a;
    a.index_ = this;
    a.x_ = x;
    a.y_ = y;
    a.tile_ = TileOf(x, y);
    a.slot_ = Slot(x, y);
    const int tx = x & (kSide - 1), ty = y & (kSide - 1);
    a.inside_ = a.tile_ != nullptr && tx > 0 && ty > 0 && tx < kSide - 1 && ty < kSide - 1;
    return a;
  }

  // Marks an indexed cell closed.
  void MarkClosed(int x, int y) {
    if (Tile* tile = TileOf(x, y)) tile->closed[Slot(x, y)] = 1;
  }

  // Puts node at its cell, replacing what was there.
  void Insert(PathNode* node) {
    Tile& tile = MakeTile(node->x, node->y);
    const int slot = Slot(node->x, node->y);
    tile.cells[slot] = node;
    tile.closed[slot] = node->IsClose ? 1 : 0;
  }

  void Erase(int x, int y) {
    Tile* tile = TileOf(x, y);
    if (tile == nullptr) return;
    tile->cells[Slot(x, y)] = nullptr;
    tile->closed[Slot(x, y)] = 0;
  }

  // Hands every indexed node to f, tile by tile, and empties the index.
  template <typename F>
  void Drain(F&& f) {
    for (int t = 0; t < inUse_; ++t) {
      tiles_[t]->closed.fill(0);
      for (PathNode*& slot : tiles_[t]->cells) {
        if (slot == nullptr) continue;
        PathNode* node = slot;
        slot = nullptr;
        f(node);
      }
    }
    inUse_ = 0;
    directory_.clear();
    lastKey_ = -1;
  }

 private:
  static int TileKey(int x, int y) { return ((x >> kShift) << 16) | (y >> kShift); }
  static int Slot(int x, int y) { return ((y & (kSide - 1)) << kShift) | (x & (kSide - 1)); }

  Tile* TileOf(int x, int y) const {
    const int key = TileKey(x, y);
    if (key == lastKey_) return tiles_[lastTile_].get();
    const auto it = directory_.find(key);
    if (it == directory_.end()) return nullptr;
    lastKey_ = key;
    lastTile_ = it->second;
    return tiles_[it->second].get();
  }

  Tile& MakeTile(int x, int y) {
    if (Tile* tile = TileOf(x, y)) return *tile;
    const int number = inUse_++;
    if (number == static_cast<int>(tiles_.size())) tiles_.push_back(std::make_unique<Tile>());
    directory_.emplace(TileKey(x, y), number);
    lastKey_ = TileKey(x, y);
    lastTile_ = number;
    return *tiles_[number];
  }

  std::vector<std::unique_ptr<Tile>> tiles_;  // every tile made; the first inUse_ are in use
  int inUse_ = 0;
  boost::unordered_flat_map<int, int> directory_;  // tile key -> tile number
  mutable int lastKey_ = -1;  // the tile found last, to skip the directory for its neighbours
  mutable int lastTile_ = 0;
};

}  // namespace Core
