// Grid path finding: the search's answers on small maps, bad input, node recycling, and paths on
// random maps checked cell by cell against a plain Dijkstra search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/grid_finder.h"
#include "foundation/logger.h"
#include "foundation/path_finder.h"
#include "tests/support/log_capture.h"

namespace Core {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// A bounded map: every cell outside it is blocked.
struct Map {
  // Cells are stored row by row, so cell (x, y) is wall[y * w + x]; on an 8 wide map (5, 2) is
  // entry 21.
  int w = 0, h = 0;
  std::vector<char> wall;

  Map(int width, int height) : w(width), h(height), wall(static_cast<std::size_t>(width) * height, 0) {}
  // The bounds tests come first and short-circuit, so wall is never indexed with a cell outside
  // the map. Set has no such test and needs a cell inside it.
  bool Blocked(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h || wall[y * w + x]; }
  void Set(int x, int y) { wall[y * w + x] = 1; }
  // The lambda holds a pointer to this map, so the map must outlive every search that uses the
  // barrier. Walls set later are seen, because nothing is copied.
  PathFinder::Barrier Barrier() const {
    return PathFinder::Barrier::Lambda([this](int x, int y) { return Blocked(x, y); });
  }
};

Cells CellsOf(const std::vector<PathNode*>& path) {
  Cells cells;
  for (const PathNode* n : path) cells.emplace_back(n->x, n->y);
  return cells;
}

// The search's own path, before smoothing: the end node's parents.
Cells RawPath(const std::vector<PathNode*>& path) {
  Cells cells;
  for (const PathNode* n = path.back(); n != nullptr; n = n->parent) cells.emplace_back(n->x, n->y);
  return Cells(cells.rbegin(), cells.rend());
}

// Sums the steps between successive cells: (0,0), (1,0), (2,1) cost 100 + 141 = 241. A list of one
// cell, or none, costs 0.
int Cost(const Cells& cells) {
  int cost = 0;
  for (std::size_t i = 1; i < cells.size(); ++i)
    cost += PathFinder::GetDistanceCost(cells[i - 1].first, cells[i - 1].second, cells[i].first, cells[i].second);
  return cost;
}

// The cost of a shortest 8-connected path (100 straight, 141 diagonal), or -1.
int Dijkstra(const Map& map, std::pair<int, int> s, std::pair<int, int> t) {
  // The start is not tested for a wall, so a walk may leave a blocked cell, while a blocked end is
  // never entered. With s equal to t the answer is 0 even on a wall. The random test needs
  // FindPath to agree in these cases too.
  std::vector<int> dist(map.wall.size(), std::numeric_limits<int>::max());
  using Item = std::pair<int, int>;  // cost, cell
  // std::greater turns the queue into a min-heap; pairs compare by cost first, so the cheapest
  // cell comes out next.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  dist[s.second * map.w + s.first] = 0;
  open.emplace(0, s.second * map.w + s.first);
  while (!open.empty()) {
    const auto [d, cell] = open.top();
    open.pop();
    // A cell is pushed again whenever its cost drops, and the older entries stay in the queue. One
    // whose cost no longer matches dist is outdated and skipped.
    if (d != dist[cell]) continue;
    const int x = cell % map.w, y = cell / map.w;
    // All steps cost more than zero, so the first time the end is popped its cost is final.
    if (x == t.first && y == t.second) return d;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        // Only the target cell is tested, so a diagonal step may pass between two walls that touch
        // at a corner. FindPath has to allow the same moves for the costs to match.
        if ((dx == 0 && dy == 0) || map.Blocked(x + dx, y + dy)) continue;
        const int next = (y + dy) * map.w + x + dx;
        const int nd = d + (dx != 0 && dy != 0 ? 141 : 100);
        if (nd < dist[next]) {
          dist[next] = nd;
          open.emplace(nd, next);
        }
      }
  }
  return -1;
}

TEST(PathFinderTest, OpenMapPathsAreSmoothedToTheirEnds) {
  Map map(8, 8);
  PathFinder finder;
  // Smoothing drops (1,0) and (2,0), which lie on the straight line, and leaves only the two ends.
  EXPECT_EQ(CellsOf(finder.FindPath({0, 0}, {3, 0}, map.Barrier())), (Cells{{0, 0}, {3, 0}}));
  EXPECT_EQ(CellsOf(finder.FindPath({0, 0}, {2, 2}, map.Barrier())), (Cells{{0, 0}, {2, 2}}));
  EXPECT_EQ(CellsOf(finder.FindPath({4, 4}, {4, 4}, map.Barrier())), (Cells{{4, 4}}));
  // Fractional coordinates are truncated toward zero.
  EXPECT_EQ(CellsOf(finder.FindPath({2.7f, 3.9f}, {5.5f, 1.2f}, map.Barrier())), (Cells{{2, 3}, {5, 1}}));
  // Truncation turns -0.5 into 0, so this start is accepted although it is negative. Both points
  // become (0,0) and the path has a single cell.
  EXPECT_EQ(CellsOf(finder.FindPath({-0.5f, 0.9f}, {0, 0}, map.Barrier())), (Cells{{0, 0}}));
}

TEST(PathFinderTest, CostsAndKeys) {
  EXPECT_EQ(PathFinder::GetDistanceCost(0, 0, 1, 0), 100);
  // The cost is the straight-line distance times 100 with the fraction cut off: 141.42 becomes
  // 141, and the 3-4-5 triangle below gives exactly 500.
  EXPECT_EQ(PathFinder::GetDistanceCost(0, 0, 1, 1), 141);
  EXPECT_EQ(PathFinder::GetDistanceCost(3, 4, 0, 0), 500);
  // The distance is scaled before it is cut: 32767 diagonal steps at 141 would only make 4620147.
  EXPECT_EQ(PathFinder::GetDistanceCost(0, 0, 32767, 32767), 4633953);
  // The true value is far above what an int holds, so the result is capped instead of wrapping
  // round.
  EXPECT_EQ(PathFinder::GetDistanceCost(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(PathFinder::GetPathCode(3, 5), (3 << 16) | 5);
  EXPECT_EQ(PathFinder::GetPathCode(32767, 32767), 0x7FFF7FFF);
  // Only the low 16 bits of y enter the key; a sign-extended -1 would otherwise overwrite the half
  // that holds x.
  EXPECT_EQ(PathFinder::GetPathCode(1, -1), (1 << 16) | 0xFFFF);
}

TEST(PathFinderTest, WallsAroundTheEnd) {
  PathFinder finder;
  Map blockedEnd(8, 8);
  blockedEnd.Set(5, 5);
  EXPECT_TRUE(finder.FindPath({0, 0}, {5, 5}, blockedEnd.Barrier()).empty());

  Map walledOff(8, 8);
  // Blocks the eight cells around (5,5) and leaves (5,5) itself open, so the search has to run out
  // of cells instead of refusing the end at once.
  for (int x = 4; x <= 6; ++x)
    for (int y = 4; y <= 6; ++y)
      if (x != 5 || y != 5) walledOff.Set(x, y);
  EXPECT_TRUE(finder.FindPath({0, 0}, {5, 5}, walledOff.Barrier()).empty());

  // A wall across the map, with one gap: the path goes through the gap.
  Map gap(9, 9);
  for (int y = 0; y < 9; ++y)
    if (y != 7) gap.Set(4, y);
  const auto& path = finder.FindPath({0, 0}, {8, 0}, gap.Barrier());
  ASSERT_FALSE(path.empty());
  // The raw path is searched because smoothing may drop the gap cell (4,7) from the returned list.
  const Cells raw = RawPath(path);
  EXPECT_NE(std::find(raw.begin(), raw.end(), std::make_pair(4, 7)), raw.end());
  // Each half takes four diagonal and three straight steps, 4 * 141 + 3 * 100 = 864, so the whole
  // detour costs 1728.
  EXPECT_EQ(Cost(raw), Dijkstra(gap, {0, 0}, {8, 0}));
}

TEST(PathFinderTest, BadCoordinatesGiveTheEmptyList) {
  Map map(8, 8);
  PathFinder finder;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN fails every comparison, so a plain test for too small or too large would let it through.
  // 32768 is one past the largest coordinate, and 3e9 does not even fit an int.
  const platform::Vector2 bad[] = {{nan, 1}, {1, nan}, {inf, 1}, {1, -inf}, {-1, 1}, {-3.5f, 1}, {32768, 1}, {1, 3e9f}};
  for (const platform::Vector2& p : bad) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    EXPECT_TRUE(finder.FindPath(p, {2, 2}, map.Barrier()).empty());
    EXPECT_TRUE(finder.FindPath({2, 2}, p, map.Barrier()).empty());
  }
}

TEST(PathFinderTest, AnOpenWorldSearchEnds) {
  // The barrier forgets the map's edge: only the grid's own bounds and the node budget stop the
  // search for an end that is walled off.
  test_support::LogCapture sink;
  PathFinder finder;
  // Keeps the test short: without a budget the search could spread over the whole grid of 32768 by
  // 32768 cells.
  finder.MaxSearchNodes = 20000;
  int asked = 0;
  const auto wallRing = PathFinder::Barrier::Lambda([&](int x, int y) {
    ++asked;
    // True for just the eight cells around (300,300), so the end is open but cannot be reached.
    return std::max(std::abs(x - 300), std::abs(y - 300)) == 1;
  });
  EXPECT_TRUE(finder.FindPath({0, 0}, {300, 300}, wallRing).empty());
  // Each expanded node asks about at most eight neighbours, which bounds the calls by the node
  // budget; the extra 8 is slack.
  EXPECT_LE(asked, 8 * 20000 + 8);
  EXPECT_EQ(sink.Count("W:PathFinder: gave up"), 1u);

  // Near the grid's far corner the search never steps past 32767.
  const auto open = PathFinder::Barrier::Lambda([](int x, int y) {
    // The exception would come out of FindPath and fail the test, so a single question past the
    // edge is noticed.
    if (x > PathNode::kMaxCoordinate || y > PathNode::kMaxCoordinate) throw std::logic_error("off the grid");
    return false;
  });
  EXPECT_EQ(CellsOf(finder.FindPath({32767, 32760}, {32767, 32767}, open)), (Cells{{32767, 32760}, {32767, 32767}}));
}

TEST(PathFinderTest, ABarrierErrorReachesTheCallerAndTheFinderRecovers) {
  Map map(16, 16);
  PathFinder finder;
  int calls = 0;
  const auto failing = PathFinder::Barrier::Lambda([&](int x, int y) {
    // The fortieth question fails, when the search is under way and already holds nodes.
    if (++calls == 40) throw std::runtime_error("map unloaded");
    return map.Blocked(x, y);
  });
  EXPECT_THROW(finder.FindPath({0, 0}, {15, 15}, failing), std::runtime_error);
  // A search that throws leaves its nodes lent out; they go back on a later Reset.
  EXPECT_GT(finder.Pools().CountActive(), 0);

  // The smoothing barrier fails: the same.
  const auto smoothFails = PathFinder::Barrier::Lambda([](int, int) -> bool { throw std::runtime_error("late"); });
  // The fourth argument is a separate barrier for smoothing. The end (15,3) lies on no straight or
  // diagonal line from the start, so the raw path bends and smoothing has to ask it.
  EXPECT_THROW(finder.FindPath({0, 0}, {15, 3}, map.Barrier(), smoothFails), std::runtime_error);

  finder.Reset();
  EXPECT_EQ(finder.Pools().CountActive(), 0);
  EXPECT_EQ(CellsOf(finder.FindPath({0, 0}, {15, 15}, map.Barrier())), (Cells{{0, 0}, {15, 15}}));
}

TEST(PathFinderTest, SearchesReuseTheListAndTheNodes) {
  Map map(32, 32);
  for (int y = 0; y < 30; ++y) map.Set(10, y);
  PathFinder finder;
  // FindPath returns a reference to a list the finder owns, so its address can be compared across
  // searches. Callers that need a path after the next search must copy it.
  const std::vector<PathNode*>* first = &finder.FindPath({0, 0}, {20, 0}, map.Barrier());
  ASSERT_FALSE(first->empty());
  const int made = finder.Pools().CountAll;
  const std::vector<PathNode*>* second = &finder.FindPath({0, 0}, {20, 0}, map.Barrier());
  EXPECT_EQ(first, second);
  EXPECT_EQ(finder.Pools().CountAll, made);  // the same search again makes no node

  // The index holds exactly the nodes the pool lent out.
  finder.Reset();
  EXPECT_EQ(finder.Pools().CountActive(), 0);
  EXPECT_EQ(finder.FindNode(PathFinder::GetPathCode(0, 0)), nullptr);
  EXPECT_TRUE(first->empty());
}

TEST(PathFinderTest, PooledNodesAndTheEditorLog) {
  test_support::LogCapture sink;
  PathFinder finder;
  // A node taken directly from the pool comes with cleared fields but is not entered in the index,
  // so FindNode does not see it.
  PathNode* node = finder.GetPooledNode(7, 9);
  EXPECT_EQ(node->x, 7);
  EXPECT_EQ(node->y, 9);
  EXPECT_EQ(node->parent, nullptr);
  EXPECT_FALSE(node->IsOpen);
  EXPECT_EQ(node->CostF, 0);
  EXPECT_EQ(finder.FindNode(PathFinder::GetPathCode(7, 9)), nullptr);  // not indexed

  Map map(8, 8);
  finder.FindPath({0, 0}, {3, 3}, map.Barrier());
  PathNode* start = finder.FindNode(PathFinder::GetPathCode(0, 0));
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->IsClose);
  // For a cell the search has already indexed, GetPooledNode hands back the existing node instead
  // of a second one.
  EXPECT_EQ(finder.GetPooledNode(0, 0), start);
  EXPECT_EQ(sink.Count('I', ""), 0u);

  Logger::isEditor = true;
  // Both counts are read before Reset, which returns the nodes and brings the active count to 0;
  // the logged line has to show the values from before that.
  const int made = finder.Pools().CountAll;
  const int used = finder.Pools().CountActive();
  finder.Reset();
  // The flag is static and would otherwise stay set for the tests that follow.
  Logger::isEditor = false;
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"I:ALL:" + std::to_string(made) + " used:" + std::to_string(used)}));
}

// Random maps: every path found is walkable, starts and ends where asked, costs what a shortest
// path costs before smoothing, and its smoothed form joins its nodes by free lines; no path is
// found where none exists.
TEST(PathFinderTest, RandomMapsAgreeWithDijkstra) {
  // One finder serves all maps without a Reset in between, so nodes left from one map must not
  // affect the answer on the next.
  PathFinder finder;
  int found = 0, unreachable = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    // Mostly small maps, and a few large ones whose open lists run deep.
    const bool large = seed % 50 == 0;
    const int w = large ? 128 : 4 + static_cast<int>(rng() % 40);
    const int h = large ? 128 : 4 + static_cast<int>(rng() % 40);
    // Between 10 and just under 45 percent of the cells are walls, which gives both reachable and
    // cut-off ends.
    const double density = 0.1 + 0.35 * (rng() % 100) / 100.0;
    Map map(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (std::uniform_real_distribution<>(0, 1)(rng) < density) map.Set(x, y);
    for (int q = 0; q < 8; ++q) {
      const std::pair<int, int> s{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
      const std::pair<int, int> t{static_cast<int>(rng() % w), static_cast<int>(rng() % h)};
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " query " << q << ": " << s.first << "," << s.second
                                        << " -> " << t.first << "," << t.second);
      const int best = Dijkstra(map, s, t);
      const auto& path = finder.FindPath({static_cast<float>(s.first), static_cast<float>(s.second)},
                                         {static_cast<float>(t.first), static_cast<float>(t.second)}, map.Barrier());
      if (best < 0) {
        ASSERT_TRUE(path.empty());
        ++unreachable;
        continue;
      }
      ASSERT_FALSE(path.empty());
      ++found;
      const Cells raw = RawPath(path);
      ASSERT_EQ(raw.front(), s);
      ASSERT_EQ(raw.back(), t);
      // Starts at the second cell because the start may itself be a wall.
      for (std::size_t i = 1; i < raw.size(); ++i) {
        ASSERT_LE(std::abs(raw[i].first - raw[i - 1].first), 1);
        ASSERT_LE(std::abs(raw[i].second - raw[i - 1].second), 1);
        ASSERT_FALSE(map.Blocked(raw[i].first, raw[i].second));
      }
      ASSERT_EQ(Cost(raw), best);
      ASSERT_EQ(path.back()->CostG, best);

      // The smoothed path keeps raw cells in order; each leg is a straight run of the raw path or
      // a free line.
      const Cells smooth = CellsOf(path);
      ASSERT_EQ(smooth.front(), s);
      ASSERT_EQ(smooth.back(), t);
      // Index in raw of the last matched smooth cell. It only moves forward, so a smoothed cell
      // that is out of order or not on the raw path runs it to the end and fails the check below.
      std::size_t at = 0;
      for (std::size_t i = 1; i < smooth.size(); ++i) {
        const std::size_t from = at;
        while (at < raw.size() && raw[at] != smooth[i]) ++at;
        ASSERT_LT(at, raw.size());
        bool straight = true;
        // Compares the step into each inner cell with the step out of it. For (0,0), (1,0), (2,1)
        // the steps (1,0) and (1,1) differ, so the leg is bent. A leg of one step has no inner
        // cell and counts as straight.
        for (std::size_t k = from + 1; k < at; ++k)
          straight = straight && raw[k + 1].first - raw[k].first == raw[k].first - raw[k - 1].first &&
                     raw[k + 1].second - raw[k].second == raw[k].second - raw[k - 1].second;
        // A straight run is accepted without asking HasBarrier, since on a falling diagonal that
        // also counts cells beside the line, and these may be walls although the run is walkable.
        ASSERT_TRUE(straight || !GridFinder::HasBarrier(smooth[i].first, smooth[i].second, smooth[i - 1].first,
                                                        smooth[i - 1].second, map.Barrier()));
      }
    }
  }
  // Keep the loop from passing without having tested enough of both outcomes among its 2400
  // queries.
  EXPECT_GT(found, 1000);
  EXPECT_GT(unreachable, 50);
}

}  // namespace
}  // namespace Core
