// Grid path finding: 1,000 queries on a 256 x 256 map with 30 % walls, the path finder against
// Boost.Graph's astar_search on the same 8-connected grid (same step costs and estimate), and on
// Boost's own 4-connected grid_graph for reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <boost/graph/grid_graph.hpp>

#include "foundation/path_finder.h"

namespace {

// Answers the same start and end pairs in three ways and times each: the path finder, Boost's A*
// over a graph with the same eight moves, and Boost's A* over a four-move grid. Map and pairs come
// from one shared World, built once and then read only, and cells travel as indices y * kSide + x.
// The Boost runs end a search by throwing from the visitor when the goal is examined. Each
// benchmark reports found, the routes per pass, so the two eight-move runs can be checked against
// each other.
constexpr int kSide = 256;
constexpr int kQueries = 1000;

struct World {
  std::vector<char> wall;
  std::vector<std::pair<int, int>> queries;  // start cell, end cell (indices y * kSide + x)

  World() : wall(kSide * kSide, 0) {
    // The fixed seed gives every benchmark in the process, and repeated runs of one build, the
    // same walls and queries.
    std::mt19937 rng(20);
    std::bernoulli_distribution isWall(0.3);
    for (char& w : wall) w = isWall(rng) ? 1 : 0;
    std::uniform_int_distribution<int> cell(0, kSide * kSide - 1);
    // Draws cells until one is not a wall, so both ends of a query are open. They may still lie in
    // regions that do not connect, or be the same cell.
    auto open = [&] {
      for (;;) {
        const int c = cell(rng);
        if (!wall[c]) return c;
      }
    };
    while (static_cast<int>(queries.size()) < kQueries) queries.emplace_back(open(), open());
  }
  bool Blocked(int x, int y) const {
    // The bounds are tested before the index is formed. Without them x = 256, y = 0 would give
    // index 256, which is cell (0, 1) in the next row.
    return x < 0 || y < 0 || x >= kSide || y >= kSide || wall[y * kSide + x] != 0;
  }
};

const World& TheWorld() {
  static const World world;
  return world;
}

void BM_PathFinder(benchmark::State& state) {
  const World& world = TheWorld();
  Core::PathFinder finder;
  const auto barrier = Core::PathFinder::Barrier::Lambda([&world](int x, int y) { return world.Blocked(x, y); });
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const auto& [s, t] : world.queries) {
      const auto& path = finder.FindPath({static_cast<float>(s % kSide), static_cast<float>(s / kSide)},
                                         {static_cast<float>(t % kSide), static_cast<float>(t / kSide)}, barrier);
      found += !path.empty();
    }
  }
  // found adds up over all iterations, so it is divided by their number: 3 passes with 900 routes
  // each give 2700 / 3 = 900.
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PathFinder)->Unit(benchmark::kMillisecond);

// --- Boost.Graph on the same grid: one vertex per cell, an edge into every open neighbour ---

struct EdgeCost {
  int weight = 0;
};
using Csr = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, EdgeCost>;
using CsrVertex = boost::graph_traits<Csr>::vertex_descriptor;

// Walls get no incoming edges, and since queries start on open cells a search cannot enter one. A
// diagonal step needs only its target open, even between two walls. From (0, 0) the step to (1, 1)
// becomes edge 0 to 257 with weight 141.
Csr BuildCsr(const World& world) {
  std::vector<std::pair<int, int>> edges;
  std::vector<EdgeCost> costs;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
          if ((dx == 0 && dy == 0) || world.Blocked(x + dx, y + dy)) continue;
          edges.emplace_back(y * kSide + x, (y + dy) * kSide + x + dx);
          costs.push_back({dx != 0 && dy != 0 ? 141 : 100});
        }
  // costs is read in step with edges, so both must be filled in the same order. The explicit
  // vertex count keeps cells without edges in the graph.
  return Csr(boost::edges_are_unsorted_multi_pass, edges.begin(), edges.end(), costs.begin(), kSide * kSide);
}

struct FoundGoal {};
// A running total over both Boost benchmarks and all their iterations, printed to stderr when
// static objects are destroyed at exit.
long long examined=0; struct PE{~PE(){fprintf(stderr,"boost examined %lld\n",examined);}} pe;

template <typename Vertex>
class GoalVisitor : public boost::default_astar_visitor {
 public:
  explicit GoalVisitor(Vertex goal) : goal_(goal) {}
  template <typename G>
  void examine_vertex(Vertex u, const G&) {
    // astar_search has no return value for stopping early, so the exception is the way out of it.
    ++examined; if (u == goal_) throw FoundGoal();
  }

 private:
  Vertex goal_;
};

// The path finder's estimate: 100 x the straight distance, truncated.
template <typename Graph, typename Vertex, typename Coords>
class Distance : public boost::astar_heuristic<Graph, int> {
 public:
  // Uses the parameter coords, because goal_ is declared first and so is initialised before
  // coords_.
  Distance(Vertex goal, Coords coords) : goal_(coords(goal)), coords_(coords) {}
  int operator()(Vertex v) const {
    const auto [x, y] = coords_(v);
    return Core::PathFinder::GetDistanceCost(x, y, goal_.first, goal_.second);
  }

 private:
  std::pair<int, int> goal_;
  Coords coords_;
};

void BM_BoostAstarSameGrid(benchmark::State& state) {
  const World& world = TheWorld();
  const Csr graph = BuildCsr(world);
  const std::size_t n = boost::num_vertices(graph);
  // The buffers are allocated once. astar_search resets the entries of all vertices at the start
  // of each call, so nothing carries over between queries, and that reset is part of the measured
  // time.
  std::vector<CsrVertex> pred(n);
  std::vector<int> dist(n), rank(n);
  std::vector<boost::default_color_type> color(n);
  const auto coords = [](CsrVertex v) { return std::pair<int, int>(static_cast<int>(v % kSide), static_cast<int>(v / kSide)); };
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const auto& [s, t] : world.queries) {
      // A normal return means the goal was not reached, so only the exception adds to found.
      try {
        boost::astar_search(graph, static_cast<CsrVertex>(s), Distance<Csr, CsrVertex, decltype(coords)>(t, coords),
                            boost::weight_map(boost::get(&EdgeCost::weight, graph))
                                .predecessor_map(pred.data())
                                .distance_map(dist.data())
                                .rank_map(rank.data())
                                .color_map(color.data())
                                .visitor(GoalVisitor<CsrVertex>(t)));
      } catch (const FoundGoal&) {
        ++found;
      }
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BoostAstarSameGrid)->Unit(benchmark::kMillisecond);

// --- Boost's grid_graph: 4-connected, walls filtered out, every step 100 ---

using Grid = boost::grid_graph<2>;
using GridVertex = boost::graph_traits<Grid>::vertex_descriptor;

struct OpenCell {
  // Null only because filtered_graph needs a predicate that can be default constructed; it must be
  // set before the predicate is called.
  const World* world = nullptr;
  bool operator()(const GridVertex& v) const {
    return !world->wall[v[1] * kSide + v[0]];
  }
};
using OpenGrid = boost::filtered_graph<Grid, boost::keep_all, OpenCell>;

void BM_BoostAstarGridGraph4(benchmark::State& state) {
  const World& world = TheWorld();
  const Grid grid(boost::array<std::size_t, 2>{{kSide, kSide}});
  const OpenGrid graph(grid, boost::keep_all(), OpenCell{&world});
  // Counted on the unfiltered grid: open cells keep their full-grid indices, so the buffers need
  // room for the walls too.
  const std::size_t n = num_vertices(grid);
  const auto index = get(boost::vertex_index, grid);
  std::vector<GridVertex> pred(n);
  std::vector<int> dist(n), rank(n);
  std::vector<boost::default_color_type> color(n);
  const auto coords = [](const GridVertex& v) { return std::pair<int, int>(static_cast<int>(v[0]), static_cast<int>(v[1])); };
  const auto cell = [](int c) { return GridVertex{{static_cast<std::size_t>(c % kSide), static_cast<std::size_t>(c / kSide)}}; };
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const auto& [s, t] : world.queries) {
      try {
        // With four moves, a cell 3 across and 4 down costs at least 700 while the estimate is
        // 500. Pairs joined only by diagonal steps have no route here, so found can be lower than
        // on the eight-move graph.
        boost::astar_search(graph, cell(s), Distance<OpenGrid, GridVertex, decltype(coords)>(cell(t), coords),
                            boost::weight_map(boost::make_static_property_map<boost::graph_traits<Grid>::edge_descriptor>(100))
                                .vertex_index_map(index)
                                .predecessor_map(boost::make_iterator_property_map(pred.begin(), index))
                                .distance_map(boost::make_iterator_property_map(dist.begin(), index))
                                .rank_map(boost::make_iterator_property_map(rank.begin(), index))
                                .color_map(boost::make_iterator_property_map(color.begin(), index))
                                .visitor(GoalVisitor<GridVertex>(cell(t))));
      } catch (const FoundGoal&) {
        ++found;
      }
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BoostAstarGridGraph4)->Unit(benchmark::kMillisecond);

}  // namespace
