// The glyph packer: padding and borders, reset, oversized rectangles.
#include <gtest/gtest.h>

#include <random>

#include "resources/fonts/glyph_packer.h"

namespace {

// Packs random rectangles one at a time and checks the layout by comparing every pair. The fixed
// seed makes a failure repeatable.
TEST(GlyphPacker, PlacedRectanglesKeepPaddingApartAndOffTheBorder) {
  std::mt19937 rng(11);
  for (int padding : {0, 2, 4}) {
    GlyphPacker p(256, 256, padding);
    p.Insert(1, 1);
    p.Pack();
    ASSERT_EQ(p.PackedCount(), 1);
    int inserted = 1;
    for (int round = 0; round < 200; ++round) {
      const int before = p.PackedCount();
      // Sides run from 0 to 39, so empty rectangles are packed too.
      const int w = static_cast<int>(rng() % 40), h = static_cast<int>(rng() % 40);
      p.Insert(w, h);
      p.Pack();
      ++inserted;
      ASSERT_LE(p.PackedCount(), before + 1);
      // With one insertion per Pack, an unchanged count means the rectangle was dropped, and a new
      // one sits at index before.
      if (p.PackedCount() == before + 1) {
        EXPECT_EQ(p.GetRect(before).width, w);
        EXPECT_EQ(p.GetRect(before).height, h);
      }
    }
    EXPECT_GT(p.PackedCount(), 20);
    EXPECT_LT(p.PackedCount(), inserted);  // some did not fit and were dropped
    // Half the padding lies on each side of a rectangle: with padding 4, x starts at 2 and the
    // right edge ends at 254 or less.
    const int half = padding / 2;
    for (int i = 0; i < p.PackedCount(); ++i) {
      const auto& a = p.GetRect(i);
      ASSERT_GE(a.x, half);
      ASSERT_GE(a.y, half);
      ASSERT_LE(a.x + a.width + (padding - half), 256);
      ASSERT_LE(a.y + a.height + (padding - half), 256);
      for (int j = i + 1; j < p.PackedCount(); ++j) {
        const auto& b = p.GetRect(j);
        // Being a full padding apart along one axis is enough.
        const bool apart = a.x + a.width + padding <= b.x || b.x + b.width + padding <= a.x ||
                           a.y + a.height + padding <= b.y || b.y + b.height + padding <= a.y;
        ASSERT_TRUE(apart) << "padding " << padding << ": " << i << " and " << j;
      }
    }
  }
}

TEST(GlyphPacker, ResetEmptiesAndOversizedRectanglesAreDropped) {
  GlyphPacker p(64, 64, 2);
  p.Insert(62, 62);  // 62 + 2 fits exactly
  // 63 + 2 is 65, one more than the side. The empty rectangle below still needs 2 x 2 for its
  // padding, and the first one has left no room.
  p.Insert(63, 1);
  p.Insert(0, 0);
  p.Pack();
  EXPECT_EQ(p.PackedCount(), 1);
  p.Reset(128, 128, 2);
  EXPECT_EQ(p.PackedCount(), 0);
  p.Insert(0, 0);
  p.Insert(63, 1);
  p.Pack();
  EXPECT_EQ(p.PackedCount(), 2);
  // The first rectangle starts at half the padding, 2 / 2 = 1.
  EXPECT_EQ(p.GetRect(0).x, 1);
  EXPECT_EQ(p.GetRect(0).y, 1);
}

}  // namespace
