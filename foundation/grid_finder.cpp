#include "foundation/grid_finder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/path_barrier.h"
#include "foundation/path_node.h"

namespace Core {
namespace {

// Walks the line from (x0, y0) to (x1, y1) along its major axis and hands each counted cell, as
// (x, y), to visit; stops when visit answers true and answers whether it did. The two points must
// be finite, inside the grid and distinct.
template <typename Visit>
bool WalkLine(float x0, float y0, float x1, float y1, bool& xMajor, Visit&& visit) {
  xMajor = std::fabs(y1 - y0) <= std::fabs(x1 - x0);
  // (major, minor) of the start and the end, the major coordinate growing.
  float S = xMajor ? x0 : y0, s = xMajor ? y0 : x0;
  float E = xMajor ? x1 : y1, e = xMajor ? y1 : x1;
  if (S > E) {
    std::swap(S, E);
    std::swap(s, e);
  }
  const float h = std::fabs((e - s) / (E - S));
  const int d = e > s ? 1 : -1;
  const int f = static_cast<int>(s);
  const int g = static_cast<int>(e);
  const int lowMinor = std::min(f, g);
  const int highMinor = std::max(f, g);
  const int first = static_cast<int>(S);
  const int last = static_cast<int>(std::ceil(E)) - 1;
  const float step = h * static_cast<float>(d);
  auto cell = [&](int major, int minor) { return xMajor ? visit(major, minor) : visit(minor, major); };
  for (int k = first; k <= last; ++k) {
    const float l = s + step * (static_cast<float>(k) - S);
    const int m = static_cast<int>(l);
    if (!(k == first && m == f) && cell(k, m)) return true;
    if (l == static_cast<float>(lowMinor)) continue;
    const float r = d == 1 ? std::ceil(l) - l : l - static_cast<float>(m);
    if (r < h && m + d < highMinor && cell(k, m + d)) return true;
  }
  return false;
}

bool Usable(platform::Vector2 p) {
  int cell = 0;
  return PathNode::ToCell(p.x, cell) && PathNode::ToCell(p.y, cell);
}

}  // namespace

bool GridFinder::HasBarrier(int p0x, int p0y, int p1x, int p1y, const Barrier& OnCheckBarrierCallBack) {
  return HasBarrier(p0x, p0y, p1x, p1y, BarrierProbe(OnCheckBarrierCallBack));
}

bool GridFinder::HasBarrier(int p0x, int p0y, int p1x, int p1y, const BarrierProbe& blocked) {
  if (!PathNode::InGrid(p0x, p0y) || !PathNode::InGrid(p1x, p1y)) return true;
  if (p0x == p1x && p0y == p1y) return false;
  bool xMajor = true;
  return WalkLine(static_cast<float>(p0x), static_cast<float>(p0y), static_cast<float>(p1x),
                  static_cast<float>(p1y), xMajor, [&](int x, int y) {
                    // A cell beside the line may fall off the grid: it is no way through.
                    return !PathNode::InGrid(x, y) || blocked(x, y);
                  });
}

std::vector<platform::Vector2> GridFinder::FindCrossGrid(platform::Vector2 p0, platform::Vector2 p1) {
  std::vector<platform::Vector2> cells;
  if (!Usable(p0) || !Usable(p1) || p0 == p1) return cells;
  const float room = std::ceil(std::fabs(p1.x - p0.x) + std::fabs(p1.y - p0.y) - 1.0f);
  cells.reserve(room > 0 ? static_cast<std::size_t>(room) : 0);
  bool xMajor = true;
  WalkLine(p0.x, p0.y, p1.x, p1.y, xMajor, [&](int x, int y) {
    cells.emplace_back(static_cast<float>(x), static_cast<float>(y));
    return false;
  });
  if (xMajor) std::reverse(cells.begin(), cells.end());
  return cells;
}

}  // namespace Core
