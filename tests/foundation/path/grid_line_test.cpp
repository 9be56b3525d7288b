// The grid line walk: the cells HasBarrier asks about and FindCrossGrid lists, and bad points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/grid_finder.h"

namespace Core {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// The cells HasBarrier asks about when none is blocked.
Cells Asked(int x0, int y0, int x1, int y1) {
  Cells asked;
  const bool barred = GridFinder::HasBarrier(x0, y0, x1, y1, GridFinder::Barrier::Lambda([&](int x, int y) {
    asked.emplace_back(x, y);
    return false;
  }));
  EXPECT_FALSE(barred);
  return asked;
}

Cells Crossed(platform::Vector2 p0, platform::Vector2 p1) {
  Cells cells;
  for (const platform::Vector2& v : GridFinder::FindCrossGrid(p0, p1)) {
    EXPECT_EQ(v.x, std::trunc(v.x));
    cells.emplace_back(static_cast<int>(v.x), static_cast<int>(v.y));
  }
  return cells;
}

TEST(GridLineTest, HasBarrierAsksForTheCellsBetween) {
  struct Case {
    int x0, y0, x1, y1;
    Cells asked;
  };
  const Case cases[] = {
      {0, 0, 3, 0, {{1, 0}, {2, 0}}},           // the end is not counted
      {3, 0, 0, 0, {{1, 0}, {2, 0}}},           // walked from the lower end
      {0, 0, 2, 2, {{1, 1}}},
      {0, 0, 3, 1, {{1, 0}, {2, 0}}},
      {0, 0, 0, 3, {{0, 1}, {0, 2}}},           // y major
      {0, 0, 1, 1, {}},                         // neighbours: nothing between
      {5, 5, 5, 5, {}},
      // Falling minor coordinate: the cell below the line counts as well.
      {0, 3, 3, 0, {{0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    EXPECT_EQ(Asked(c.x0, c.y0, c.x1, c.y1), c.asked);
  }
}

TEST(GridLineTest, HasBarrierStopsAtTheFirstBlockedCell) {
  int calls = 0;
  const auto wallAt2 = GridFinder::Barrier::Lambda([&](int x, int) {
    ++calls;
    return x == 2;
  });
  EXPECT_TRUE(GridFinder::HasBarrier(0, 0, 5, 0, wallAt2));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(GridFinder::HasBarrier(3, 0, 5, 0, wallAt2));  // the wall is the walk's start
  EXPECT_FALSE(GridFinder::HasBarrier(0, 0, 2, 0, wallAt2));  // ...or its end
}

TEST(GridLineTest, CellsOffTheGridAreBarred) {
  // (0,1) -> (3,0) touches (2,-1) below the grid: barred without asking the barrier for it.
  Cells asked;
  const auto open = GridFinder::Barrier::Lambda([&](int x, int y) {
    asked.emplace_back(x, y);
    return false;
  });
  EXPECT_TRUE(GridFinder::HasBarrier(0, 1, 3, 0, open));
  for (const auto& [x, y] : asked) EXPECT_GE(y, 0);
  EXPECT_TRUE(GridFinder::HasBarrier(-1, 0, 3, 0, open));
  EXPECT_TRUE(GridFinder::HasBarrier(0, 0, 32768, 0, open));
  EXPECT_TRUE(GridFinder::HasBarrier(0, 0, 5, INT32_MIN, open));
  EXPECT_FALSE(GridFinder::HasBarrier(32765, 32767, 32767, 32767, open));
}

TEST(GridLineTest, HasBarrierPassesTheBarrierError) {
  const auto throws = GridFinder::Barrier::Lambda([](int, int) -> bool { throw std::runtime_error("map gone"); });
  EXPECT_THROW(GridFinder::HasBarrier(0, 0, 4, 0, throws), std::runtime_error);
}

TEST(GridLineTest, FindCrossGridListsCrossedCells) {
  EXPECT_EQ(Crossed({0, 0}, {3, 0}), (Cells{{2, 0}, {1, 0}}));  // x major: reversed
  EXPECT_EQ(Crossed({0, 0}, {0, 3}), (Cells{{0, 1}, {0, 2}}));
  EXPECT_EQ(Crossed({0, 0}, {2, 2}), (Cells{{1, 1}}));
  EXPECT_EQ(Crossed({0.5f, 0.5f}, {2.5f, 0.5f}), (Cells{{2, 0}, {1, 0}}));
  EXPECT_TRUE(Crossed({1, 1}, {1, 1}).empty());
  EXPECT_TRUE(Crossed({1.5f, 1.25f}, {1.5f, 1.25f}).empty());
}

TEST(GridLineTest, FindCrossGridRefusesBadPoints) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const platform::Vector2 bad[] = {{nan, 0}, {0, nan}, {inf, 0}, {0, -inf}, {-1, 0}, {0, 32768}, {1e30f, 1}};
  for (const platform::Vector2& p : bad) {
    EXPECT_TRUE(GridFinder::FindCrossGrid(p, {3, 3}).empty());
    EXPECT_TRUE(GridFinder::FindCrossGrid({3, 3}, p).empty());
  }
  EXPECT_EQ(GridFinder::FindCrossGrid({0, 0}, {32767.5f, 0}).size(), 32767u);
}

}  // namespace
}  // namespace Core
