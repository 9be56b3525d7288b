/*
 * Keeps the upper outline of the filled area as a left-to-right run of segments and sets each cell
 * where its far edge ends lowest. Pack turns the queued sizes into padded cells, asks Place for a
 * position and stores the rectangle without its padding. Space that a cell bridges over is not
 * found again, because only the outline is kept.
 */
#include "resources/fonts/glyph_packer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

void GlyphPacker::Reset(int width, int height, int padding) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  padding_ = std::max(0, padding);
  skyline_.assign(1, Segment{0, 0, width_});
  pending_.clear();
  packed_.clear();
}

void GlyphPacker::Insert(int width, int height) {
  pending_.push_back(Rect{0, 0, std::max(0, width), std::max(0, height)});
}

// With a 10 x 10 atlas and padding 2, a 3 x 4 rectangle takes a 5 x 6 cell at (0, 0) and lands at
// (1, 1). A 4 x 2 one then needs a 6 x 4 cell: from x = 5 it would reach 11, so it rests on the
// first cell at (0, 6) and lands at (1, 7).
void GlyphPacker::Pack() {
  for (const Rect& r : pending_) {
    const long long cw = static_cast<long long>(r.width) + padding_;
    const long long ch = static_cast<long long>(r.height) + padding_;
    if (cw > width_ || ch > height_) continue;
    int x = 0, y = 0;
    if (!Place(static_cast<int>(cw), static_cast<int>(ch), x, y)) continue;
    packed_.push_back(Rect{x + padding_ / 2, y + padding_ / 2, r.width, r.height});
  }
  pending_.clear();
}

// Finds the lowest top edge over all skyline positions (ties: leftmost), then raises the skyline
// there.
bool GlyphPacker::Place(int cw, int ch, int& outX, int& outY) {
  std::size_t best = SIZE_MAX;
  int bestTop = INT_MAX, bestX = 0, bestY = 0;
  for (std::size_t i = 0; i < skyline_.size(); ++i) {
    const int x = skyline_[i].x;
    if (x + cw > width_) break;
    int y = 0, remaining = cw;
    for (std::size_t j = i; remaining > 0 && j < skyline_.size(); ++j) {
      y = std::max(y, skyline_[j].y);
      remaining -= skyline_[j].width;
    }
    if (y + ch > height_ || y + ch >= bestTop) continue;
    best = i;
    bestTop = y + ch;
    bestX = x;
    bestY = y;
  }
  if (best == SIZE_MAX) return false;

  // The new segment covers [bestX, bestX + cw); keep what lies left and right of it.
  std::vector<Segment> next;
  next.reserve(skyline_.size() + 2);
  const int end = bestX + cw;
  for (const Segment& s : skyline_)
    if (s.x < bestX) next.push_back(Segment{s.x, s.y, std::min(s.x + s.width, bestX) - s.x});
  next.push_back(Segment{bestX, bestTop, cw});
  // bestX is the start of a segment, so only the right side can cut one: a 4-wide cell over {0, 0,
  // 10} leaves {4, 0, 6}.
  for (const Segment& s : skyline_) {
    const int from = std::max(s.x, end);
    if (s.x + s.width > from) next.push_back(Segment{from, s.y, s.x + s.width - from});
  }
  // Merge neighbours of equal height.
  skyline_.clear();
  for (const Segment& s : next) {
    if (s.width <= 0) continue;
    if (!skyline_.empty() && skyline_.back().y == s.y &&
        skyline_.back().x + skyline_.back().width == s.x)
      skyline_.back().width += s.width;
    else
      skyline_.push_back(s);
  }
  outX = bestX;
  outY = bestY;
  return true;
}
