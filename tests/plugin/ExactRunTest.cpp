// SPDX-License-Identifier: MIT
// The exact mode: small cases with known arrangements, whole runs against a slow all-pairs
// reference in rational arithmetic, and runs stopped or cancelled anywhere.
#include "DrawingChecks.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

namespace {

using brm::Coord;
using crossweave_test::Drawing;
using crossweave_test::RecordingProgress;
using Q = mpq_class;
using Random = std::mt19937;

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// --- the reference: every pair and every node, in rationals ----------------------------------

struct QPoint {
  Q x, y;
  bool operator<(const QPoint &o) const {
    const int cx = cmp(x, o.x);
    return cx != 0 ? cx < 0 : cmp(y, o.y) < 0;
  }
  bool operator==(const QPoint &o) const { return x == o.x && y == o.y; }
};

QPoint exactOf(const Coord &c) { return QPoint{Q(double(c.getX())), Q(double(c.getY()))}; }

int orient(const QPoint &a, const QPoint &b, const QPoint &c) {
  return sgn((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

bool usable(const Coord &c) { return std::isfinite(c.getX()) && std::isfinite(c.getY()); }

// The float nearest to q, ties to even.
float nearest(const Q &q) {
  float best = static_cast<float>(q.get_d());
  for (int pass = 0; pass < 2; ++pass)
    for (const float f : {std::nextafter(best, -Inf), std::nextafter(best, Inf)}) {
      const Q here = abs(q - Q(double(best))), there = abs(q - Q(double(f)));
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      if (there < here || (there == here && (bits & 1u) == 0))
        best = f;
    }
  return best == 0 ? 0.0f : best;
}

// What the arrangement must be: for every edge the points inside it in order from its source,
// each an existing node (its id) or a new point (-1).
struct Arrangement {
  std::vector<std::vector<std::pair<long, QPoint>>> chains; // per input edge, in id order
  std::size_t newPoints = 0;
};

Arrangement reference(const Drawing &d) {
  const brm::Graph &g = *d.graph;
  const unsigned nodes = g.getNodeCount(), edges = g.getEdgeCount();
  std::map<QPoint, long> nodeAt; // the node of smallest id at each position
  for (unsigned n = 0; n < nodes; ++n)
    if (usable(d.layout->getNodeValue(brm::node(n))))
      nodeAt.emplace(exactOf(d.layout->getNodeValue(brm::node(n))), long(n));
  auto ends = [&](unsigned e, QPoint &a, QPoint &b) {
    const auto &nodesOf = g.getEnds(brm::edge(e));
    const Coord ca = d.layout->getNodeValue(nodesOf.first),
                cb = d.layout->getNodeValue(nodesOf.second);
    if (!usable(ca) || !usable(cb))
      return false;
    a = exactOf(ca);
    b = exactOf(cb);
    return !(a == b);
  };
  Arrangement result;
  std::map<QPoint, bool> fresh;
  for (unsigned e = 0; e < edges; ++e) {
    std::vector<std::pair<Q, QPoint>> points; // parameter along e, point
    QPoint a, b;
    if (ends(e, a, b)) {
      const Q length2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
      auto along = [&](const QPoint &p) {
        return Q(((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / length2);
      };
      for (unsigned f = 0; f < edges; ++f) {
        QPoint c, dd;
        if (f == e || !ends(f, c, dd))
          continue;
        const int o1 = orient(a, b, c), o2 = orient(a, b, dd), o3 = orient(c, dd, a),
                  o4 = orient(c, dd, b);
        if (o1 * o2 >= 0 || o3 * o4 >= 0)
          continue;
        const Q den = (b.x - a.x) * (dd.y - c.y) - (b.y - a.y) * (dd.x - c.x);
        const Q t = ((c.x - a.x) * (dd.y - c.y) - (c.y - a.y) * (dd.x - c.x)) / den;
        points.emplace_back(t, QPoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
      }
      for (const auto &[p, id] : nodeAt) {
        const Q t = along(p);
        if (orient(a, b, p) == 0 && t > 0 && t < 1)
          points.emplace_back(t, p);
      }
      std::sort(points.begin(), points.end(),
                [](const auto &l, const auto &r) { return cmp(l.first, r.first) < 0; });
    }
    std::vector<std::pair<long, QPoint>> chain;
    for (const auto &[t, p] : points) {
      if (!chain.empty() && chain.back().second == p)
        continue;
      const auto known = nodeAt.find(p);
      chain.emplace_back(known == nodeAt.end() ? -1 : known->second, p);
      if (known == nodeAt.end())
        fresh[p] = true;
    }
    result.chains.push_back(chain);
  }
  result.newPoints = fresh.size();
  return result;
}

// Checks a planarized drawing against the reference arrangement of its input: the same chains
// through the same points, one node per new point, at the point rounded to float.
void expectArrangement(const Drawing &d, const brm::IntegerProperty &origin, unsigned inputNodes,
                       const std::vector<std::pair<brm::node, brm::node>> &inputEnds,
                       const Arrangement &expected) {
  const brm::Graph &g = *d.graph;
  std::map<int, std::vector<brm::edge>> chains;
  std::unique_ptr<brm::Iterator<brm::edge>> it(g.getAllEdges());
  while (it->hasNext()) {
    const brm::edge e = it->next();
    if (e.id >= inputEnds.size())
      chains[origin.getEdgeValue(e)].push_back(e);
  }
  std::map<QPoint, unsigned> nodeOfPoint;
  std::map<unsigned, QPoint> pointOfNode;
  for (unsigned id = 0; id < inputEnds.size(); ++id) {
    const auto &want = expected.chains[id];
    const brm::edge e(id);
    ASSERT_EQ(g.isElement(e), want.empty()) << "edge " << id;
    if (want.empty())
      continue;
    brm::node at = inputEnds[id].first;
    std::size_t k = 0;
    for (const brm::edge c : chains[int(id)]) {
      ASSERT_EQ(g.source(c), at) << "chain of edge " << id << " is broken";
      at = g.target(c);
      if (k == want.size())
        break;
      const auto &[node, point] = want[k++];
      if (node >= 0) {
        EXPECT_EQ(at.id, unsigned(node)) << "edge " << id << ", point " << k;
        continue;
      }
      ASSERT_GE(at.id, inputNodes) << "edge " << id << ", point " << k;
      EXPECT_EQ(d.layout->getNodeValue(at), Coord(nearest(point.x), nearest(point.y), 0))
          << "edge " << id << ", point " << k;
      const auto byPoint = nodeOfPoint.emplace(point, at.id);
      EXPECT_EQ(byPoint.first->second, at.id) << "two nodes for one point on edge " << id;
      const auto byNode = pointOfNode.emplace(at.id, point);
      EXPECT_TRUE(byNode.first->second == point) << "one node for two points on edge " << id;
    }
    EXPECT_EQ(k, want.size()) << "chain of edge " << id << " is short";
    EXPECT_EQ(chains[int(id)].size(), want.size() + 1) << "edge " << id;
    EXPECT_EQ(at, inputEnds[id].second) << "chain of edge " << id << " misses its target";
  }
  EXPECT_EQ(g.getNodeCount() - inputNodes, expected.newPoints);
}

using Ends = std::vector<std::pair<brm::node, brm::node>>;

Ends endsOf(const brm::Graph &g) {
  Ends ends;
  for (unsigned e = 0; e < g.getEdgeCount(); ++e)
    ends.push_back(g.getEnds(brm::edge(e)));
  return ends;
}

// Runs the exact mode on `d` and checks it against the reference.
void expectExactRun(Drawing &d) {
  const Arrangement expected = reference(d);
  const unsigned inputNodes = d.graph->getNodeCount();
  const Ends ends = endsOf(*d.graph);
  brm::IntegerProperty origin(d.graph.get());
  RecordingProgress progress;
  ASSERT_TRUE(crossweave_test::runCrossweave(d, progress, &origin, nullptr, true));
  expectArrangement(d, origin, inputNodes, ends, expected);
}

// --- small cases -------------------------------------------------------------------------

struct SmallCase {
  const char *name;
  std::vector<Coord> nodes;
  std::vector<std::pair<unsigned, unsigned>> edges;
  unsigned newNodes, edgesAfter;
};

std::vector<SmallCase> smallCases() {
  std::vector<SmallCase> cases;
  // Several lines through one point.
  cases.push_back({"three_through_one_point",
                   {{0, 0}, {10, 10}, {0, 10}, {10, 0}, {0, 5}, {10, 5}},
                   {{0, 1}, {2, 3}, {4, 5}},
                   1,
                   6});
  {
    // The six diameters of a regular 12-gon, ends exactly opposite: all through the centre.
    SmallCase c{"twelve_gon_exact", {}, {}, 0, 0};
    for (int k = 0; k < 6; ++k) {
      const float x = float(std::cos(k * M_PI / 6)), y = float(std::sin(k * M_PI / 6));
      c.nodes.push_back({x, y});
      c.nodes.push_back({-x, -y});
      c.edges.push_back({unsigned(2 * k), unsigned(2 * k + 1)});
    }
    c.newNodes = 1;
    c.edgesAfter = 12;
    cases.push_back(c);
  }
  // A T-junction: an end node inside another edge splits it there.
  cases.push_back({"t_junction", {{0, 0}, {10, 0}, {5, 0}, {8, 5}}, {{0, 1}, {2, 3}}, 0, 3});
  // Collinear overlaps: partial, nested, and two edges on one another's positions.
  cases.push_back({"overlap_partial", {{0, 0}, {10, 0}, {5, 0}, {15, 0}}, {{0, 1}, {2, 3}}, 0, 4});
  cases.push_back({"overlap_nested", {{0, 0}, {10, 0}, {2, 0}, {5, 0}}, {{0, 1}, {2, 3}}, 0, 4});
  cases.push_back({"overlap_equal", {{0, 0}, {10, 0}, {0, 0}, {10, 0}}, {{0, 1}, {2, 3}}, 0, 2});
  cases.push_back({"overlap_sharing_a_node", {{0, 0}, {10, 0}, {4, 0}}, {{0, 1}, {0, 2}}, 0, 3});
  // A crossing at an angle far below the default tolerance, and one at a tiny scale.
  cases.push_back(
      {"tiny_angle", {{0, 0}, {1, 0.0002f}, {0, 0.0002f}, {1, 0}}, {{0, 1}, {2, 3}}, 1, 4});
  cases.push_back(
      {"tiny_scale", {{0, 0}, {1e-30f, 1e-30f}, {0, 1e-30f}, {1e-30f, 0}}, {{0, 1}, {2, 3}}, 1, 4});
  // A crossing exactly at an existing node, which takes it instead of a new node.
  cases.push_back(
      {"crossing_at_a_node", {{0, 0}, {10, 10}, {0, 10}, {10, 0}, {5, 5}}, {{0, 1}, {2, 3}}, 0, 4});
  // A zero-length edge and nodes at one position: the edge through them is split once, at the
  // node of smaller id; the zero-length edge stays.
  cases.push_back({"zero_length_edge", {{0, 0}, {10, 10}, {5, 5}, {5, 5}}, {{0, 1}, {2, 3}}, 0, 3});
  cases.push_back(
      {"duplicate_isolated_nodes", {{0, 0}, {10, 0}, {3, 0}, {3, 0}, {7, 1}}, {{0, 1}}, 0, 2});
  // Edges with a NaN or infinite end meet nothing, even where they would.
  cases.push_back({"not_finite",
                   {{0, 0}, {10, 10}, {0, 10}, {Inf, 0}, {NaN, 0}, {10, 0}},
                   {{0, 1}, {2, 3}, {4, 5}},
                   0,
                   3});
  return cases;
}

class ExactSmallCase : public testing::TestWithParam<SmallCase> {};

TEST_P(ExactSmallCase, MatchesTheArrangement) {
  const SmallCase &c = GetParam();
  Drawing d;
  for (const Coord &p : c.nodes)
    d.add(p.getX(), p.getY());
  for (const auto &e : c.edges)
    d.link(brm::node(e.first), brm::node(e.second));
  const unsigned inputNodes = d.graph->getNodeCount();
  expectExactRun(d);
  EXPECT_EQ(d.graph->getNodeCount() - inputNodes, c.newNodes);
  EXPECT_EQ(d.graph->getEdgeCount(), c.edgesAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactSmallCase, testing::ValuesIn(smallCases()),
                         [](const testing::TestParamInfo<SmallCase> &param) {
                           return std::string(param.param.name);
                         });

TEST(ExactRunTest, TwoPointsThatRoundToOnePositionKeepTheirOrder) {
  // Two edges from (1, -1) cross the horizontal edge at 1 + 1/1001 and a hair beyond, which
  // round to one float: two nodes at one position, met in exact order.
  Drawing d;
  const brm::node a = d.add(0, 0), b = d.add(4, 0), c = d.add(1, -1);
  d.link(a, b);
  d.link(c, d.add(2.0000005f, 1000));
  d.link(c, d.add(2, 1000));
  expectExactRun(d);
  ASSERT_EQ(d.graph->getNodeCount(), 7u);
  EXPECT_EQ(d.layout->getNodeValue(brm::node(5)), d.layout->getNodeValue(brm::node(6)));
}

TEST(ExactRunTest, LayoutComputedTwelveGonFollowsTheExactAnswer) {
  // Positions as a layout computes them: the diameters need not meet in one point.
  Drawing d;
  std::vector<brm::node> ring;
  for (int k = 0; k < 12; ++k)
    ring.push_back(d.add(float(std::cos(2 * M_PI * k / 12)), float(std::sin(2 * M_PI * k / 12))));
  for (int i = 0; i < 12; ++i)
    for (int j = i + 1; j < 12; ++j)
      d.link(ring[i], ring[j]);
  expectExactRun(d);
}

// --- random and adversarial drawings against the reference ---------------------------------

float uniform(Random &random, double lo, double hi) {
  return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(random));
}

unsigned pick(Random &random, unsigned count) {
  return std::uniform_int_distribution<unsigned>(0, count - 1)(random);
}

using Maker = Drawing (*)(Random &);

Drawing uniformSegments(Random &random) {
  Drawing d;
  for (int i = 0; i < 30; ++i)
    d.segment(uniform(random, 0, 100), uniform(random, 0, 100), uniform(random, 0, 100),
              uniform(random, 0, 100));
  return d;
}

// Nodes on a small integer grid (some twice at one point), edges between them: collinear
// overlaps, concurrent edges and T-junctions everywhere.
Drawing integerGrid(Random &random) {
  Drawing d;
  const unsigned side = 4 + pick(random, 4);
  for (unsigned i = 0; i < side * side + 3; ++i)
    d.add(float(i < side * side ? i % side : pick(random, side)),
          float(i < side * side ? i / side : pick(random, side)));
  const unsigned nodes = d.graph->getNodeCount();
  for (int i = 0; i < 35; ++i) {
    const unsigned a = pick(random, nodes), b = pick(random, nodes);
    d.link(brm::node(a), brm::node(b));
  }
  return d;
}

// A complete graph on a circle, positions as a layout computes them in double and stores as
// float, sometimes around a centre away from the origin.
Drawing circularComplete(Random &random) {
  Drawing d;
  const unsigned n = 6 + pick(random, 7);
  const double cx = pick(random, 2) == 0 ? 0 : 0.5, scale = pick(random, 2) == 0 ? 1 : 100;
  for (unsigned k = 0; k < n; ++k)
    d.add(float(cx + scale * std::cos(2 * M_PI * k / n)),
          float(cx + scale * std::sin(2 * M_PI * k / n)));
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = i + 1; j < n; ++j)
      d.link(brm::node(i), brm::node(j));
  return d;
}

// Bundles of nearly parallel long edges crossed by others at tiny angles.
Drawing nearParallel(Random &random) {
  Drawing d;
  for (int i = 0; i < 25; ++i) {
    const double angle = 0.3 + std::pow(10.0, uniform(random, -7, -2)) * (pick(random, 2) ? 1 : -1);
    const double cx = uniform(random, -1, 1), cy = uniform(random, -1, 1), l = 10;
    d.segment(float(cx - l * std::cos(angle)), float(cy - l * std::sin(angle)),
              float(cx + l * std::cos(angle)), float(cy + l * std::sin(angle)));
  }
  return d;
}

// Edges ending on other edges (a float point computed on them) and edges from one centre.
Drawing touchingStar(Random &random) {
  Drawing d;
  const brm::node centre = d.add(50, 50);
  for (int i = 0; i < 12; ++i)
    d.link(centre, d.add(uniform(random, 0, 100), uniform(random, 0, 100)));
  for (int i = 0; i < 15; ++i) {
    const auto ends = d.graph->getEnds(brm::edge(pick(random, d.graph->getEdgeCount())));
    const Coord a = d.layout->getNodeValue(ends.first), b = d.layout->getNodeValue(ends.second);
    const double t = pick(random, 3) == 0 ? 0.5 : uniform(random, 0, 1);
    d.segment(float(a.getX() + t * (double(b.getX()) - a.getX())),
              float(a.getY() + t * (double(b.getY()) - a.getY())), uniform(random, 0, 100),
              uniform(random, 0, 100));
  }
  return d;
}

// A hub with hundreds of spokes, a fan of rays without a hub, and long segments across both:
// cells crowded enough that the search finds their pairs when it is built. Too large for the
// rational reference; threads are compared with one.
Drawing crowdedFans(Random &random) {
  Drawing d;
  const double pi = 3.14159265358979323846;
  const brm::node hub = d.add(30, 30);
  for (int i = 0; i < 2000; ++i) {
    const double a = 2 * pi * (double(i) + double(uniform(random, 0, 0.5))) / 2000;
    d.link(hub, d.add(float(30 + 25 * std::cos(a)), float(30 + 25 * std::sin(a))));
  }
  for (int i = 0; i < 1500; ++i) {
    const double a = 2 * pi * (double(i) + double(uniform(random, 0, 0.5))) / 1500;
    d.segment(float(70 + 0.5 * std::cos(a)), float(70 + 0.5 * std::sin(a)),
              float(70 + 28 * std::cos(a)), float(70 + 28 * std::sin(a)));
  }
  for (int i = 0; i < 12; ++i)
    d.segment(uniform(random, 0, 100), uniform(random, 0, 100), uniform(random, 0, 100),
              uniform(random, 0, 100));
  return d;
}

// Coordinates of wildly different magnitudes, near 0 and far out, some shared between segments:
// the double filters lose most of their digits and the exact paths decide.
Drawing mixedScales(Random &random) {
  Drawing d;
  const float values[] = {0, 1e-30f, -1e-30f, 3e-20f, 1, -1, 2, 1e10f, -1e10f, 3e20f, -7e25f};
  auto value = [&] { return values[pick(random, sizeof values / sizeof *values)]; };
  for (int i = 0; i < 25; ++i)
    d.segment(value(), value(), value(), value());
  return d;
}

struct Family {
  const char *name;
  Maker make;
};

class ExactDifferential : public testing::TestWithParam<Family> {};

TEST_P(ExactDifferential, MatchesTheRationalReference) {
  Random random(20261224);
  for (int round = 0; round < 25; ++round) {
    Drawing d = GetParam().make(random);
    SCOPED_TRACE(round);
    expectExactRun(d);
    if (testing::Test::HasFailure())
      return;
  }
}

// Runs the exact mode on `d` on `threads` threads; what a comparison needs of the result.
struct ThreadedRun {
  bool result;
  Ends ends;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> positionBits;
  std::vector<int> nodeOrigins, edgeOrigins;
  std::pair<std::uint32_t, std::uint32_t> lastReport{0, 0};
  std::size_t reports;
};

ThreadedRun runOnThreads(Drawing &d, unsigned threads) {
  brm::IntegerProperty origin(d.graph.get());
  RecordingProgress progress;
  brm::DataSet dataSet;
  dataSet.set("original elts", &origin);
  dataSet.set("exact", true);
  dataSet.set("threads", threads);
  brm::AlgorithmContext context(d.graph.get(), &dataSet, &progress);
  ThreadedRun run;
  run.result = crossweave_test::makeCrossweave(&context)->run();
  run.ends = endsOf(*d.graph);
  for (unsigned n = 0; n < d.graph->getNodeCount(); ++n) {
    const Coord c = d.layout->getNodeValue(brm::node(n));
    const float xy[2] = {c.getX(), c.getY()};
    std::pair<std::uint32_t, std::uint32_t> bits;
    std::memcpy(&bits.first, &xy[0], 4);
    std::memcpy(&bits.second, &xy[1], 4);
    run.positionBits.push_back(bits);
    run.nodeOrigins.push_back(origin.getNodeValue(brm::node(n)));
  }
  for (unsigned e = 0; e < d.graph->getEdgeCount(); ++e)
    run.edgeOrigins.push_back(origin.getEdgeValue(brm::edge(e)));
  if (!progress.reports.empty())
    run.lastReport = progress.reports.back();
  run.reports = progress.reports.size();
  return run;
}

// Any number of threads gives the one-thread run bit for bit: ids, ends, positions, origins,
// and the reports (the same calls, so the same last one).
void expectSameRun(const ThreadedRun &many, const ThreadedRun &one) {
  EXPECT_EQ(many.result, one.result);
  EXPECT_EQ(many.ends, one.ends);
  EXPECT_EQ(many.positionBits, one.positionBits);
  EXPECT_EQ(many.nodeOrigins, one.nodeOrigins);
  EXPECT_EQ(many.edgeOrigins, one.edgeOrigins);
  EXPECT_EQ(many.lastReport, one.lastReport);
  EXPECT_EQ(many.reports, one.reports);
}

TEST_P(ExactDifferential, EveryThreadCountGivesTheOneThreadRun) {
  Random random(20261225);
  for (int round = 0; round < 10; ++round) {
    const Random start = random;
    Drawing d = GetParam().make(random);
    const ThreadedRun one = runOnThreads(d, 1);
    // A count beyond any machine's is taken as the most threads a run starts.
    for (const unsigned threads : {2u, 3u, 8u, std::numeric_limits<unsigned>::max()}) {
      Random again = start;
      Drawing copy = GetParam().make(again);
      const ThreadedRun many = runOnThreads(copy, threads);
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(threads) + " threads");
      expectSameRun(many, one);
    }
    if (testing::Test::HasFailure())
      return;
  }
}

TEST(ExactThreads, CrowdedCellsGiveTheOneThreadRun) {
  Random random(20261226);
  const Random start = random;
  Drawing d = crowdedFans(random);
  const ThreadedRun one = runOnThreads(d, 1);
  ASSERT_TRUE(one.result);
  EXPECT_GT(one.positionBits.size(), 5025u) << "the long segments cross the fans";
  for (const unsigned threads : {2u, 5u, 15u}) {
    Random again = start;
    Drawing copy = crowdedFans(again);
    const ThreadedRun many = runOnThreads(copy, threads);
    SCOPED_TRACE(std::to_string(threads) + " threads");
    expectSameRun(many, one);
  }
}

const Family families[] = {{"uniform", uniformSegments},
                           {"integer_grid", integerGrid},
                           {"circular_complete", circularComplete},
                           {"near_parallel", nearParallel},
                           {"touching_star", touchingStar},
                           {"mixed_scales", mixedScales}};

INSTANTIATE_TEST_SUITE_P(Drawings, ExactDifferential, testing::ValuesIn(families),
                         [](const testing::TestParamInfo<Family> &param) {
                           return std::string(param.param.name);
                         });

// --- stop and cancel -----------------------------------------------------------------------

// On one thread (the default) and on several: the workers stop, and what they found is
// applied as a whole.
class ExactStopTest : public testing::TestWithParam<unsigned> {};

TEST_P(ExactStopTest, StoppedOrCancelledAnywhereTheDrawingIsConsistent) {
  Random random(7);
  for (int round = 0; round < 60; ++round) {
    Drawing d = round % 2 == 0 ? integerGrid(random) : uniformSegments(random);
    const unsigned inputNodes = d.graph->getNodeCount();
    const Ends ends = endsOf(*d.graph);
    const unsigned units = d.graph->getEdgeCount() * d.graph->getEdgeCount();
    RecordingProgress progress;
    progress.endAt = 1 + pick(random, units / 100 + 2);
    progress.answer = round % 3 == 0 ? brm::BRM_CANCEL : brm::BRM_STOP;
    progress.state = progress.answer;
    brm::IntegerProperty origin(d.graph.get());
    brm::DataSet dataSet;
    dataSet.set("original elts", &origin);
    dataSet.set("exact", true);
    if (GetParam() != 1)
      dataSet.set("threads", GetParam());
    brm::AlgorithmContext context(d.graph.get(), &dataSet, &progress);
    const bool result = crossweave_test::makeCrossweave(&context)->run();
    SCOPED_TRACE(round);
    EXPECT_EQ(result,
              progress.answer != brm::BRM_CANCEL || progress.reports.size() < progress.endAt);
    // Nothing is reported after the answer that ended the run.
    EXPECT_LE(progress.reports.size(), progress.endAt);
    // Every edge is whole or replaced by a chain from its source to its target, and every
    // new point lies on at least two chains, entered and left by each.
    std::map<int, std::vector<brm::edge>> chains;
    for (unsigned e = unsigned(ends.size()); e < ends.size() + 10 * d.graph->getEdgeCount(); ++e)
      if (d.graph->isElement(brm::edge(e)))
        chains[origin.getEdgeValue(brm::edge(e))].push_back(brm::edge(e));
    for (unsigned id = 0; id < ends.size(); ++id) {
      if (d.graph->isElement(brm::edge(id)))
        continue;
      brm::node at = ends[id].first;
      for (const brm::edge c : chains[int(id)]) {
        ASSERT_EQ(d.graph->source(c), at) << "edge " << id;
        at = d.graph->target(c);
      }
      EXPECT_EQ(at, ends[id].second) << "edge " << id;
    }
    for (unsigned n = inputNodes; n < d.graph->getNodeCount(); ++n) {
      EXPECT_EQ(d.graph->indeg(brm::node(n)), d.graph->outdeg(brm::node(n))) << "node " << n;
      EXPECT_GE(d.graph->indeg(brm::node(n)), 2u) << "node " << n;
      EXPECT_EQ(origin.getNodeValue(brm::node(n)), -1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ExactStopTest, testing::Values(1u, 3u, 8u),
                         [](const testing::TestParamInfo<unsigned> &param) {
                           return std::to_string(param.param) + "threads";
                         });

// With the parameter false, or absent, a run is the default mode's, bit for bit.
TEST(ExactRunTest, TheParameterFalseIsTheDefaultMode) {
  Random random(11);
  for (int round = 0; round < 10; ++round) {
    Random copy = random;
    Drawing plain = integerGrid(random), withFalse = integerGrid(copy);
    RecordingProgress p1, p2;
    ASSERT_TRUE(crossweave_test::runCrossweave(plain, p1));
    brm::DataSet dataSet;
    dataSet.set("exact", false);
    brm::AlgorithmContext context(withFalse.graph.get(), &dataSet, &p2);
    ASSERT_TRUE(crossweave_test::makeCrossweave(&context)->run());
    ASSERT_EQ(plain.graph->getNodeCount(), withFalse.graph->getNodeCount());
    ASSERT_EQ(plain.graph->getEdgeCount(), withFalse.graph->getEdgeCount());
    for (unsigned e = 0; e < 10 * plain.graph->getEdgeCount(); ++e) {
      ASSERT_EQ(plain.graph->isElement(brm::edge(e)), withFalse.graph->isElement(brm::edge(e)));
      if (plain.graph->isElement(brm::edge(e))) {
        EXPECT_EQ(plain.graph->getEnds(brm::edge(e)), withFalse.graph->getEnds(brm::edge(e)));
      }
    }
    for (unsigned n = 0; n < plain.graph->getNodeCount(); ++n)
      EXPECT_EQ(plain.layout->getNodeValue(brm::node(n)),
                withFalse.layout->getNodeValue(brm::node(n)));
    EXPECT_EQ(p1.reports, p2.reports);
    EXPECT_EQ(p1.calls, p2.calls);
  }
}

} // namespace
