// SPDX-License-Identifier: MIT
// The exact and snap-rounding modes on double positions, against a slow reference written here
// from the definitions (GMP rationals for every decision, MPFR for every rounding), and every
// snapped result checked plane on the very numbers it hands out.
#include "PluginSearch.h"

#include <Planarization.h>

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using crossweave::Mode;
using crossweave::PlanarDrawing;
using Q = mpq_class;

struct Arrays {
  std::vector<double> xy;
  std::vector<std::uint32_t> edges;
  crossweave::DrawingView view() const {
    return {xy.data(), xy.size() / 2, edges.data(), edges.size() / 2};
  }
  std::uint32_t node(double x, double y) {
    xy.insert(xy.end(), {x, y});
    return static_cast<std::uint32_t>(xy.size() / 2 - 1);
  }
  void edge(double x1, double y1, double x2, double y2) {
    const std::uint32_t a = node(x1, y1), b = node(x2, y2);
    edges.insert(edges.end(), {a, b});
  }
};

class SnapRoundingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { crossweave::requireCrossweave({CROSSWEAVE_PLUGIN_DIR}, ""); }
};

PlanarDrawing run(const Arrays &in, Mode mode, double grid = 0) {
  crossweave::RunSettings settings;
  settings.mode = mode;
  settings.grid = grid;
  return crossweave::planarize(in.view(), settings);
}

// --- exact helpers, written from the definitions ------------------------------------------

struct QPoint {
  Q x, y;
};

int orient(const QPoint &a, const QPoint &b, const QPoint &c) {
  return sgn((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

bool between(const Q &v, const Q &a, const Q &b) {
  return (cmp(a, v) <= 0 && cmp(v, b) <= 0) || (cmp(b, v) <= 0 && cmp(v, a) <= 0);
}

// Whether the closed segments a-b and c-d have a point in common.
bool closedMeet(const QPoint &a, const QPoint &b, const QPoint &c, const QPoint &d) {
  const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  if (o1 * o2 < 0 && o3 * o4 < 0)
    return true;
  auto on = [](const QPoint &p, const QPoint &s, const QPoint &t) {
    return between(p.x, s.x, t.x) && between(p.y, s.y, t.y);
  };
  return (o1 == 0 && on(c, a, b)) || (o2 == 0 && on(d, a, b)) || (o3 == 0 && on(a, c, d)) ||
         (o4 == 0 && on(b, c, d));
}

QPoint crossing(const QPoint &a, const QPoint &b, const QPoint &c, const QPoint &d) {
  const Q den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
  const Q u = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
  return QPoint{a.x + u * (b.x - a.x), a.y + u * (b.y - a.y)};
}

// The double nearest to q, ties to even, by MPFR.
double nearest(const Q &q) {
  mpfr_t f;
  mpfr_init2(f, 53);
  const int inexact = mpfr_set_q(f, q.get_mpq_t(), MPFR_RNDN);
  mpfr_subnormalize(f, inexact, MPFR_RNDN);
  const double d = mpfr_get_d(f, MPFR_RNDN);
  mpfr_clear(f);
  return d == 0 ? 0.0 : d;
}

QPoint at(const std::vector<double> &xy, std::size_t i) {
  return QPoint{Q(xy[2 * i]), Q(xy[2 * i + 1])};
}

// What makes a result not plane as written: two pieces that meet except at a common end node
// (or are equal), or a node inside a piece. Empty when there is none.
std::string planeViolation(const PlanarDrawing &d) {
  const std::size_t n = d.nodeCount(), m = d.edgeCount();
  std::vector<QPoint> p;
  for (std::size_t i = 0; i < n; ++i)
    p.push_back(at(d.xy, i));
  auto box = [&](std::size_t e, int c) {
    const double u = d.xy[2 * d.edges[2 * e] + c], v = d.xy[2 * d.edges[2 * e + 1] + c];
    return std::make_pair(std::min(u, v), std::max(u, v));
  };
  for (std::size_t e = 0; e < m; ++e) {
    const std::uint32_t a = d.edges[2 * e], b = d.edges[2 * e + 1];
    const auto bx = box(e, 0), by = box(e, 1);
    for (std::size_t v = 0; v < n; ++v) {
      if (v == a || v == b || d.xy[2 * v] < bx.first || d.xy[2 * v] > bx.second ||
          d.xy[2 * v + 1] < by.first || d.xy[2 * v + 1] > by.second)
        continue;
      if (closedMeet(p[a], p[b], p[v], p[v]))
        return "node " + std::to_string(v) + " lies on piece " + std::to_string(e);
    }
    for (std::size_t f = e + 1; f < m; ++f) {
      const std::uint32_t c = d.edges[2 * f], g = d.edges[2 * f + 1];
      if ((a == c && b == g) || (a == g && b == c))
        continue; // equal pieces
      const auto fx = box(f, 0), fy = box(f, 1);
      if (fx.second < bx.first || fx.first > bx.second || fy.second < by.first ||
          fy.first > by.second)
        continue;
      const bool shared = a == c || a == g || b == c || b == g;
      if (!shared) {
        if (closedMeet(p[a], p[b], p[c], p[g]))
          return "pieces " + std::to_string(e) + " and " + std::to_string(f) + " meet";
        continue;
      }
      // A common end: apart elsewhere unless the pieces run along each other from it.
      const std::uint32_t common = (a == c || a == g) ? a : b;
      const std::uint32_t one = common == a ? b : a, other = (c == common) ? g : c;
      if (orient(p[common], p[one], p[other]) == 0 &&
          sgn((p[one].x - p[common].x) * (p[other].x - p[common].x) +
              (p[one].y - p[common].y) * (p[other].y - p[common].y)) > 0)
        return "pieces " + std::to_string(e) + " and " + std::to_string(f) + " overlap";
    }
  }
  return "";
}

// Each input edge's route in a result: the positions of its chain's nodes, source to target.
std::vector<std::vector<std::pair<double, double>>> routesOf(const PlanarDrawing &d,
                                                             std::size_t inputEdges) {
  std::vector<std::vector<std::pair<double, double>>> routes(inputEdges);
  for (std::size_t j = 0; j < d.edgeCount(); ++j) {
    auto &route = routes[static_cast<std::size_t>(d.edgeOrigin[j])];
    const std::uint32_t a = d.edges[2 * j], b = d.edges[2 * j + 1];
    if (route.empty())
      route.emplace_back(d.xy[2 * a], d.xy[2 * a + 1]);
    route.emplace_back(d.xy[2 * b], d.xy[2 * b + 1]);
  }
  return routes;
}

std::string describe(const std::vector<std::pair<double, double>> &route) {
  std::string out;
  char text[64];
  for (const auto &p : route) {
    std::snprintf(text, sizeof text, " (%.17g, %.17g)", p.first, p.second);
    out += text;
  }
  return out;
}

// --- iterated snap rounding by its definition ---------------------------------------------

// A pixel: on a uniform grid of side h its indices (centre i h, holding [(i - 1/2) h,
// (i + 1/2) h)); on the grid of doubles (h = 0) the double pair itself, holding what rounds to
// it, halfway to its neighbours.
struct Pixel {
  Q a, b;
  bool operator<(const Pixel &o) const {
    const int c = cmp(a, o.a);
    return c != 0 ? c < 0 : cmp(b, o.b) < 0;
  }
  bool operator==(const Pixel &o) const { return a == o.a && b == o.b; }
};

class ReferenceSnap {
public:
  ReferenceSnap(const Arrays &in, double h) : in(in), h(h) {}

  // The routes of the input edges, as positions.
  std::vector<std::vector<std::pair<double, double>>> routes() {
    const std::size_t n = in.xy.size() / 2, m = in.edges.size() / 2;
    std::vector<QPoint> p;
    for (std::size_t i = 0; i < n; ++i) {
      p.push_back(at(in.xy, i));
      hot.insert(pixelOf(p.back()));
    }
    for (std::size_t e = 0; e < m; ++e)
      for (std::size_t f = e + 1; f < m; ++f) {
        const QPoint &a = p[in.edges[2 * e]], &b = p[in.edges[2 * e + 1]];
        const QPoint &c = p[in.edges[2 * f]], &d = p[in.edges[2 * f + 1]];
        if (orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0)
          hot.insert(pixelOf(crossing(a, b, c, d)));
      }
    std::vector<std::vector<Pixel>> result;
    for (std::size_t e = 0; e < m; ++e) {
      const QPoint &a = p[in.edges[2 * e]], &b = p[in.edges[2 * e + 1]];
      std::vector<Pixel> route{pixelOf(a)};
      for (const Pixel &x : met(a, b, pixelOf(a), pixelOf(b)))
        route.push_back(x);
      route.push_back(pixelOf(b));
      result.push_back(route);
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (std::vector<Pixel> &route : result) {
        std::vector<Pixel> next{route.front()};
        for (std::size_t k = 0; k + 1 < route.size(); ++k) {
          for (const Pixel &x : met(centre(route[k]), centre(route[k + 1]), route[k], route[k + 1]))
            if (!(x == next.back())) {
              next.push_back(x);
              changed = true;
            }
          if (!(route[k + 1] == next.back()))
            next.push_back(route[k + 1]);
        }
        route.swap(next);
      }
    }
    std::vector<std::vector<std::pair<double, double>>> out;
    for (const std::vector<Pixel> &route : result) {
      out.emplace_back();
      for (const Pixel &x : route) {
        const QPoint c = centre(x);
        out.back().emplace_back(c.x.get_d(), c.y.get_d());
      }
    }
    return out;
  }

private:
  Pixel pixelOf(const QPoint &q) const {
    if (h == 0)
      return Pixel{Q(nearest(q.x)), Q(nearest(q.y))};
    auto index = [&](const Q &v) {
      const Q t = v / Q(h) + Q(1, 2);
      mpz_class f;
      mpz_fdiv_q(f.get_mpz_t(), t.get_num_mpz_t(), t.get_den_mpz_t());
      return Q(f);
    };
    return Pixel{index(q.x), index(q.y)};
  }
  // The written position of a pixel's vertex, exactly.
  QPoint centre(const Pixel &x) const {
    if (h == 0)
      return QPoint{x.a, x.b};
    return QPoint{Q(nearest(x.a * Q(h))), Q(nearest(x.b * Q(h)))};
  }
  void cell(const Pixel &x, Q &x0, Q &y0, Q &x1, Q &y1) const {
    if (h == 0) {
      auto around = [](const Q &c, Q &lo, Q &hi) {
        const double d = c.get_d();
        lo = (c + Q(std::nextafter(d, -INFINITY))) / 2;
        hi = (c + Q(std::nextafter(d, INFINITY))) / 2;
      };
      around(x.a, x0, x1);
      around(x.b, y0, y1);
      return;
    }
    x0 = (x.a - Q(1, 2)) * Q(h);
    x1 = (x.a + Q(1, 2)) * Q(h);
    y0 = (x.b - Q(1, 2)) * Q(h);
    y1 = (x.b + Q(1, 2)) * Q(h);
  }
  // Whether a-b meets the half-open cell of x, and where it enters it (the least t of the
  // points a + t (b - a) in its closure).
  bool enters(const QPoint &a, const QPoint &b, const Pixel &x, Q &t) const {
    Q x0, y0, x1, y1;
    cell(x, x0, y0, x1, y1);
    Q lo(0), hi(1);
    const Q dx = b.x - a.x, dy = b.y - a.y;
    const Q *starts[2] = {&a.x, &a.y}, *deltas[2] = {&dx, &dy}, *lows[2] = {&x0, &y0},
            *highs[2] = {&x1, &y1};
    for (int k = 0; k < 2; ++k) {
      if (sgn(*deltas[k]) == 0) {
        if (cmp(*starts[k], *lows[k]) < 0 || cmp(*starts[k], *highs[k]) > 0)
          return false;
        continue;
      }
      const Q t0 = (*lows[k] - *starts[k]) / *deltas[k], t1 = (*highs[k] - *starts[k]) / *deltas[k];
      lo = std::max(lo, std::min(t0, t1));
      hi = std::min(hi, std::max(t0, t1));
    }
    if (cmp(lo, hi) > 0)
      return false;
    // Within the closed cell from lo to hi; the open borders can only take away an end.
    auto inside = [&](const Q &s) {
      const Q px = a.x + s * dx, py = a.y + s * dy;
      return cmp(x0, px) <= 0 && cmp(px, x1) < 0 && cmp(y0, py) <= 0 && cmp(py, y1) < 0;
    };
    if (!inside(lo) && !inside(hi) && !inside((lo + hi) / 2))
      return false;
    t = lo;
    return true;
  }
  std::vector<Pixel> met(const QPoint &a, const QPoint &b, const Pixel &from,
                         const Pixel &to) const {
    std::vector<std::pair<Q, Pixel>> found;
    for (const Pixel &x : hot) {
      if (x == from || x == to)
        continue;
      Q t;
      if (enters(a, b, x, t))
        found.emplace_back(t, x);
    }
    // By entry, then by position (the set's order) where two share one.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &u, const auto &v) { return cmp(u.first, v.first) < 0; });
    std::vector<Pixel> out;
    for (const auto &f : found)
      out.push_back(f.second);
    return out;
  }

  const Arrays &in;
  const double h;
  std::set<Pixel> hot;
};

// The distinct points where input edges cross or a node lies inside an edge, exactly, that
// are no input node: the exact mode's new nodes.
std::size_t exactNewPoints(const Arrays &in) {
  const std::size_t n = in.xy.size() / 2, m = in.edges.size() / 2;
  std::vector<QPoint> p;
  std::set<std::pair<Q, Q>> nodes, points;
  for (std::size_t i = 0; i < n; ++i) {
    p.push_back(at(in.xy, i));
    nodes.emplace(p.back().x, p.back().y);
  }
  for (std::size_t e = 0; e < m; ++e)
    for (std::size_t f = e + 1; f < m; ++f) {
      const QPoint &a = p[in.edges[2 * e]], &b = p[in.edges[2 * e + 1]];
      const QPoint &c = p[in.edges[2 * f]], &d = p[in.edges[2 * f + 1]];
      if (orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0) {
        const QPoint x = crossing(a, b, c, d);
        if (nodes.count({x.x, x.y}) == 0)
          points.emplace(x.x, x.y);
      }
    }
  return points.size();
}

// --- drawings -------------------------------------------------------------------------------

// A small deterministic generator, so that every platform draws the same numbers.
struct Lcg {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) / 9007199254740992.0;
  }
};

Arrays circularComplete(int k, double scale, double dx = 0, double dy = 0) {
  Arrays a;
  for (int i = 0; i < k; ++i) {
    const double t = 2 * M_PI * i / k;
    a.node(dx + scale * std::cos(t), dy + scale * std::sin(t));
  }
  for (int i = 0; i < k; ++i)
    for (int j = i + 1; j < k; ++j)
      a.edges.insert(a.edges.end(), {std::uint32_t(i), std::uint32_t(j)});
  return a;
}

Arrays nearParallel(int count) {
  Arrays a;
  for (int i = 0; i < count; ++i)
    a.edge(0, i * 1e-12, 1, 1e-10 - i * 1.3e-12);
  return a;
}

Arrays lattice(int side, int edgeCount, std::uint64_t seed) {
  Arrays a;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      a.node(i, j);
  Lcg r{seed};
  while (a.edges.size() < 2 * std::size_t(edgeCount)) {
    const auto u = std::uint32_t(r.next() * side * side), v = std::uint32_t(r.next() * side * side);
    if (u != v)
      a.edges.insert(a.edges.end(), {u, v});
  }
  return a;
}

Arrays offsetMetres(int count, std::uint64_t seed) {
  Arrays a;
  Lcg r{seed};
  for (int i = 0; i < count; ++i) {
    const double x = 500000 + 100 * r.next(), y = 4500000 + 100 * r.next();
    a.edge(x, y, x + 40 * (r.next() - 0.5), y + 40 * (r.next() - 0.5));
  }
  return a;
}

struct Family {
  std::string name;
  Arrays arrays;
  std::vector<double> grids; // 0: the grid of doubles
};

[[maybe_unused]] void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }

std::vector<Family> families() {
  return {
      {"CircularK9", circularComplete(9, 1), {0, 1e-3, 0.05}},
      {"CircularK12", circularComplete(12, 1), {0, 1e-4}},
      {"NearParallel", nearParallel(14), {0, 1e-12}},
      {"Lattice", lattice(6, 24, 5), {0, 0.5, 1}},
      {"Tiny", circularComplete(7, 1e-300), {0, 1e-303}},
      {"Huge", circularComplete(7, 1e300), {0, 1e297}},
      {"OffsetMetres", offsetMetres(24, 11), {0, 0.01}},
  };
}

class FamilyTest : public SnapRoundingTest, public ::testing::WithParamInterface<Family> {};

TEST_P(FamilyTest, ExactModeGivesOneNodePerPoint) {
  const Arrays &in = GetParam().arrays;
  const PlanarDrawing out = run(in, Mode::exact);
  EXPECT_EQ(out.nodeCount() - in.xy.size() / 2, exactNewPoints(in));
}

TEST_P(FamilyTest, SnapRoundingIsTheDefinitionsAndPlaneAsWritten) {
  const Arrays &in = GetParam().arrays;
  for (const double grid : GetParam().grids) {
    SCOPED_TRACE("grid " + std::to_string(grid));
    const PlanarDrawing out = run(in, Mode::snap, grid);
    EXPECT_EQ(planeViolation(out), "");
    ReferenceSnap reference(in, grid);
    const auto mine = routesOf(out, in.edges.size() / 2), theirs = reference.routes();
    EXPECT_EQ(mine.size(), theirs.size());
    for (std::size_t e = 0; e < std::min(mine.size(), theirs.size()); ++e)
      if (mine[e] != theirs[e]) {
        ADD_FAILURE() << "edge " << e << ": " << describe(mine[e])
                      << "\n  by definition: " << describe(theirs[e]);
        break;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, FamilyTest, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<Family> &f) { return f.param.name; });

// --- small cases on the grid of doubles -------------------------------------------------------

TEST_F(SnapRoundingTest, CrossingsAreTheExactPointsRoundedToDouble) {
  // Above 2^24 floats hold no halves: the crossing of the diagonals is 2^23 + 1/2 exactly.
  const double far = 16777217; // 2^24 + 1
  Arrays in;
  in.edge(0, 0, far, far);
  in.edge(0, far, far, 0);
  for (const Mode mode : {Mode::exact, Mode::snap}) {
    const PlanarDrawing out = run(in, mode);
    ASSERT_EQ(out.nodeCount(), 5u);
    EXPECT_EQ(out.xy[8], 8388608.5);
    EXPECT_EQ(out.xy[9], 8388608.5);
  }
}

TEST_F(SnapRoundingTest, NearbyEdgesAtAnOffsetDoNotMeet) {
  // Metres at a UTM-like offset: two edges 1e-9 apart never cross, and nothing is added.
  Arrays in;
  in.edge(500000.125, 4500000.5, 500010.125, 4500010.5);
  in.edge(500000.125, 4500000.500000001, 500010.125, 4500010.500000001);
  in.node(500000.125, 4499990.5);
  in.edges.insert(in.edges.end(), {0, 4}); // from the first edge's source, straight down
  for (const Mode mode : {Mode::exact, Mode::snap}) {
    const PlanarDrawing out = run(in, mode);
    EXPECT_EQ(out.nodeCount(), in.xy.size() / 2);
    EXPECT_EQ(out.edgeCount(), 3u);
  }
}

TEST_F(SnapRoundingTest, AnEdgeThroughANodesCellIsRoutedThroughTheNode) {
  // The edge passes 2^-54 above the node (1, 1), inside what rounds to it: it must go through
  // the node, which the exact mode (no exact meeting) leaves alone.
  Arrays in;
  in.edge(0, 1 + 0x1p-52, 2, 1 - 0x1p-53);
  in.edge(1, 1, 1, -3);
  EXPECT_EQ(run(in, Mode::exact).edgeCount(), 2u);
  const PlanarDrawing out = run(in, Mode::snap);
  EXPECT_EQ(planeViolation(out), "");
  ASSERT_EQ(out.edgeCount(), 3u);
  EXPECT_EQ(out.edges[1], 2u) << "the first edge's chain runs through node 2";
  EXPECT_EQ(out.edges[2], 2u);
}

TEST_F(SnapRoundingTest, ACrossingThatRoundsOntoAnotherEdgeIsWhereThatEdgeGoesToo) {
  // Two edges cross at p; a vertical edge passes exactly through p's rounded position r but
  // not through p. Exactly, it crosses the two at points of their own; written, the three must
  // meet at one node.
  Arrays first;
  first.edge(0, 0, 1, 0.3);
  first.edge(0, 1, 1, 0.1);
  const PlanarDrawing crossed = run(first, Mode::exact);
  ASSERT_EQ(crossed.nodeCount(), 5u);
  const double rx = crossed.xy[8];
  Arrays in = first;
  in.edge(rx, -1, rx, 2);
  const PlanarDrawing exact = run(in, Mode::exact);
  EXPECT_NE(planeViolation(exact), "") << "the exact mode's written drawing touches";
  const PlanarDrawing out = run(in, Mode::snap);
  EXPECT_EQ(planeViolation(out), "");
  // The three chains all pass through the vertex at r.
  const auto routes = routesOf(out, 3);
  const std::pair<double, double> r(crossed.xy[8], crossed.xy[9]);
  for (const auto &route : routes)
    EXPECT_NE(std::find(route.begin(), route.end(), r), route.end()) << describe(route);
  EXPECT_EQ(routes, ReferenceSnap(in, 0).routes());
}

TEST_F(SnapRoundingTest, SubnormalAndHugePositionsAreExactToo) {
  // 2^-1074 steps: the crossing of the diagonals of a square of side 4 steps is 2 steps.
  const double step = 0x1p-1074;
  Arrays tiny;
  tiny.edge(0, 0, 4 * step, 4 * step);
  tiny.edge(0, 4 * step, 4 * step, 0);
  // Differences of these overflow a double; the crossing is the origin.
  Arrays huge;
  huge.edge(-1e308, -1e308, 1e308, 1e308);
  huge.edge(-1e308, 1e308, 1e308, -1e308);
  for (const Mode mode : {Mode::exact, Mode::snap}) {
    const PlanarDrawing a = run(tiny, mode), b = run(huge, mode);
    ASSERT_EQ(a.nodeCount(), 5u);
    EXPECT_EQ(a.xy[8], 2 * step);
    EXPECT_EQ(a.xy[9], 2 * step);
    ASSERT_EQ(b.nodeCount(), 5u);
    EXPECT_EQ(b.xy[8], 0.0);
    EXPECT_EQ(b.xy[9], 0.0);
  }
}

TEST_F(SnapRoundingTest, DrawingsOfNoExtentPassUnchanged) {
  // A lone node at the origin: the pixel grid around it is a few subnormal steps wide.
  Arrays lone;
  lone.node(0, 0);
  Arrays step;
  step.edge(0, 0, 0x1p-1074, 0);
  for (const Arrays *in : {&lone, &step}) {
    const PlanarDrawing out = run(*in, Mode::snap);
    EXPECT_EQ(out.xy, in->xy);
    EXPECT_EQ(out.edgeCount(), in->edges.size() / 2);
  }
}

TEST_F(SnapRoundingTest, AUniformGridMovesNodesAndRefusesTwoInOnePixel) {
  Arrays in;
  in.edge(0.26, 0.1, 9.7, 10.2);
  const PlanarDrawing out = run(in, Mode::snap, 1);
  EXPECT_EQ(out.xy, (std::vector<double>{0, 0, 10, 10}));
  Arrays crowded;
  crowded.edge(0.1, 0.1, 0.2, 0.2);
  try {
    run(crowded, Mode::snap, 1);
    FAIL() << "accepted";
  } catch (const crossweave::RunError &e) {
    EXPECT_NE(std::string(e.what()).find("one pixel"), std::string::npos) << e.what();
  }
}

// --- threads ---------------------------------------------------------------------------------

// Records the last report and answers `answer` from report number `endAt` (1-based) on.
class LastReport final : public brm::SimplePluginProgress {
public:
  brm::ProgressState reportProgress(std::uint32_t step, std::uint32_t bound) override {
    last = {step, bound};
    ++count;
    if (endAt != 0 && count >= endAt) {
      setState(answer);
      return answer;
    }
    return brm::BRM_CONTINUE;
  }
  std::pair<std::uint32_t, std::uint32_t> last{0, 0};
  std::size_t count = 0, endAt = 0;
  brm::ProgressState answer = brm::BRM_STOP;
};

PlanarDrawing runOn(const Arrays &in, Mode mode, double grid, unsigned threads,
                    brm::PluginProgress *progress) {
  crossweave::RunSettings settings;
  settings.mode = mode;
  settings.grid = grid;
  settings.threads = threads;
  settings.progress = progress;
  return crossweave::planarize(in.view(), settings);
}

// Long random segments: many crossings, many of them close together.
Arrays randomSegments(int count, double side, std::uint64_t seed) {
  Arrays a;
  Lcg r{seed};
  for (int i = 0; i < count; ++i)
    a.edge(side * r.next(), side * r.next(), side * r.next(), side * r.next());
  return a;
}

// Edges between random nodes of a jittered lattice of `side` x `side` nodes ten apart: no two
// nodes in one pixel of side up to 7.
Arrays jitteredLattice(int side, int edgeCount, std::uint64_t seed) {
  Arrays a;
  Lcg r{seed};
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      a.node(10 * i + 3 * r.next(), 10 * j + 3 * r.next());
  while (a.edges.size() < 2 * std::size_t(edgeCount)) {
    const auto u = std::uint32_t(r.next() * side * side), v = std::uint32_t(r.next() * side * side);
    if (u != v)
      a.edges.insert(a.edges.end(), {u, v});
  }
  return a;
}

bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Every thread count gives the one-thread result bit for bit, and the same last report.
TEST_F(SnapRoundingTest, EveryThreadCountGivesTheOneThreadResult) {
  std::vector<Family> drawings = families();
  drawings.push_back({"Random400", jitteredLattice(12, 400, 3), {0, 1, 7}});
  drawings.push_back({"Lattice", lattice(30, 1500, 9), {0, 0.5}});
  // Nodes inside edges and no crossing at all: the threads order the points of many edges
  // that hold no crossing point.
  Arrays onLines;
  for (int row = 0; row < 300; ++row) {
    onLines.edge(0, 10 * row, 1000, 10 * row);
    for (int x = 100; x < 1000; x += 100)
      onLines.edge(x, 10 * row, x, 10 * row + 3);
  }
  drawings.push_back({"NodesOnEdgesOnly", onLines, {0, 0.5}});
  for (const Family &f : drawings)
    for (const Mode mode : {Mode::exact, Mode::snap})
      for (const double grid : mode == Mode::exact ? std::vector<double>{0} : f.grids) {
        LastReport oneReports;
        const PlanarDrawing one = runOn(f.arrays, mode, grid, 1, &oneReports);
        for (const unsigned threads : {2u, 3u, 8u}) {
          SCOPED_TRACE(f.name + (mode == Mode::exact ? " exact" : " snap") + " grid " +
                       std::to_string(grid) + ", " + std::to_string(threads) + " threads");
          LastReport reports;
          const PlanarDrawing many = runOn(f.arrays, mode, grid, threads, &reports);
          EXPECT_TRUE(sameBits(many.xy, one.xy));
          EXPECT_EQ(many.edges, one.edges);
          EXPECT_EQ(many.nodeOrigin, one.nodeOrigin);
          EXPECT_EQ(many.edgeOrigin, one.edgeOrigin);
          EXPECT_EQ(many.stopped, one.stopped);
          EXPECT_EQ(reports.last, oneReports.last);
          EXPECT_EQ(reports.count, oneReports.count);
        }
      }
}

// A drawing that snap rounding refuses is refused with the same words on every thread count:
// the first fault met in node order then point order, naming the same nodes.
TEST_F(SnapRoundingTest, EveryThreadCountRefusesAsOneThreadDoes) {
  Arrays farOut = jitteredLattice(12, 300, 5);
  farOut.edge(1e30, 0, 1e30, 1);
  const struct {
    const char *name;
    Arrays arrays;
    double grid;
    const char *words;
  } cases[] = {
      // Nodes ten apart give or take three: several pixels of side 12 hold two.
      {"two nodes in a pixel", jitteredLattice(12, 300, 5), 12, "fall in one pixel"},
      {"a position 2^40 pixels out", farOut, 1e-20, "too fine"},
  };
  for (const auto &c : cases) {
    auto refusal = [&](unsigned threads) {
      try {
        runOn(c.arrays, Mode::snap, c.grid, threads, nullptr);
      } catch (const crossweave::RunError &e) {
        return std::string(e.what());
      }
      return std::string("accepted");
    };
    const std::string one = refusal(1);
    EXPECT_NE(one.find(c.words), std::string::npos) << c.name << ": " << one;
    for (const unsigned threads : {2u, 8u})
      EXPECT_EQ(refusal(threads), one) << c.name << ", " << threads << " threads";
  }
}

// A stop while the threads search gives a consistent result (planarize checks it edge by
// edge) holding some of the crossing points, each where the whole run has one.
TEST_F(SnapRoundingTest, AStopInTheMiddleOfAThreadedSearchKeepsWhatWasFound) {
  const Arrays in = randomSegments(1500, 1, 17);
  const PlanarDrawing whole = runOn(in, Mode::exact, 0, 1, nullptr);
  std::set<std::pair<double, double>> points;
  for (std::size_t n = in.xy.size() / 2; n < whole.nodeCount(); ++n)
    points.emplace(whole.xy[2 * n], whole.xy[2 * n + 1]);
  LastReport stopping;
  stopping.endAt = 5;
  const PlanarDrawing part = runOn(in, Mode::exact, 0, 8, &stopping);
  EXPECT_TRUE(part.stopped);
  EXPECT_EQ(stopping.count, 5u) << "no report after the stop";
  EXPECT_LT(part.nodeCount(), whole.nodeCount());
  EXPECT_GT(part.nodeCount(), in.xy.size() / 2);
  for (std::size_t n = in.xy.size() / 2; n < part.nodeCount(); ++n)
    ASSERT_TRUE(points.count({part.xy[2 * n], part.xy[2 * n + 1]})) << "node " << n;
}

// Stopped anywhere in the routing on several threads, snap rounding keeps consistent routes;
// a cancel has no result.
TEST_F(SnapRoundingTest, AStopAnywhereInAThreadedSnapIsConsistent) {
  const Arrays in = jitteredLattice(10, 300, 23);
  LastReport all;
  runOn(in, Mode::snap, 1, 1, &all);
  for (std::size_t endAt = 1; endAt <= all.count; endAt += 1 + endAt / 3) {
    SCOPED_TRACE("stopped at report " + std::to_string(endAt));
    LastReport stopping;
    stopping.endAt = endAt;
    const PlanarDrawing out = runOn(in, Mode::snap, 1, 3, &stopping);
    EXPECT_EQ(stopping.count, endAt);
    EXPECT_GE(out.nodeCount(), in.xy.size() / 2);
  }
  LastReport cancelling;
  cancelling.endAt = all.count / 2 + 1;
  cancelling.answer = brm::BRM_CANCEL;
  EXPECT_THROW(runOn(in, Mode::snap, 1, 3, &cancelling), crossweave::RunCancelled);
}

} // namespace
