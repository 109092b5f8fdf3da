// SPDX-License-Identifier: MIT
// The fast search against the plain scan: the same rows bit for bit on random and adversarial
// drawings, and the same whole runs as a pair-by-pair reference run, stopped anywhere.
#include "FastSearch.h"
#include "CrossingSearch.h"
#include "Crossweave.h"
#include "SegmentIntersection.h"

#include "PluginHarness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

namespace {

using brm::Coord;
using crossweave::Crossing;
using crossweave::Segment;
using Random = std::mt19937;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// A drawing as nodes and edges, which both the search and a graph can be made from.
struct Sketch {
  std::vector<Coord> nodes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<std::uint32_t> edgeIds; // empty: 0, 1, 2, ...

  std::uint32_t node(float x, float y) {
    nodes.emplace_back(x, y);
    return static_cast<std::uint32_t>(nodes.size() - 1);
  }
  void link(std::uint32_t a, std::uint32_t b) { edges.emplace_back(a, b); }
  void segment(float x1, float y1, float x2, float y2) { link(node(x1, y1), node(x2, y2)); }

  std::vector<Segment> segments() const {
    std::vector<Segment> result;
    for (std::size_t i = 0; i < edges.size(); ++i)
      result.push_back(Segment{nodes[edges[i].first], nodes[edges[i].second], edges[i].first,
                               edges[i].second,
                               edgeIds.empty() ? static_cast<std::uint32_t>(i) : edgeIds[i]});
    return result;
  }
};

float uniform(Random &random, double lo, double hi) {
  return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(random));
}

std::size_t pick(Random &random, std::size_t count) {
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

// Random segments of any length in a square of side `scale` at `offset`.
Sketch uniformSegments(Random &random, double scale, double offset, int count) {
  Sketch s;
  for (int i = 0; i < count; ++i)
    s.segment(uniform(random, offset, offset + scale), uniform(random, offset, offset + scale),
              uniform(random, offset, offset + scale), uniform(random, offset, offset + scale));
  return s;
}

// Points joined to near points, sharing end nodes, with a few long edges.
Sketch sparse(Random &random, double scale) {
  Sketch s;
  const int points = 40 + static_cast<int>(pick(random, 120));
  for (int i = 0; i < points; ++i)
    s.node(uniform(random, 0, scale), uniform(random, 0, scale));
  for (int i = 0; i < points; ++i)
    for (int k = 0; k < 3; ++k) {
      std::uint32_t best = 0;
      double bestDistance = std::numeric_limits<double>::infinity();
      for (int tries = 0; tries < 8; ++tries) {
        const std::uint32_t j = static_cast<std::uint32_t>(pick(random, s.nodes.size()));
        const double d = std::hypot(double(s.nodes[j].getX()) - s.nodes[i].getX(),
                                    double(s.nodes[j].getY()) - s.nodes[i].getY());
        if (j != std::uint32_t(i) && d < bestDistance) {
          best = j;
          bestDistance = d;
        }
      }
      s.link(std::uint32_t(i), best);
    }
  for (int i = 0; i < points / 20 + 1; ++i)
    s.link(static_cast<std::uint32_t>(pick(random, points)),
           static_cast<std::uint32_t>(pick(random, points)));
  return s;
}

// Pairs that cross near their middles or near an end, at an angle around the tolerance:
// det a little above or below 0.001 min(1, l1 l2).
Sketch nearlyParallel(Random &random) {
  Sketch s;
  const double scale = std::pow(10.0, uniform(random, -3, 4));
  for (int i = 0; i < 40; ++i) {
    const double l1 = scale * uniform(random, 0.2, 3), l2 = scale * uniform(random, 0.2, 3);
    const double product = l1 * l2;
    const double sine =
        0.001 * std::min(1.0, product) / product *
        (1 + std::pow(10.0, uniform(random, -7, -1)) * (random() % 2 == 0 ? 1 : -1));
    const double angle = uniform(random, 0, 6.2832), turn = std::asin(std::min(1.0, sine));
    const double cx = scale * uniform(random, -5, 5), cy = scale * uniform(random, -5, 5);
    // Where along each segment they cross: the middle, or a hair from an end.
    const double at1 = random() % 2 == 0 ? 0.5 : std::pow(10.0, uniform(random, -9, -3));
    const double at2 = random() % 2 == 0 ? 0.5 : 1 - std::pow(10.0, uniform(random, -9, -3));
    auto place = [&](double l, double a, double at) {
      s.segment(float(cx - at * l * std::cos(a)), float(cy - at * l * std::sin(a)),
                float(cx + (1 - at) * l * std::cos(a)), float(cy + (1 - at) * l * std::sin(a)));
    };
    place(l1, angle, at1);
    place(l2, angle + turn, at2);
  }
  return s;
}

// Ends placed on other segments (T-junctions) or a float step beside them, ends shared by
// position but not by node, and segments through a common end.
Sketch touching(Random &random) {
  Sketch s;
  const double scale = std::pow(10.0, uniform(random, -2, 5));
  for (int i = 0; i < 30; ++i)
    s.segment(uniform(random, 0, scale), uniform(random, 0, scale), uniform(random, 0, scale),
              uniform(random, 0, scale));
  for (int i = 0; i < 60; ++i) {
    const auto &e = s.edges[pick(random, 30)];
    const Coord a = s.nodes[e.first], b = s.nodes[e.second];
    const double t = random() % 3 == 0 ? double(pick(random, 2)) : uniform(random, 0, 1);
    float x = float(a.getX() + t * (double(b.getX()) - a.getX()));
    float y = float(a.getY() + t * (double(b.getY()) - a.getY()));
    for (int step = int(pick(random, 5)) - 2; step != 0; step += step > 0 ? -1 : 1)
      y = std::nextafter(y, step > 0 ? Inf : -Inf);
    s.segment(x, y, uniform(random, 0, scale), uniform(random, 0, scale));
  }
  return s;
}

// Pairs that meet a few float steps from an end of one of them, at a place where a float step
// across is much larger than one along (far from the origin on one axis only), so that the
// test's rounding decides: often steep and nearly parallel, where a step in y is a tiny step
// in x. These are the pairs a filter without an error margin drops.
Sketch endNearMisses(Random &random) {
  Sketch s;
  for (int i = 0; i < 40; ++i) {
    const double far = std::pow(10.0, uniform(random, 0, 6)),
                 near = std::pow(10.0, uniform(random, -3, 1));
    const bool farInX = random() % 2 == 0;
    const double px = farInX ? far : near * uniform(random, -1, 1);
    const double py = farInX ? near * uniform(random, -1, 1) : far;
    // Directions: along the near axis (steep when far in x) with a small turn between them.
    const double base =
        (farInX ? 1.5708 : 0) + uniform(random, -1, 1) * std::pow(10.0, uniform(random, -6, 0));
    const double turn = std::pow(10.0, uniform(random, -4, 0)) * (random() % 2 == 0 ? 1 : -1);
    const double l1 = near * uniform(random, 0.5, 4), l2 = near * uniform(random, 0.5, 4);
    auto nudge = [&](float v) {
      for (int step = int(pick(random, 7)) - 3; step != 0; step += step > 0 ? -1 : 1)
        v = std::nextafter(v, step > 0 ? Inf : -Inf);
      return v;
    };
    const float ex = float(px), ey = float(py);
    s.segment(float(px - l1 * std::cos(base)), float(py - l1 * std::sin(base)), nudge(ex),
              nudge(ey));
    const double from = uniform(random, -0.5, 0.5) * (random() % 2 == 0 ? 1 : 1e-6);
    s.segment(nudge(float(px - from * l2 * std::cos(base + turn))),
              nudge(float(py - from * l2 * std::sin(base + turn))),
              float(px + l2 * std::cos(base + turn)), float(py + l2 * std::sin(base + turn)));
  }
  return s;
}

// Steep V shapes far out in x: two sides (one of them vertical at times) from an apex a float
// step or two apart in y, to an x one to three float steps on. Whether the test accepts the
// pair turns on the last bit of xc, and about one in a hundred is accepted with the segments'
// boxes a step apart: a filter needs its error margin to keep those.
Sketch farSteepVees(Random &random) {
  Sketch s;
  auto step = [](float v, int k) {
    for (; k != 0; k += k > 0 ? -1 : 1)
      v = std::nextafter(v, k > 0 ? Inf : -Inf);
    return v;
  };
  for (int i = 0; i < 40; ++i) {
    const float x = float(std::pow(10.0, uniform(random, 2, 7)));
    const float apex = float(uniform(random, -1, 1) * std::pow(10.0, uniform(random, -4, 0)));
    const float x1 = random() % 3 == 0 ? x : step(x, 1 + int(pick(random, 3)));
    const float x2 = step(x, 1 + int(pick(random, 3)));
    const float h1 = float(std::pow(10.0, uniform(random, -4, 0)));
    const float h2 = float(std::pow(10.0, uniform(random, -4, 0)));
    if (random() % 2 == 0)
      s.segment(x1, apex - h1, x, apex);
    else
      s.segment(x, apex, x1, apex - h1);
    s.segment(x, step(apex, int(pick(random, 5)) - 2), x2, apex + h2);
  }
  return s;
}

// Segments on a few shared lines: overlapping, end to end, or inside each other.
Sketch collinear(Random &random) {
  Sketch s;
  for (int line = 0; line < 6; ++line) {
    const double x0 = uniform(random, 0, 100), y0 = uniform(random, 0, 100);
    const double dx = uniform(random, -1, 1), dy = line == 0 ? 0 : uniform(random, -1, 1);
    for (int i = 0; i < 12; ++i) {
      const double t1 = uniform(random, -50, 50), t2 = uniform(random, -50, 50);
      s.segment(float(x0 + t1 * dx), float(y0 + t1 * dy), float(x0 + t2 * dx), float(y0 + t2 * dy));
    }
  }
  for (int i = 0; i < 20; ++i)
    s.segment(uniform(random, 0, 100), uniform(random, 0, 100), uniform(random, 0, 100),
              uniform(random, 0, 100));
  return s;
}

// Horizontal and vertical segments between lattice points, crossing, touching, overlapping.
Sketch axisLattice(Random &random) {
  Sketch s;
  const float unit = std::pow(10.0f, float(pick(random, 7)) - 3);
  for (int i = 0; i < 120; ++i) {
    const float x = float(pick(random, 12)) * unit, y = float(pick(random, 12)) * unit;
    const float length = float(1 + pick(random, 4)) * unit;
    if (random() % 2 == 0)
      s.segment(x, y, x + length, y);
    else
      s.segment(x, y, x, y + length);
  }
  return s;
}

// Segments a few float steps from vertical, and from horizontal, with others a hair past
// their ends.
Sketch nearlyAxisParallel(Random &random) {
  Sketch s;
  const double scale = std::pow(10.0, uniform(random, -3, 6));
  for (int i = 0; i < 40; ++i) {
    const float x = uniform(random, 0, scale), y = uniform(random, 0, scale);
    const float length = uniform(random, 0.01 * scale, scale);
    float x2 = x;
    for (int k = int(pick(random, 4)); k > 0; --k)
      x2 = std::nextafter(x2, Inf);
    const bool vertical = random() % 2 == 0;
    if (vertical)
      s.segment(x, y, x2, y + length);
    else
      s.segment(y, x, y + length, x2);
    // A crossing partner just below or beyond its far end.
    const float past = float(y + length) + float(uniform(random, -1e-6, 1e-6) * scale);
    const float w = float(uniform(random, 0.001, 1) * scale);
    if (vertical)
      s.segment(x - w, past, x + w, past + float(uniform(random, -1, 1) * w));
    else
      s.segment(past, x - w, past + float(uniform(random, -1, 1) * w), x + w);
  }
  return s;
}

// Many segments through one point (exactly or within rounding), and spokes from a hub.
Sketch star(Random &random) {
  Sketch s;
  const double scale = std::pow(10.0, uniform(random, -2, 6));
  const double cx = uniform(random, -scale, scale), cy = uniform(random, -scale, scale);
  for (int i = 0; i < 50; ++i) {
    const double angle = uniform(random, 0, 3.1416), r1 = scale * uniform(random, 0.1, 1),
                 r2 = scale * uniform(random, 0.1, 1);
    s.segment(float(cx - r1 * std::cos(angle)), float(cy - r1 * std::sin(angle)),
              float(cx + r2 * std::cos(angle)), float(cy + r2 * std::sin(angle)));
  }
  const std::uint32_t hub = s.node(float(cx), float(cy));
  for (int i = 0; i < 20; ++i)
    s.link(hub, s.node(uniform(random, cx - scale, cx + scale),
                       uniform(random, cy - scale, cy + scale)));
  return s;
}

// Identical segments, reversed copies, zero-length segments, nodes at one position, and edges
// that reuse nodes (loops included).
Sketch duplicates(Random &random) {
  Sketch s = uniformSegments(random, 10, 0, 30);
  for (int i = 0; i < 30; ++i) {
    const auto e = s.edges[pick(random, s.edges.size())];
    switch (random() % 5) {
    case 0:
      s.link(e.first, e.second);
      break;
    case 1:
      s.link(e.second, e.first);
      break;
    case 2:
      s.link(e.first, e.first);
      break;
    case 3: {
      const Coord a = s.nodes[e.first], b = s.nodes[e.second];
      s.segment(a.getX(), a.getY(), b.getX(), b.getY());
      break;
    }
    default: {
      const Coord a = s.nodes[e.first];
      s.segment(a.getX(), a.getY(), a.getX(), a.getY());
    }
    }
  }
  return s;
}

// Edge ids permuted, repeated and decreasing.
Sketch shuffledEdgeIds(Random &random) {
  Sketch s = uniformSegments(random, 100, -50, 80);
  for (std::size_t i = 0; i < s.edges.size(); ++i)
    s.edgeIds.push_back(static_cast<std::uint32_t>(pick(random, 40)));
  if (random() % 2 == 0)
    std::sort(s.edgeIds.rbegin(), s.edgeIds.rend());
  return s;
}

// NaN and infinities in some coordinates of an otherwise ordinary drawing.
Sketch nonFinite(Random &random) {
  Sketch s = uniformSegments(random, 10, 0, 60);
  const float bad[] = {NaN, Inf, -Inf};
  for (int i = 0; i < 8; ++i) {
    Coord &c = s.nodes[pick(random, s.nodes.size())];
    if (random() % 2 == 0)
      c.setX(bad[pick(random, 3)]);
    else
      c.setY(bad[pick(random, 3)]);
  }
  // Infinite lines across everything.
  s.segment(-Inf, 5, Inf, 5);
  s.segment(5, -Inf, 5, Inf);
  s.segment(-Inf, 1, 9, 9);
  return s;
}

// Coordinates from 1e-4 to 1e7 in one drawing: long edges that leave the bound's range next to
// tiny ones.
Sketch mixedMagnitudes(Random &random) {
  Sketch s = uniformSegments(random, 1e-3, 0, 30);
  Sketch far = uniformSegments(random, 1e7, -5e6, 20);
  for (const auto &e : far.edges)
    s.segment(far.nodes[e.first].getX(), far.nodes[e.first].getY(), far.nodes[e.second].getX(),
              far.nodes[e.second].getY());
  for (int i = 0; i < 20; ++i) // short edges far out, where a float step is 1
    s.segment(uniform(random, 9e6, 1e7), uniform(random, 9e6, 1e7), uniform(random, 9e6, 1e7),
              uniform(random, 9e6, 1e7));
  return s;
}

// The ends of the float range: huge and denormal coordinates.
Sketch floatExtremes(Random &random) {
  Sketch s;
  const double scales[] = {1e30, 3e38, 1e-38, 1e-44};
  for (int i = 0; i < 60; ++i) {
    const double scale = scales[pick(random, 4)];
    s.segment(uniform(random, -scale, scale), uniform(random, -scale, scale),
              uniform(random, -scale, scale), uniform(random, -scale, scale));
  }
  return s;
}

// Segments symmetric about the origin, with small integer ends: every pair crosses at exactly
// (0, 0), as +0 or -0, so each edge has dozens of crossings at one position; a few others
// cross them elsewhere.
Sketch throughOnePoint(Random &random, int count) {
  Sketch s;
  for (int i = 0; i < count; ++i) {
    const float x = float(1 + pick(random, 100)), y = float(pick(random, 201)) - 100;
    s.segment(-x, -y, x, y);
  }
  for (int i = 0; i < 6; ++i)
    s.segment(uniform(random, -100, 100), uniform(random, -100, 100), uniform(random, -100, 100),
              uniform(random, -100, 100));
  return s;
}

// Vertical edges crossed by a hundred others: long chains whose crossings all share their x.
Sketch verticalCombs(Random &random) {
  Sketch s;
  for (int i = 0; i < 4; ++i) {
    const float x = uniform(random, 0, 100);
    s.segment(x, -1, x, 101);
  }
  for (int i = 0; i < 100; ++i)
    s.segment(-1, uniform(random, 0, 100), 101, uniform(random, 0, 100));
  return s;
}

// Many long segments with edge ids descending: rows of a hundred crossings and more, found
// in an order other than the index order.
Sketch descendingIdsLongRows(Random &random) {
  Sketch s = uniformSegments(random, 1, 0, 500);
  for (std::size_t i = 0; i < s.edges.size(); ++i)
    s.edgeIds.push_back(static_cast<std::uint32_t>(s.edges.size() - i));
  return s;
}

struct Generator {
  std::string name;
  std::function<Sketch(Random &)> make;
  int drawings;
};

const Generator generators[] = {
    {"uniform_unit", [](Random &r) { return uniformSegments(r, 1, 0, 150); }, 300},
    {"uniform_long_rows", [](Random &r) { return uniformSegments(r, 1, 0, 500); }, 10},
    {"descending_ids_long_rows", descendingIdsLongRows, 10},
    {"through_one_point", [](Random &r) { return throughOnePoint(r, 30); }, 100},
    {"uniform_tiny", [](Random &r) { return uniformSegments(r, 1e-4, 0, 120); }, 200},
    {"uniform_1e3", [](Random &r) { return uniformSegments(r, 1e3, -500, 120); }, 200},
    {"uniform_1e7", [](Random &r) { return uniformSegments(r, 1e7, 0, 120); }, 200},
    {"uniform_far_offset", [](Random &r) { return uniformSegments(r, 100, 1e6, 120); }, 200},
    {"sparse_unit", [](Random &r) { return sparse(r, 1); }, 200},
    {"sparse_1e5", [](Random &r) { return sparse(r, 1e5); }, 200},
    {"nearly_parallel", nearlyParallel, 400},
    {"touching", touching, 300},
    {"end_near_misses", endNearMisses, 300},
    {"far_steep_vees", farSteepVees, 300},
    {"collinear", collinear, 200},
    {"axis_lattice", axisLattice, 300},
    {"nearly_axis_parallel", nearlyAxisParallel, 300},
    {"star", star, 200},
    {"duplicates", duplicates, 200},
    {"shuffled_edge_ids", shuffledEdgeIds, 200},
    {"non_finite", nonFinite, 200},
    {"mixed_magnitudes", mixedMagnitudes, 200},
    {"float_extremes", floatExtremes, 200},
};

std::string describe(const Crossing &c) {
  std::ostringstream out;
  out.precision(9);
  out << "(" << c.outer << ", " << c.inner << ") at " << c.position.getX() << ", "
      << c.position.getY();
  return out.str();
}

bool sameBits(const Crossing &a, const Crossing &b) {
  return a.outer == b.outer && a.inner == b.inner &&
         std::memcmp(&a.position, &b.position, sizeof(Coord)) == 0;
}

// The first difference between two crossing lists, or "" when they agree bit for bit.
std::string firstDifference(const std::vector<Crossing> &expected,
                            const std::vector<Crossing> &actual) {
  for (std::size_t k = 0; k < std::max(expected.size(), actual.size()); ++k) {
    if (k < expected.size() && k < actual.size() && sameBits(expected[k], actual[k]))
      continue;
    return "crossing " + std::to_string(k) + ": expected " +
           (k < expected.size() ? describe(expected[k]) : "none") + ", found " +
           (k < actual.size() ? describe(actual[k]) : "none");
  }
  return "";
}

class FastSearchTest : public ::testing::TestWithParam<Generator> {};

TEST_P(FastSearchTest, RowsMatchThePlainScanBitForBit) {
  const Generator &g = GetParam();
  Random random(20261222 + static_cast<unsigned>(std::hash<std::string>()(g.name) % 1000));
  std::size_t crossings = 0;
  for (int drawing = 0; drawing < g.drawings; ++drawing) {
    const std::vector<Segment> segments = g.make(random).segments();
    const auto n = static_cast<std::uint32_t>(segments.size());
    const auto plain = crossweave::makePlainScan(segments, crossweave::floatCrossingTest());
    const auto fast = crossweave::makeFastSearch(segments, crossweave::floatCrossingTest());
    const std::vector<Crossing> expected = crossweave::findAllCrossings(*plain, n);
    const std::vector<Crossing> actual = crossweave::findAllCrossings(*fast, n);
    ASSERT_EQ(firstDifference(expected, actual), "") << g.name << " drawing " << drawing;
    crossings += expected.size();
  }
  // Every family but the ones built to have none must meet crossings, or it tests nothing.
  if (g.name != "collinear" && g.name != "float_extremes") {
    EXPECT_GT(crossings, std::size_t(g.drawings));
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, FastSearchTest, ::testing::ValuesIn(generators),
                         [](const auto &row) { return row.param.name; });

TEST(FastSearchRowsTest, RowsInAnyOrderAndAskedAgainAreTheSame) {
  Random random(7);
  const std::vector<Segment> segments = uniformSegments(random, 1, 0, 200).segments();
  const auto plain = crossweave::makePlainScan(segments, crossweave::floatCrossingTest());
  const auto fast = crossweave::makeFastSearch(segments, crossweave::floatCrossingTest());
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < segments.size(); ++i)
    order.insert(order.end(), {i, i});
  std::shuffle(order.begin(), order.end(), random);
  for (const std::uint32_t outer : order) {
    std::vector<Crossing> expected{Crossing{9, 9, Coord(1, 2, 3)}}, actual = expected;
    plain->crossingsOf(outer, expected);
    fast->crossingsOf(outer, actual); // appends, keeping what was there
    ASSERT_EQ(firstDifference(expected, actual), "") << "row " << outer;
  }
}

TEST(FastSearchRowsTest, EmptyAndAllDegenerateDrawings) {
  const std::vector<Segment> none;
  EXPECT_TRUE(crossweave::findAllCrossings(
                  *crossweave::makeFastSearch(none, crossweave::floatCrossingTest()), 0)
                  .empty());
  Sketch s;
  s.segment(1, 1, 1, 1);
  s.segment(NaN, 0, 1, 1);
  s.segment(0, 0, 0, 0);
  const std::vector<Segment> degenerate = s.segments();
  EXPECT_TRUE(crossweave::findAllCrossings(
                  *crossweave::makeFastSearch(degenerate, crossweave::floatCrossingTest()), 3)
                  .empty());
}

// ---- whole runs ------------------------------------------------------------------------

// The run written out pair by pair, as a scan of all n * n ordered pairs meets them: a progress
// unit and a check per pair, a node and a bound raised by 2 before the unit of a crossing pair;
// then every crossed edge, in ascending id, replaced by a chain through its crossing nodes
// sorted by position, ties in the order the scan met them. Everything it observes it records
// for comparison.
class ReferenceRun {
public:
  ReferenceRun(brm::Graph &graph, brm::LayoutProperty &layout, brm::IntegerProperty *origin,
               brm::PluginProgress &reporter)
      : graph(graph), layout(layout), origin(origin), reporter(reporter) {}

  bool run() {
    if (origin != nullptr) {
      for (std::uint32_t n = 0; n < graph.getNodeCount(); ++n)
        origin->setNodeValue(brm::node(n), static_cast<int>(n));
      forEachEdge([&](brm::edge e) { origin->setEdgeValue(e, static_cast<int>(e.id)); });
    }
    reporter.setMessage("Computing edges crossings ...");
    reporter.setReporterFlag(false);
    std::vector<brm::edge> edges;
    forEachEdge([&](brm::edge e) { edges.push_back(e); });
    const std::uint32_t n = static_cast<std::uint32_t>(edges.size());
    bound = n * n;
    std::vector<std::vector<CrossingPointData>> points(n);
    for (std::uint32_t i = 0; i < n && !ended; ++i)
      for (std::uint32_t j = 0; j < n && !ended; ++j) {
        const auto s = graph.getEnds(edges[i]), t = graph.getEnds(edges[j]);
        Coord c(0, 0, 0);
        if (edges[i].id < edges[j].id && s.first != t.first && s.first != t.second &&
            s.second != t.first && s.second != t.second &&
            crossweave::getIntersection(c, layout.getNodeValue(s.first),
                                        layout.getNodeValue(s.second), layout.getNodeValue(t.first),
                                        layout.getNodeValue(t.second))) {
          const brm::node p = graph.createNode();
          layout.setNodeValue(p, c);
          if (origin != nullptr)
            origin->setNodeValue(p, -1);
          bound += 2;
          points[i].emplace_back(p, c);
          points[j].emplace_back(p, c);
        }
        unit(true);
      }
    for (std::uint32_t s = 0; s < n; ++s) {
      if (points[s].empty())
        continue;
      // Along the axis the edge extends most along; crossings at one position keep the scan's
      // order, which is their nodes' creation order.
      const auto ends = graph.getEnds(edges[s]);
      const Coord c1 = layout.getNodeValue(ends.first), c2 = layout.getNodeValue(ends.second);
      const bool steep =
          std::abs(double(c2.getX()) - c1.getX()) < std::abs(double(c2.getY()) - c1.getY());
      auto before = [steep](const Coord &a, const Coord &b) {
        if (!steep)
          return CrossingPointData::compare(a, b);
        return a.getY() == b.getY() ? a.getX() < b.getX() : a.getY() < b.getY();
      };
      std::stable_sort(points[s].begin(), points[s].end(),
                       [&](const CrossingPointData &a, const CrossingPointData &b) {
                         return before(a.position, b.position);
                       });
      graph.removeEdge(edges[s], false);
      if (before(c2, c1))
        std::reverse(points[s].begin(), points[s].end());
      auto chain = [&](brm::node a, brm::node b) {
        const brm::edge e = graph.createEdge(a, b);
        if (origin != nullptr)
          origin->setEdgeValue(e, static_cast<int>(edges[s].id));
      };
      chain(ends.first, points[s].front().theNode);
      unit(false);
      for (std::size_t k = 0; k + 1 < points[s].size(); ++k) {
        chain(points[s][k].theNode, points[s][k + 1].theNode);
        unit(true);
      }
      chain(points[s].back().theNode, ends.second);
      unit(false);
    }
    return !ended || endState != brm::BRM_CANCEL;
  }

private:
  template <typename F> void forEachEdge(F &&f) {
    const std::unique_ptr<brm::Iterator<brm::edge>> it(graph.getAllEdges());
    while (it->hasNext())
      f(it->next());
  }
  void unit(bool check) {
    ++iter;
    if (check && !ended && iter % 100 == 0 &&
        reporter.reportProgress(iter, bound) != brm::BRM_CONTINUE) {
      ended = true;
      endState = reporter.getState();
    }
  }

  brm::Graph &graph;
  brm::LayoutProperty &layout;
  brm::IntegerProperty *origin;
  brm::PluginProgress &reporter;
  std::uint32_t iter = 0, bound = 0;
  bool ended = false;
  brm::ProgressState endState = brm::BRM_CONTINUE;
};

crossweave_test::Drawing drawingOf(const Sketch &s) {
  crossweave_test::Drawing d;
  for (const Coord &c : s.nodes)
    d.add(c.getX(), c.getY(), c.getZ());
  for (const auto &e : s.edges)
    d.link(brm::node(e.first), brm::node(e.second));
  return d;
}

// Everything a run leaves: every edge slot's ends, every node's position bits and origin ids.
std::string stateOf(const crossweave_test::Drawing &d, const brm::IntegerProperty &origin) {
  std::ostringstream out;
  out << d.graph->getNodeCount() << " nodes, " << d.graph->getEdgeCount() << " edges\n";
  for (std::uint32_t n = 0; n < d.graph->getNodeCount(); ++n) {
    const Coord c = d.layout->getNodeValue(brm::node(n));
    std::uint32_t bits[3];
    std::memcpy(bits, &c, sizeof bits);
    out << "n" << n << " " << bits[0] << " " << bits[1] << " " << bits[2] << " "
        << origin.getNodeValue(brm::node(n)) << "\n";
  }
  const std::unique_ptr<brm::Iterator<brm::edge>> it(d.graph->getAllEdges());
  while (it->hasNext()) {
    const brm::edge e = it->next();
    out << "e" << e.id << " " << d.graph->source(e).id << " " << d.graph->target(e).id << " "
        << origin.getEdgeValue(e) << "\n";
  }
  return out.str();
}

struct RunCase {
  std::string name;
  std::function<Sketch(Random &)> make;
  int drawings;
};

const RunCase runCases[] = {
    {"uniform", [](Random &r) { return uniformSegments(r, 1, 0, 60); }, 40},
    {"sparse", [](Random &r) { return sparse(r, 100); }, 30},
    {"axis_lattice", axisLattice, 30},
    {"star", star, 30},
    {"through_one_point", [](Random &r) { return throughOnePoint(r, 30); }, 20},
    // Edges with a hundred crossings and more, at one position or at many.
    {"through_one_point_long", [](Random &r) { return throughOnePoint(r, 120); }, 6},
    {"uniform_long_chains", [](Random &r) { return uniformSegments(r, 1, 0, 400); }, 4},
    {"vertical_combs", verticalCombs, 4},
    {"touching", touching, 20},
    {"duplicates", duplicates, 30},
    {"non_finite", nonFinite, 20},
};

class FastSearchRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(FastSearchRunTest, RunsStoppedAtARandomReportMatchTheReferenceRun) {
  const RunCase &rc = GetParam();
  Random random(1234 + static_cast<unsigned>(std::hash<std::string>()(rc.name) % 1000));
  for (int drawing = 0; drawing < rc.drawings; ++drawing) {
    const Sketch sketch = rc.make(random);
    // A full reference run tells how many reports there are to stop at.
    crossweave_test::Drawing full = drawingOf(sketch);
    crossweave_test::RecordingProgress all;
    brm::IntegerProperty fullOrigin(full.graph.get());
    ReferenceRun(*full.graph, *full.layout, &fullOrigin, all).run();

    crossweave_test::RecordingProgress expectedProgress, actualProgress;
    if (!all.reports.empty() && drawing % 4 != 0) {
      expectedProgress.endAt = 1 + pick(random, all.reports.size());
      expectedProgress.state = random() % 2 == 0 ? brm::BRM_STOP : brm::BRM_CANCEL;
      expectedProgress.answer = expectedProgress.state;
    }
    actualProgress.endAt = expectedProgress.endAt;
    actualProgress.state = expectedProgress.state;
    actualProgress.answer = expectedProgress.answer;

    crossweave_test::Drawing expected = drawingOf(sketch), actual = drawingOf(sketch);
    brm::IntegerProperty expectedOrigin(expected.graph.get()), actualOrigin(actual.graph.get());
    const bool expectedResult =
        ReferenceRun(*expected.graph, *expected.layout, &expectedOrigin, expectedProgress).run();
    const bool actualResult = crossweave_test::runCrossweave(actual, actualProgress, &actualOrigin);
    SCOPED_TRACE(rc.name + " drawing " + std::to_string(drawing) + ", stop at report " +
                 std::to_string(expectedProgress.endAt));
    EXPECT_EQ(actualResult, expectedResult);
    EXPECT_EQ(actualProgress.reports, expectedProgress.reports);
    EXPECT_EQ(actualProgress.calls, expectedProgress.calls);
    EXPECT_EQ(actualProgress.stateReads, expectedProgress.stateReads);
    ASSERT_EQ(stateOf(actual, actualOrigin), stateOf(expected, expectedOrigin));
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, FastSearchRunTest, ::testing::ValuesIn(runCases),
                         [](const auto &row) { return row.param.name; });

} // namespace
