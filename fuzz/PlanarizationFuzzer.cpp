// SPDX-License-Identifier: MIT
// libFuzzer target for the plug-in's run through the planarization library, in each mode it
// offers: the input is a small drawing on an integer grid, and the result must be the one an
// independent count in exact integer arithmetic gives for that mode.
//
// On the grid 0..7 every decision is exact in both modes: two segments' determinant is an integer
// (so the default mode's tolerance of 0.001 never decides), and two distinct crossing points
// differ by more than their rounding to float, so that a crossing node is told by its position.
// A result is then checked as a whole: nodes and edges counted, every chain from its edge's
// source to its target through the points the count finds on that edge, in order along it, each
// new point one node (exact mode: one per point, on every edge through it; default mode: one per
// crossing pair), at the point rounded to float.
#include "Planarization.h"
#include "PluginSearch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace crossweave;

// A drawing small enough for the count.
struct Small {
  std::vector<int> x, y; // node positions on the grid
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
};

// An exact point: (xNum / den, yNum / den) with den > 0, in lowest terms.
struct Point {
  long long xNum, yNum, den;
  friend bool operator<(const Point &a, const Point &b) {
    return std::tie(a.xNum, a.yNum, a.den) < std::tie(b.xNum, b.yNum, b.den);
  }
  friend bool operator==(const Point &a, const Point &b) {
    return a.xNum == b.xNum && a.yNum == b.yNum && a.den == b.den;
  }
};

Point point(long long xNum, long long yNum, long long den) {
  if (den < 0)
    xNum = -xNum, yNum = -yNum, den = -den;
  const long long g = std::gcd(std::gcd(xNum, yNum), den);
  return {xNum / g, yNum / g, den / g};
}

// Whether the mode under test writes its points in single precision (the default mode) or in
// double precision (the exact and snap modes).
bool writtenInFloats = false;

// Where a point is written: the quotient rounded once (see above: no double rounding can matter
// on this grid), to float where the mode computes in floats.
std::pair<double, double> rounded(const Point &p) {
  const double x = double(p.xNum) / double(p.den), y = double(p.yNum) / double(p.den);
  if (writtenInFloats)
    return {static_cast<float>(x), static_cast<float>(y)};
  return {x, y};
}

long long orientation(long long ax, long long ay, long long bx, long long by, long long cx,
                      long long cy) {
  const long long d = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  return (d > 0) - (d < 0);
}

// What the count says a run must give: the points inside each edge where it is split.
struct Expected {
  struct Split {
    Point at;
    int node = -1; // the input node there, or -1 for a new node
  };
  std::vector<std::vector<Split>> inside; // per input edge
  // Each new node: its point and the input edges whose chains pass through it.
  std::multiset<std::pair<std::pair<double, double>, std::set<std::size_t>>> newNodes;
};

// Proper crossings: no common end node, each segment's ends strictly on either side of the
// other's line; the point lies inside both.
bool properCrossing(const Small &d, std::size_t i, std::size_t j, Point &at) {
  const auto [a, b] = d.edges[i];
  const auto [c, e] = d.edges[j];
  if (a == c || a == e || b == c || b == e)
    return false;
  const long long o1 = orientation(d.x[a], d.y[a], d.x[b], d.y[b], d.x[c], d.y[c]);
  const long long o2 = orientation(d.x[a], d.y[a], d.x[b], d.y[b], d.x[e], d.y[e]);
  const long long o3 = orientation(d.x[c], d.y[c], d.x[e], d.y[e], d.x[a], d.y[a]);
  const long long o4 = orientation(d.x[c], d.y[c], d.x[e], d.y[e], d.x[b], d.y[b]);
  if (o1 * o2 >= 0 || o3 * o4 >= 0)
    return false;
  // a + t (b - a) with t = cross(c - a, e - c) / cross(b - a, e - c).
  const long long rx = d.x[b] - d.x[a], ry = d.y[b] - d.y[a];
  const long long sx = d.x[e] - d.x[c], sy = d.y[e] - d.y[c];
  const long long den = rx * sy - ry * sx;
  const long long num = (d.x[c] - d.x[a]) * sy - (d.y[c] - d.y[a]) * sx;
  at = point(d.x[a] * den + num * rx, d.y[a] * den + num * ry, den);
  return true;
}

// Whether node v lies strictly inside edge i (not at its ends' positions).
bool strictlyInside(const Small &d, std::size_t i, std::uint32_t v) {
  const auto [a, b] = d.edges[i];
  if (orientation(d.x[a], d.y[a], d.x[b], d.y[b], d.x[v], d.y[v]) != 0)
    return false;
  const long long dot =
      (d.x[v] - d.x[a]) * (d.x[b] - d.x[a]) + (d.y[v] - d.y[a]) * (d.y[b] - d.y[a]);
  const long long length =
      (d.x[b] - d.x[a]) * (d.x[b] - d.x[a]) + (d.y[b] - d.y[a]) * (d.y[b] - d.y[a]);
  return dot > 0 && dot < length;
}

// The exact mode: the plane graph of the arrangement. A point inside an edge is a proper
// crossing or a node lying there; each distinct point is the node of smallest id at its
// position, or else one new node shared by every edge through it.
Expected exactCount(const Small &d) {
  Expected expected;
  expected.inside.resize(d.edges.size());
  std::vector<std::set<Point>> points(d.edges.size());
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    for (std::size_t j = i + 1; j < d.edges.size(); ++j) {
      Point at{};
      if (properCrossing(d, i, j, at)) {
        points[i].insert(at);
        points[j].insert(at);
      }
    }
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    for (std::uint32_t v = 0; v < d.x.size(); ++v)
      if (strictlyInside(d, i, v))
        points[i].insert(point(d.x[v], d.y[v], 1));
  std::map<Point, std::set<std::size_t>> created;
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    for (const Point &p : points[i]) {
      Expected::Split split{p, -1};
      if (p.den == 1)
        for (std::uint32_t v = 0; v < d.x.size() && split.node < 0; ++v)
          if (d.x[v] == p.xNum && d.y[v] == p.yNum)
            split.node = static_cast<int>(v);
      if (split.node < 0)
        created[p].insert(i);
      expected.inside[i].push_back(split);
    }
  for (const auto &[p, through] : created)
    expected.newNodes.emplace(rounded(p), through);
  return expected;
}

// The default mode: one new node per properly crossing pair; nothing else splits.
Expected defaultCount(const Small &d) {
  Expected expected;
  expected.inside.resize(d.edges.size());
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    for (std::size_t j = i + 1; j < d.edges.size(); ++j) {
      Point at{};
      if (properCrossing(d, i, j, at)) {
        expected.inside[i].push_back({at, -1});
        expected.inside[j].push_back({at, -1});
        expected.newNodes.emplace(rounded(at), std::set<std::size_t>{i, j});
      }
    }
  return expected;
}

// One way to run the library: its settings and the count its result must match. A new mode is
// one more row (and, where its promise differs, one more count).
struct RunMode {
  const char *name;
  crossweave::Mode mode;
  Expected (*count)(const Small &drawing);
  bool inFloats;
};

// Snap rounding on the grid of doubles moves nothing here: the points of a grid this coarse lie
// far more than a double's step apart, so its result is the exact mode's.
const RunMode modes[] = {
    {"exact", crossweave::Mode::exact, exactCount, false},
    {"snap", crossweave::Mode::snap, exactCount, false},
    {"default", crossweave::Mode::compatible, defaultCount, true},
};

[[noreturn]] void fail(const RunMode &mode, const Small &d, const std::string &what) {
  std::fprintf(stderr, "planarization, %s mode: %s\ndrawing:", mode.name, what.c_str());
  for (std::size_t v = 0; v < d.x.size(); ++v)
    std::fprintf(stderr, " %zu(%d,%d)", v, d.x[v], d.y[v]);
  std::fprintf(stderr, "\nedges:");
  for (const auto &[a, b] : d.edges)
    std::fprintf(stderr, " %u-%u", a, b);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The position of point p along edge i, as a fraction of its length: for ordering only, exact
// (compared by cross-multiplication of (p - a) . (b - a) over den).
struct Along {
  long long num, den;
  friend bool operator<(const Along &a, const Along &b) { return a.num * b.den < b.num * a.den; }
};

Along along(const Small &d, std::size_t i, const Point &p) {
  const auto [a, b] = d.edges[i];
  return {(p.xNum - d.x[a] * p.den) * (d.x[b] - d.x[a]) +
              (p.yNum - d.y[a] * p.den) * (d.y[b] - d.y[a]),
          p.den};
}

void check(const RunMode &mode, const Small &d, const PlanarDrawing &result) {
  const Expected expected = mode.count(d);
  const std::size_t n = d.x.size();
  if (result.stopped)
    fail(mode, d, "a run without a reporter stopped");
  if (result.nodeCount() != n + expected.newNodes.size())
    fail(mode, d,
         std::to_string(result.nodeCount()) + " nodes, the count says " +
             std::to_string(n + expected.newNodes.size()));
  for (std::size_t v = 0; v < result.nodeCount(); ++v) {
    const bool original = v < n;
    if (result.nodeOrigin[v] != (original ? static_cast<std::int32_t>(v) : -1))
      fail(mode, d,
           "node " + std::to_string(v) + " has origin " + std::to_string(result.nodeOrigin[v]));
    if (original && (result.xy[2 * v] != d.x[v] || result.xy[2 * v + 1] != d.y[v]))
      fail(mode, d, "input node " + std::to_string(v) + " moved");
  }

  // The chains, in the input edges' order, each from its source to its target.
  std::vector<std::vector<std::uint32_t>> chains(d.edges.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < d.edges.size(); ++i) {
    chains[i].push_back(d.edges[i].first);
    for (; at < result.edgeCount() && result.edgeOrigin[at] == static_cast<std::int32_t>(i); ++at) {
      if (result.edges[2 * at] != chains[i].back())
        fail(mode, d, "the chain of edge " + std::to_string(i) + " is broken");
      chains[i].push_back(result.edges[2 * at + 1]);
    }
    if (chains[i].size() < 2 || chains[i].back() != d.edges[i].second)
      fail(mode, d, "the chain of edge " + std::to_string(i) + " does not end at its target");
  }
  if (at != result.edgeCount())
    fail(mode, d, "edges beyond the input edges' chains");

  // New nodes: where they are and which chains pass through them.
  std::vector<std::set<std::size_t>> through(result.nodeCount());
  for (std::size_t i = 0; i < chains.size(); ++i)
    for (std::size_t k = 1; k + 1 < chains[i].size(); ++k)
      if (chains[i][k] >= n && !through[chains[i][k]].insert(i).second)
        fail(mode, d, "the chain of edge " + std::to_string(i) + " passes a node twice");
  std::multiset<std::pair<std::pair<double, double>, std::set<std::size_t>>> found;
  for (std::size_t v = n; v < result.nodeCount(); ++v)
    found.emplace(std::make_pair(result.xy[2 * v], result.xy[2 * v + 1]), through[v]);
  if (found != expected.newNodes)
    fail(mode, d, "the new nodes are not the count's points (position, or the edges through it)");

  // Each chain passes the count's points of its edge, in order along it.
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const std::vector<Expected::Split> &splits = expected.inside[i];
    if (chains[i].size() != splits.size() + 2)
      fail(mode, d,
           "the chain of edge " + std::to_string(i) + " has " +
               std::to_string(chains[i].size() - 2) + " inner nodes, the count says " +
               std::to_string(splits.size()));
    // The points the chain's inner nodes stand for, identified by position and by the chains
    // through them (unique: see the file's opening comment).
    std::vector<Along> order;
    std::multiset<std::pair<int, Point>> want, got;
    for (const Expected::Split &s : splits)
      want.emplace(s.node, s.node >= 0 ? s.at : Point{0, 0, 1});
    for (std::size_t k = 1; k + 1 < chains[i].size(); ++k) {
      const std::uint32_t v = chains[i][k];
      Point p{};
      bool known = false;
      if (v < n) {
        p = point(d.x[v], d.y[v], 1);
        known = true;
        got.emplace(static_cast<int>(v), p);
      } else {
        got.emplace(-1, Point{0, 0, 1});
        for (const Expected::Split &s : splits)
          if (s.node < 0 && rounded(s.at) == std::make_pair(result.xy[2 * v], result.xy[2 * v + 1]))
            p = s.at, known = true;
      }
      if (!known)
        fail(mode, d,
             "the chain of edge " + std::to_string(i) +
                 " passes a node at no point of "
                 "the count");
      order.push_back(along(d, i, p));
    }
    if (got != want)
      fail(mode, d,
           "the chain of edge " + std::to_string(i) +
               " passes other nodes than the "
               "count's");
    // Along the edge from its source: strictly for distinct points; points that are one (the
    // default mode's several pairs at one point) in any order among themselves.
    for (std::size_t k = 1; k < order.size(); ++k)
      if (order[k] < order[k - 1])
        fail(mode, d, "the chain of edge " + std::to_string(i) + " is out of order");
  }
}

// The drawing from the input: the first byte chooses the mode, the next the node count (1..10),
// then a byte per node (x, y in 0..7) and one per edge (its two ends); at most 14 edges.
bool drawingOf(const std::uint8_t *data, std::size_t size, std::size_t &mode, Small &d) {
  if (size < 3)
    return false;
  mode = data[0] % std::size(modes);
  const std::size_t nodes = 1 + data[1] % 10;
  if (size < 2 + nodes)
    return false;
  for (std::size_t v = 0; v < nodes; ++v) {
    d.x.push_back(data[2 + v] & 7);
    d.y.push_back((data[2 + v] >> 3) & 7);
  }
  for (std::size_t k = 2 + nodes; k < size && d.edges.size() < 14; ++k)
    d.edges.emplace_back(std::uint32_t((data[k] & 15) % nodes),
                         std::uint32_t((data[k] >> 4) % nodes));
  return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Loaded before the run begins, so that the plug-in's coverage counts too.
  requireCrossweave({}, "set BRIMEL_PLUGIN_PATH to the built plug-in's folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::size_t which = 0;
  Small d;
  if (!drawingOf(data, size, which, d))
    return 0;
  std::vector<double> xy;
  for (std::size_t v = 0; v < d.x.size(); ++v) {
    xy.push_back(d.x[v]);
    xy.push_back(d.y[v]);
  }
  std::vector<std::uint32_t> ends;
  for (const auto &[a, b] : d.edges) {
    ends.push_back(a);
    ends.push_back(b);
  }
  const DrawingView view{xy.data(), d.x.size(), ends.data(), d.edges.size()};
  const RunMode &mode = modes[which];
  RunSettings settings;
  settings.mode = mode.mode;
  // One thread keeps the runs fast; the mode byte's high bit asks for three (the same result,
  // with the work split into runs of a few edges each).
  settings.threads = (data[0] & 0x80) != 0 ? 3 : 1;
  writtenInFloats = mode.inFloats;
  PlanarDrawing result;
  try {
    result = planarize(view, settings);
  } catch (const std::exception &e) {
    fail(mode, d, std::string("the run failed: ") + e.what());
  }
  check(mode, d, result);
  return 0;
}
