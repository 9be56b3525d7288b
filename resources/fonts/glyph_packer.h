// Places glyph rectangles in a square atlas (skyline, bottom-left first).
//
// Every rectangle gets a cell of (width + padding) x (height + padding) and sits padding / 2
// pixels inside it, so neighbours are `padding` pixels apart and no rectangle touches the atlas
// border: a glyph's texture box may reach one pixel beyond its bitmap and still read zeros. The
// pixel (0, 0) is never covered. Rectangles of 0 x 0 are placed like any other.
//
// Inserted rectangles wait until Pack(), which places them in insertion order; one that does not
// fit is dropped, so PackedCount() does not grow for it. Packed rectangles are numbered in the
// order they were placed.
//
// Thread-safety: none (one owner). Failure: nothing throws; sizes below 0 are taken as 0.
#pragma once

#include <cstddef>
#include <vector>

class GlyphPacker {
 public:
  struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };

  GlyphPacker(int width, int height, int padding) { Reset(width, height, padding); }

  // Empties the packer for an atlas of width x height with the given padding.
  void Reset(int width, int height, int padding);
  void Insert(int width, int height);
  void Pack();

  int PackedCount() const { return static_cast<int>(packed_.size()); }
  // The packed rectangle `index` (0 <= index < PackedCount()).
  const Rect& GetRect(int index) const { return packed_[static_cast<std::size_t>(index)]; }
  int padding() const { return padding_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Segment {
    int x;
    int y;
    int width;
  };
  bool Place(int cellWidth, int cellHeight, int& outX, int& outY);

  int width_ = 0;
  int height_ = 0;
  int padding_ = 0;
  std::vector<Segment> skyline_;
  std::vector<Rect> pending_;
  std::vector<Rect> packed_;
};
