// SPDX-License-Identifier: MIT
// The crossing search's stages one by one: the reach of a segment, the grid's shape and cells,
// the crossing map, and the crowded cells against the plain scan.
#include "CrossingMap.h"
#include "CrossingReach.h"
#include "CrossingSearch.h"
#include "CrowdedCells.h"
#include "FastSearch.h"
#include "SegmentGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>

namespace {

using crossweave::Crossing;
using crossweave::Point;
using crossweave::Reach;
using crossweave::ReachKind;
using crossweave::Segment;
using Random = std::mt19937;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

double uniform(Random &random, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(random);
}

// Segments with their own end nodes, edge ids in order.
struct Drawing {
  std::vector<Segment> segments;
  std::uint32_t nextNode = 0;

  std::uint32_t node() { return nextNode++; }
  void add(Point a, Point b, std::uint32_t na, std::uint32_t nb) {
    segments.push_back(Segment{a, b, na, nb, static_cast<std::uint32_t>(segments.size())});
  }
  void segment(double x1, double y1, double x2, double y2) {
    add(Point(x1, y1), Point(x2, y2), node(), node());
  }
};

// ---- the reach ---------------------------------------------------------------------------

struct ClassifyCase {
  std::string name;
  Point a, b;
  bool exact;
  ReachKind kind;
};

const ClassifyCase classifyCases[] = {
    {"nan_end", Point(NaN, 0), Point(1, 1), false, ReachKind::Never},
    {"nan_end_exact", Point(0, 0), Point(1, NaN), true, ReachKind::Never},
    {"zero_length", Point(2, 3), Point(2, 3), false, ReachKind::Never},
    {"zero_length_exact", Point(2, 3), Point(2, 3), true, ReachKind::Never},
    // Infinite ends: the tolerant test may accept such pairs, the exact test never does.
    {"infinite_end", Point(-Inf, 1), Point(0, 0), false, ReachKind::Unbounded},
    {"infinite_end_exact", Point(-Inf, 1), Point(0, 0), true, ReachKind::Never},
    {"ordinary", Point(0, 0), Point(3, 1), false, ReachKind::Bounded},
    {"steep", Point(0, 0), Point(1, 3), false, ReachKind::Bounded},
    {"vertical", Point(5, 0), Point(5, -4), false, ReachKind::Bounded},
    {"ordinary_exact", Point(0, 0), Point(3, 1), true, ReachKind::Bounded},
    // Lengths whose product leaves the bound's range.
    {"too_long", Point(-1e6, 0), Point(1e6, 1), false, ReachKind::Unbounded},
    {"too_long_exact", Point(-1e6, 0), Point(1e6, 1), true, ReachKind::Bounded},
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, KindAndReachAroundTheSegment) {
  const ClassifyCase &c = GetParam();
  Drawing d;
  d.add(c.a, c.b, 0, 1);
  d.segment(0, 0, 1, 1); // a partner of ordinary scale
  const crossweave::CrossingTest &test =
      c.exact ? crossweave::exactCrossingTest() : crossweave::floatCrossingTest();
  const crossweave::DrawingScale scale = crossweave::measureScale(d.segments);
  Reach r{};
  ASSERT_EQ(crossweave::classify(d.segments[0], scale, test, r), c.kind);
  if (c.kind != ReachKind::Bounded)
    return;
  // The walking axis is the one the segment extends most along; the reach covers the segment
  // there (exactly for the exact test), and its line passes through both ends within the slack.
  const bool steep = std::abs(c.b.y - c.a.y) > std::abs(c.b.x - c.a.x);
  EXPECT_EQ(r.alongY, steep);
  const double wa = steep ? c.a.y : c.a.x, wb = steep ? c.b.y : c.b.x;
  EXPECT_LE(r.lo, std::min(wa, wb));
  EXPECT_GE(r.hi, std::max(wa, wb));
  if (c.exact) {
    EXPECT_EQ(r.lo, std::min(wa, wb));
    EXPECT_EQ(r.hi, std::max(wa, wb));
  } else {
    EXPECT_LT(r.lo, std::min(wa, wb));
  }
  EXPECT_NEAR(crossweave::reachAt(r, wa), steep ? c.a.x : c.a.y, r.slack);
  EXPECT_NEAR(crossweave::reachAt(r, wb), steep ? c.b.x : c.b.y, r.slack);
  EXPECT_GT(r.slack, 0);
  // The box holds both ends and the reach's own ends.
  const crossweave::ReachBox box = crossweave::boxOf(r);
  for (const Point &p : {c.a, c.b}) {
    EXPECT_LE(double(box.x0), p.x);
    EXPECT_GE(double(box.x1), p.x);
    EXPECT_LE(double(box.y0), p.y);
    EXPECT_GE(double(box.y1), p.y);
  }
  for (const double w : {r.lo, r.hi}) {
    const double other = crossweave::reachAt(r, w);
    const double x = r.alongY ? other : w, y = r.alongY ? w : other;
    EXPECT_LE(double(box.x0), x);
    EXPECT_GE(double(box.x1), x);
    EXPECT_LE(double(box.y0), y);
    EXPECT_GE(double(box.y1), y);
  }
}

INSTANTIATE_TEST_SUITE_P(Segments, ClassifyTest, ::testing::ValuesIn(classifyCases),
                         [](const auto &row) { return row.param.name; });

TEST(ReachTest, AFewFarSegmentsLeaveTheScaleAndLoseTheirBound) {
  // Local segments and one edge to a node at a huge coordinate: the far edge is unbounded, the
  // others keep a reach of their own scale.
  Random random(3);
  Drawing d;
  for (int i = 0; i < 200; ++i) {
    const double x = uniform(random, 0, 100), y = uniform(random, 0, 100);
    d.segment(x, y, x + uniform(random, -1, 1), y + uniform(random, -1, 1));
  }
  d.segment(50, 50, 1e15, 1e15);
  const crossweave::DrawingScale scale = crossweave::measureScale(d.segments);
  EXPECT_TRUE(scale.leftOut);
  EXPECT_LT(scale.magnitude, 1e3);
  Reach r{};
  EXPECT_EQ(crossweave::classify(d.segments.back(), scale, crossweave::floatCrossingTest(), r),
            ReachKind::Unbounded);
  for (std::size_t i = 0; i + 1 < d.segments.size(); ++i) {
    ASSERT_EQ(crossweave::classify(d.segments[i], scale, crossweave::floatCrossingTest(), r),
              ReachKind::Bounded);
    EXPECT_LT(r.hi - r.lo, 3.0);
  }
  // The exact test needs no scale: the far edge keeps its reach.
  EXPECT_EQ(crossweave::classify(d.segments.back(), scale, crossweave::exactCrossingTest(), r),
            ReachKind::Bounded);
  // Many far segments are the drawing's own scale, not outliers.
  for (int i = 0; i < 20; ++i)
    d.segment(uniform(random, 0, 1e15), 0, uniform(random, 0, 1e15), 1);
  EXPECT_FALSE(crossweave::measureScale(d.segments).leftOut);
}

// The scale as its definition reads, from every value sorted: the largest of the values that are
// not among the 8 largest and above 64 times the 9th largest.
double largestOrdinaryBySorting(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  if (values.size() <= 8)
    return values.back();
  const double kth = values[values.size() - 9];
  double largest = kth;
  for (std::size_t k = values.size() - 9; k < values.size(); ++k)
    if (values[k] <= 64 * kth)
      largest = std::max(largest, values[k]);
  return largest;
}

TEST(ReachTest, TheScaleOnThreadsIsTheScaleOfEveryValueSorted) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    int local, far, repeated;
  };
  // Fewer segments than outliers, exactly the outliers, one more, many far ones, and far ones
  // repeated (equal values across the outliers' boundary); with a few non-finite segments.
  for (const Case c : {Case{"none", 0, 0, 0}, Case{"three", 3, 0, 0}, Case{"eight far", 0, 8, 0},
                       Case{"nine far", 0, 9, 0}, Case{"one far", 50000, 1, 0},
                       Case{"eight far", 50000, 8, 0}, Case{"nine far", 50000, 9, 0},
                       Case{"twenty far", 50000, 20, 0}, Case{"repeated far", 50000, 3, 12}}) {
    Random random(11);
    Drawing d;
    for (int i = 0; i < c.local; ++i) {
      const double x = uniform(random, 0, 100), y = uniform(random, 0, 100);
      d.segment(x, y, x + uniform(random, -1, 1), y + uniform(random, -1, 1));
    }
    for (int i = 0; i < c.far; ++i)
      d.segment(uniform(random, 0, 10), 0, uniform(random, 1e9, 1e12), 1);
    for (int i = 0; i < c.repeated; ++i)
      d.segment(0, 0, 5e11, 0);
    d.segment(inf, 0, 1, 1);
    d.segment(0, std::nan(""), 1, 1);
    std::vector<double> magnitudes, extents;
    for (const crossweave::Segment &s : d.segments) {
      if (!std::isfinite(s.source.x) || !std::isfinite(s.source.y) || !std::isfinite(s.target.x) ||
          !std::isfinite(s.target.y))
        continue;
      magnitudes.push_back(std::max(std::abs(s.source.x) + std::abs(s.source.y),
                                    std::abs(s.target.x) + std::abs(s.target.y)));
      extents.push_back(std::abs(s.target.x - s.source.x) + std::abs(s.target.y - s.source.y));
    }
    const double magnitude = largestOrdinaryBySorting(magnitudes);
    const double longest = largestOrdinaryBySorting(extents);
    const bool leftOut =
        std::any_of(magnitudes.begin(), magnitudes.end(),
                    [&](double m) { return m > magnitude; }) ||
        std::any_of(extents.begin(), extents.end(), [&](double e) { return e > longest; });
    const crossweave::DrawingScale one = crossweave::measureScale(d.segments, 1);
    EXPECT_EQ(one.leftOut, leftOut) << c.name << " " << c.local;
    // The bounds are raised by a rounding's worth above the values.
    EXPECT_NEAR(one.magnitude, magnitude, 1e-8 * magnitude) << c.name;
    EXPECT_NEAR(one.longest, longest, 1e-8 * longest) << c.name;
    for (const unsigned threads : {2u, 7u, 16u}) {
      const crossweave::DrawingScale many = crossweave::measureScale(d.segments, threads);
      EXPECT_EQ(many.leftOut, one.leftOut) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.magnitude, one.magnitude) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.longest, one.longest) << c.name << ", " << threads << " threads";
    }
  }
}

// ---- the grid ----------------------------------------------------------------------------

TEST(SegmentGridTest, ShapeOfDegenerateBoxesIsOneCell) {
  using crossweave::SegmentGrid;
  const std::pair<std::uint32_t, std::uint32_t> one{1, 1};
  EXPECT_EQ(SegmentGrid::chooseShape(0, 0, 0, 10), one);
  EXPECT_EQ(SegmentGrid::chooseShape(10, 10, 100, 0), one);
  EXPECT_EQ(SegmentGrid::chooseShape(Inf, 10, 100, 10), one);
  EXPECT_EQ(SegmentGrid::chooseShape(NaN, 10, 100, 10), one);
  EXPECT_EQ(SegmentGrid::chooseShape(1e-320, 1e-320, 1e-320, 10), one);
}

TEST(SegmentGridTest, ShapeStaysWithinCellAndListingBounds) {
  using crossweave::SegmentGrid;
  for (const std::uint64_t n : {1u, 10u, 1000u, 100000u})
    for (const double length : {1e-3, 1.0, 100.0})
      for (const double cap : {Inf, 4.0 * double(n)}) {
        const double width = 1000, height = 250, extentSum = double(n) * length;
        const auto shape = SegmentGrid::chooseShape(width, height, extentSum, n, cap);
        const double cells = double(shape.first) * shape.second;
        EXPECT_LE(cells, 4.0 * double(n) + 64) << n << " " << length;
        // Cells are about square: the columns follow the box's aspect.
        if (shape.first > 8) {
          EXPECT_NEAR(double(shape.first) / shape.second, width / height, 1.0);
        }
        // The model's listings of the shape stay within the cap (but for the whole box).
        const double side = std::max(width / shape.first, height / shape.second);
        if (cells > 1 && std::isfinite(cap)) {
          EXPECT_LE(double(n) + extentSum / side, cap * 1.3) << n << " " << length;
        }
      }
  // Short segments get smaller cells than long ones.
  const auto shortOnes = SegmentGrid::chooseShape(1000, 1000, 1e4, 10000);
  const auto longOnes = SegmentGrid::chooseShape(1000, 1000, 1e7, 10000, 4e4);
  EXPECT_GT(shortOnes.first, longOnes.first);
}

TEST(SegmentGridTest, CellsOfPointsFollowTheBorders) {
  Random random(5);
  for (int trial = 0; trial < 50; ++trial) {
    const double x0 = uniform(random, -1e3, 1e3), y0 = uniform(random, -1e3, 1e3);
    const double x1 = x0 + std::pow(10.0, uniform(random, -6, 4)),
                 y1 = y0 + std::pow(10.0, uniform(random, -6, 4));
    const auto columns = std::uint32_t(1 + random() % 50), rows = std::uint32_t(1 + random() % 50);
    const crossweave::SegmentGrid grid(x0, y0, x1, y1, columns, rows);
    for (int k = 0; k < 200; ++k) {
      const double x = uniform(random, x0 - (x1 - x0), x1 + (x1 - x0));
      const std::uint32_t c = grid.columnOf(x);
      ASSERT_LT(c, columns);
      if (c > 0) {
        EXPECT_GE(x, grid.columnBorder(c));
      }
      if (c + 1 < columns) {
        EXPECT_LT(x, grid.columnBorder(c + 1));
      }
      // A border belongs to the column above it.
      const std::uint32_t b = std::uint32_t(1 + random() % columns);
      if (b < columns && grid.columnBorder(b) < grid.columnBorder(b + 1)) {
        EXPECT_EQ(grid.columnOf(grid.columnBorder(b)), b);
      }
      const double y = uniform(random, y0, y1);
      const std::uint32_t r = grid.rowOf(y);
      ASSERT_LT(r, rows);
      if (r > 0) {
        EXPECT_GE(y, grid.rowBorder(r));
      }
      if (r + 1 < rows) {
        EXPECT_LT(y, grid.rowBorder(r + 1));
      }
    }
  }
}

TEST(SegmentGridTest, EveryCellOfAPointOfAReachIsVisited) {
  // Points of the reach's line, evaluated in double at random places of its walking range and
  // at its ends, and a slack's worth beside them: each lies in a cell that forEachCell visits,
  // and no cell is visited twice.
  Random random(9);
  for (int trial = 0; trial < 400; ++trial) {
    const double scale = std::pow(10.0, uniform(random, -3, 6));
    Drawing d;
    const double x = uniform(random, -scale, scale), y = uniform(random, -scale, scale);
    const double angle = uniform(random, 0, 6.3), length = scale * uniform(random, 0.01, 2);
    // Directions along the axes and along the diagonals are the borderline ones.
    const double direction =
        trial % 4 == 0 ? std::round(angle / 0.7853981633974483) * 0.7853981633974483 : angle;
    d.segment(x, y, float(x + length * std::cos(direction)),
              float(y + length * std::sin(direction)));
    d.segment(-scale, -scale, scale, scale);
    const crossweave::CrossingTest &test =
        trial % 2 == 0 ? crossweave::floatCrossingTest() : crossweave::exactCrossingTest();
    Reach r{};
    if (crossweave::classify(d.segments[0], crossweave::measureScale(d.segments), test, r) !=
        ReachKind::Bounded)
      continue;
    const auto columns = std::uint32_t(1 + random() % 40), rows = std::uint32_t(1 + random() % 40);
    const crossweave::SegmentGrid grid(-scale, -scale, scale, scale, columns, rows);
    std::vector<int> visits(grid.cells(), 0);
    grid.forEachCell(r, [&](std::uint32_t cell) { ++visits[cell]; });
    for (const int v : visits)
      ASSERT_LE(v, 1);
    for (int k = 0; k < 100; ++k) {
      const double w = k == 0 ? r.lo : k == 1 ? r.hi : uniform(random, r.lo, r.hi);
      const double other = crossweave::reachAt(r, w) + uniform(random, -1, 1) * r.slack;
      const double px = r.alongY ? other : w, py = r.alongY ? w : other;
      const std::uint32_t cell = grid.cellAt(grid.columnOf(px), grid.rowOf(py));
      ASSERT_EQ(visits[cell], 1) << "trial " << trial << " point " << px << ", " << py;
    }
  }
}

TEST(SegmentGridTest, ThreadsFillTheOrderedGrid) {
  // Many random segments, a tenth of them long, listed by the passes on several threads: every
  // cell's list is the one the ordered passes make. Some segments are left out, as the search
  // leaves out those it never tests.
  Random random(17);
  Drawing d;
  for (int i = 0; i < 3000; ++i) {
    const double x = uniform(random, 0, 100), y = uniform(random, 0, 100);
    const double length = i % 10 == 0 ? 60 : 3, angle = uniform(random, 0, 6.3);
    d.segment(x, y, float(x + length * std::cos(angle)), float(y + length * std::sin(angle)));
  }
  const crossweave::DrawingScale scale = crossweave::measureScale(d.segments);
  std::vector<Reach> reaches(d.segments.size());
  for (std::size_t i = 0; i < d.segments.size(); ++i)
    ASSERT_EQ(
        crossweave::classify(d.segments[i], scale, crossweave::floatCrossingTest(), reaches[i]),
        ReachKind::Bounded);
  auto listed = [](std::size_t i) { return i % 7 != 3; };
  crossweave::SegmentGrid ordered(0, 0, 100, 100, 37, 41);
  for (std::size_t i = 0; i < reaches.size(); ++i)
    if (listed(i))
      ordered.count(reaches[i]);
  ASSERT_TRUE(ordered.endCounting());
  for (std::size_t i = 0; i < reaches.size(); ++i)
    if (listed(i))
      ordered.insert(reaches[i], std::uint32_t(i));
  ordered.endInserting();
  // In one round, and in rounds of a few segments, some of them one segment long.
  for (const std::uint64_t roundSize : {std::uint64_t(1) << 20, std::uint64_t(7), std::uint64_t(1)})
    for (const unsigned threads : {1u, 3u, 16u}) {
      crossweave::SegmentGrid shared(0, 0, 100, 100, 37, 41);
      ASSERT_TRUE(shared.fillOnThreads(
          reaches.size(), threads,
          [&](std::uint64_t i, Reach &r) {
            r = reaches[i];
            return listed(i);
          },
          roundSize));
      ASSERT_EQ(shared.listings(), ordered.listings());
      for (std::uint32_t cell = 0; cell < ordered.cells(); ++cell)
        ASSERT_TRUE(std::equal(ordered.begin(cell), ordered.end(cell), shared.begin(cell),
                               shared.end(cell)))
            << "cell " << cell << " on " << threads << " threads, rounds of " << roundSize;
    }
}

// ---- the crossing map --------------------------------------------------------------------

TEST(CrossingMapTest, ListsEachCrossingOnBothSegmentsInDiscoveryOrder) {
  Random random(11);
  for (int trial = 0; trial < 50; ++trial) {
    const auto n = std::uint32_t(2 + random() % 40);
    // Crossings in discovery order: rows ascending, inner indices ascending within a row.
    std::vector<crossweave::CrossingPair> pairs;
    std::vector<std::uint64_t> rowStarts{0};
    std::vector<std::uint32_t> inners;
    for (std::uint32_t outer = 0; outer < n; ++outer) {
      for (std::uint32_t inner = 0; inner < n; ++inner)
        if (inner != outer && random() % 5 == 0) {
          pairs.push_back(crossweave::CrossingPair{outer, inner});
          inners.push_back(inner);
        }
      rowStarts.push_back(inners.size());
    }
    const crossweave::CrossingMap byPairs(n, pairs), byRows(n, rowStarts, inners);
    EXPECT_EQ(byPairs.crossingCount(), pairs.size());
    std::uint32_t crossed = 0;
    for (std::uint32_t s = 0; s < n; ++s) {
      std::vector<std::uint32_t> expected;
      for (std::uint32_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].outer == s || pairs[i].inner == s)
          expected.push_back(i);
      crossed += !expected.empty();
      EXPECT_EQ(byPairs.hasEntry(s), !expected.empty());
      EXPECT_EQ(std::vector<std::uint32_t>(byPairs.begin(s), byPairs.end(s)), expected) << s;
      EXPECT_EQ(std::vector<std::uint32_t>(byRows.begin(s), byRows.end(s)), expected) << s;
    }
    EXPECT_EQ(byPairs.crossedCount(), crossed);
    EXPECT_EQ(byRows.crossedCount(), crossed);
  }
  const crossweave::CrossingMap none(3, std::vector<crossweave::CrossingPair>{});
  EXPECT_EQ(none.crossingCount(), 0u);
  EXPECT_EQ(none.crossedCount(), 0u);
}

// Large enough to be built on the threads: the same lists as on one.
TEST(CrossingMapTest, ThreadsBuildTheListsOfOneThread) {
  // Segments in ranges of every width, the last ranges empty where there are fewer segments
  // than threads would take.
  for (const auto &[n, threads] :
       {std::pair<std::uint32_t, unsigned>{3000, 7}, std::pair<std::uint32_t, unsigned>{3000, 2},
        std::pair<std::uint32_t, unsigned>{20, 15}}) {
    Random random(12);
    std::vector<crossweave::CrossingPair> pairs;
    while (pairs.size() < (std::size_t(1) << 16) + 5)
      for (std::uint32_t outer = 0; outer < n; ++outer)
        for (int k = 0; k < 40; ++k) {
          const auto inner = std::uint32_t(random() % n);
          if (inner != outer)
            pairs.push_back(crossweave::CrossingPair{outer, inner});
        }
    const crossweave::CrossingMap one(n, pairs, 1), many(n, pairs, threads);
    EXPECT_EQ(many.crossingCount(), one.crossingCount());
    EXPECT_EQ(many.crossedCount(), one.crossedCount());
    for (std::uint32_t s = 0; s < n; ++s)
      ASSERT_EQ(std::vector<std::uint32_t>(many.begin(s), many.end(s)),
                std::vector<std::uint32_t>(one.begin(s), one.end(s)))
          << s << " of " << n << " on " << threads << " threads";
  }
}

// ---- crowded cells -----------------------------------------------------------------------

// A hub at (cx, cy) joined to `count` rim nodes on a circle: rays in every direction, those on
// the axes and the diagonals included.
void star(Drawing &d, Random &random, double cx, double cy, double radius, int count) {
  const std::uint32_t hub = d.node();
  const double turn = random() % 2 == 0 ? 0 : uniform(random, 0, 1);
  for (int i = 0; i < count; ++i) {
    const double angle = 6.283185307179586 * (i + turn) / count;
    d.add(Point(float(cx), float(cy)),
          Point(float(cx + radius * std::cos(angle)), float(cy + radius * std::sin(angle))), hub,
          d.node());
  }
}

// `count` rays from radius `inner` to `outer`, each with its own nodes.
void fan(Drawing &d, double cx, double cy, double inner, double outer, int count) {
  for (int i = 0; i < count; ++i) {
    const double angle = 6.283185307179586 * i / count;
    const double c = std::cos(angle), s = std::sin(angle);
    d.segment(float(cx + inner * c), float(cy + inner * s), float(cx + outer * c),
              float(cy + outer * s));
  }
}

void randomSegments(Drawing &d, Random &random, double x0, double y0, double side, int count,
                    double length) {
  for (int i = 0; i < count; ++i) {
    const double x = uniform(random, x0, x0 + side), y = uniform(random, y0, y0 + side);
    const double a = uniform(random, 0, 6.3), l = length * uniform(random, 0.1, 1);
    d.segment(float(x), float(y), float(x + l * std::cos(a)), float(y + l * std::sin(a)));
  }
}

// Segments that touch or nearly touch a fan's rays: from a ray's end a float step or two
// away, and nearly parallel to it across a stretch.
void nearTouching(Drawing &d, Random &random, int count) {
  const std::size_t rays = d.segments.size();
  for (int i = 0; i < count && rays > 0; ++i) {
    const Segment &ray = d.segments[random() % rays];
    const double t = random() % 2 == 0 ? 1.0 : uniform(random, 0, 1);
    float x = float(ray.source.x + t * (ray.target.x - ray.source.x));
    float y = float(ray.source.y + t * (ray.target.y - ray.source.y));
    for (int step = int(random() % 5) - 2; step != 0; step += step > 0 ? -1 : 1)
      y = std::nextafter(y, step > 0 ? float(Inf) : -float(Inf));
    const double dx = ray.target.x - ray.source.x, dy = ray.target.y - ray.source.y;
    const double turn = std::pow(10.0, uniform(random, -7, -2)) * (random() % 2 == 0 ? 1 : -1);
    const double c = std::cos(turn), s = std::sin(turn), l = uniform(random, 0.05, 0.5);
    d.segment(x, y, float(x - l * (c * dx - s * dy)), float(y - l * (s * dx + c * dy)));
  }
}

struct CrowdedCase {
  std::string name;
  std::function<Drawing(Random &)> make;
  int drawings;
};

const CrowdedCase crowdedCases[] = {
    {"star",
     [](Random &r) {
       Drawing d;
       star(d, r, uniform(r, -10, 10), uniform(r, -10, 10), 100, 3000);
       return d;
     },
     3},
    {"hubless_fan",
     [](Random &) {
       Drawing d;
       fan(d, 500, 500, 45, 450, 3000);
       return d;
     },
     1},
    {"fan_far_out",
     [](Random &) {
       Drawing d;
       fan(d, 1e5, -3e4, 100, 900, 2500);
       return d;
     },
     1},
    {"fan_with_crossing_segments",
     [](Random &r) {
       Drawing d;
       fan(d, 0, 0, 10, 100, 2500);
       randomSegments(d, r, -100, -100, 200, 12, 150);
       return d;
     },
     2},
    {"star_with_crossing_segments",
     [](Random &r) {
       Drawing d;
       star(d, r, 0, 0, 100, 2500);
       randomSegments(d, r, -100, -100, 200, 12, 150);
       return d;
     },
     2},
    {"fan_near_touching",
     [](Random &r) {
       Drawing d;
       fan(d, 0, 0, 10, 100, 2000);
       nearTouching(d, r, 300);
       return d;
     },
     2},
    // Two stars whose rims overlap a little: their spokes cross there.
    {"two_stars_rims_overlapping",
     [](Random &r) {
       Drawing d;
       star(d, r, 0, 0, 100, 1500);
       star(d, r, 190, 10, 100, 1500);
       return d;
     },
     1},
    {"mixed",
     [](Random &r) {
       Drawing d;
       star(d, r, 0, 0, 100, 1200);
       fan(d, 40, 40, 5, 60, 1200);
       randomSegments(d, r, -100, -100, 200, 800, 3);
       nearTouching(d, r, 100);
       return d;
     },
     2},
    {"clusters_in_a_large_box",
     [](Random &r) {
       Drawing d;
       for (int c = 0; c < 3; ++c)
         randomSegments(d, r, uniform(r, 0, 1e5), uniform(r, 0, 1e5), 20, 1000, 1.5);
       return d;
     },
     2},
    // Far segments through a fan: bounded under the exact test, they are listed in its crowded
    // cells, which keep the fan's own size.
    {"fan_with_far_crossing_segments",
     [](Random &) {
       Drawing d;
       fan(d, 500, 500, 45, 450, 2500);
       d.segment(510, 503, 1e15, 1e15);
       d.segment(-1e15, 500, 300, 505);
       return d;
     },
     1},
    {"one_huge_coordinate",
     [](Random &r) {
       Drawing d;
       randomSegments(d, r, 0, 0, 100, 2500, 4);
       d.segment(50, 50, 1e15, 1e15);
       d.segment(-1e15, 30, 60, 70);
       return d;
     },
     2},
};

std::string describe(const Crossing &c) {
  std::ostringstream out;
  out.precision(17);
  out << "(" << c.outer << ", " << c.inner << ") at " << c.position.x << ", " << c.position.y;
  return out.str();
}

std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

bool sameBits(const Crossing &a, const Crossing &b) {
  return a.outer == b.outer && a.inner == b.inner && bitsOf(a.position.x) == bitsOf(b.position.x) &&
         bitsOf(a.position.y) == bitsOf(b.position.y);
}

class CrowdedCellsTest : public ::testing::TestWithParam<std::tuple<CrowdedCase, bool>> {};

TEST_P(CrowdedCellsTest, EveryRowEqualsThePlainScan) {
  const CrowdedCase &c = std::get<0>(GetParam());
  const bool exact = std::get<1>(GetParam());
  const crossweave::CrossingTest &test =
      exact ? crossweave::exactCrossingTest() : crossweave::floatCrossingTest();
  Random random(77 + static_cast<unsigned>(std::hash<std::string>()(c.name) % 1000));
  for (int drawing = 0; drawing < c.drawings; ++drawing) {
    const Drawing d = c.make(random);
    const std::vector<Segment> &segments = d.segments;
    // The drawing must reach the crowded cells, or it tests only the grid.
    const crossweave::DrawingScale scale = crossweave::measureScale(segments);
    std::vector<ReachKind> kinds(segments.size());
    std::vector<crossweave::ReachBox> boxes(segments.size(), crossweave::ReachBox{0, 0, 0, 0});
    Reach r{};
    for (std::size_t i = 0; i < segments.size(); ++i)
      if ((kinds[i] = crossweave::classify(segments[i], scale, test, r)) == ReachKind::Bounded)
        boxes[i] = crossweave::boxOf(r);
    const crossweave::SearchIndex index = crossweave::buildSearchIndex(
        crossweave::SearchSegments{segments, test, scale, kinds, boxes});
    // Where pairs across the crowd are many (a fan over a star), or where the scale leaves a
    // far segment out, the rows may keep every cell.
    // (With the exact test, a fan crossed by long segments is at present left to the rows too.)
    const bool crossedFan = c.name == "fan_with_crossing_segments" || c.name == "fan_near_touching";
    if (c.name != "mixed" && c.name != "one_huge_coordinate" && !(crossedFan && exact)) {
      EXPECT_GT(index.crowded.cells(), 0u) << c.name;
    }
    if (c.name == "one_huge_coordinate") {
      // The far segments (bounded under the exact test) are listed, but the grid is the one
      // of the local segments alone, not one cell over the far nodes' box.
      const std::vector<Segment> near(segments.begin(), segments.end() - 2);
      const crossweave::DrawingScale nearScale = crossweave::measureScale(near);
      const std::vector<ReachKind> nearKinds(kinds.begin(), kinds.end() - 2);
      const std::vector<crossweave::ReachBox> nearBoxes(boxes.begin(), boxes.end() - 2);
      const crossweave::SearchIndex alone = crossweave::buildSearchIndex(
          crossweave::SearchSegments{near, test, nearScale, nearKinds, nearBoxes});
      EXPECT_GT(alone.grid.cells(), 100u);
      EXPECT_EQ(index.grid.columnCount(), alone.grid.columnCount());
      EXPECT_EQ(index.grid.rowCount(), alone.grid.rowCount());
      EXPECT_EQ(index.grid.columnBorder(1), alone.grid.columnBorder(1));
    }

    const auto plain = crossweave::makePlainScan(segments, test);
    const auto fast = crossweave::makeFastSearch(segments, test);
    std::size_t crossings = 0;
    std::vector<Crossing> expected, actual;
    for (std::uint32_t outer = 0; outer < segments.size(); ++outer) {
      expected.clear();
      actual.clear();
      plain->crossingsOf(outer, expected);
      fast->crossingsOf(outer, actual);
      crossings += expected.size();
      ASSERT_EQ(actual.size(), expected.size()) << c.name << " row " << outer;
      for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_TRUE(sameBits(actual[k], expected[k]))
            << c.name << " row " << outer << ": expected " << describe(expected[k]) << ", found "
            << describe(actual[k]);
    }
    // Families with segments across the fans must meet crossings.
    if (c.name.find("crossing") != std::string::npos || c.name == "mixed" ||
        c.name.find("overlapping") != std::string::npos) {
      EXPECT_GT(crossings, 10u) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, CrowdedCellsTest,
                         ::testing::Combine(::testing::ValuesIn(crowdedCases), ::testing::Bool()),
                         [](const auto &row) {
                           return std::get<0>(row.param).name +
                                  (std::get<1>(row.param) ? "_exact" : "_tolerant");
                         });

TEST_P(CrowdedCellsTest, PointsFindEverySegmentThroughThem) {
  // Every segment is found at its own ends, and at every node that lies exactly inside it.
  const CrowdedCase &c = std::get<0>(GetParam());
  const bool exact = std::get<1>(GetParam());
  const crossweave::CrossingTest &test =
      exact ? crossweave::exactCrossingTest() : crossweave::floatCrossingTest();
  Random random(91 + static_cast<unsigned>(std::hash<std::string>()(c.name) % 1000));
  Drawing d = c.make(random);
  // Nodes placed exactly on segments: on axis-parallel ones, and at exact binary fractions of
  // others whose ends make them representable.
  for (int i = 0; i < 40; ++i) {
    const double x = std::round(uniform(random, -50, 50)), y = std::round(uniform(random, -50, 50));
    if (i % 2 == 0)
      d.segment(x - 4, y, x + 4, y);
    else
      d.segment(x, y - 4, x, y + 4);
    d.segment(x + 1, y - 1, x + 1, y + 1); // crosses or touches the one before
    d.segment(x - 1, y + 1, x + 3, y - 3); // through (x + 1, y - 1), an end of the one before
  }
  const auto fast = crossweave::makeFastSearch(d.segments, test);
  std::vector<std::uint32_t> near;
  std::vector<Point> points;
  for (const Segment &s : d.segments)
    points.insert(points.end(), {s.source, s.target});
  std::size_t checked = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    // All ends of the added segments and a sample of the others'.
    if (k < 2 * (d.segments.size() - 120) && random() % 16 != 0)
      continue;
    near.clear();
    fast->segmentsNear(points[k], near);
    ASSERT_TRUE(std::is_sorted(near.begin(), near.end()));
    for (std::uint32_t s = 0; s < d.segments.size(); ++s) {
      const Segment &seg = d.segments[s];
      if (!(std::isfinite(seg.source.x) && std::isfinite(seg.target.x) &&
            std::isfinite(seg.source.y) && std::isfinite(seg.target.y)))
        continue;
      // On the segment, exactly: collinear with its ends and within its box.
      const Point &a = seg.source, &b = seg.target, &p = points[k];
      const long double cross =
          (long double)(b.x - a.x) * (p.y - a.y) - (long double)(b.y - a.y) * (p.x - a.x);
      const bool onIt = (p == a || p == b ||
                         (cross == 0 && p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) &&
                          p.y >= std::min(a.y, b.y) && p.y <= std::max(a.y, b.y) &&
                          std::abs(b.x - a.x) < 1e6 && std::abs(b.y - a.y) < 1e6));
      if (onIt && !(a == b)) {
        ASSERT_TRUE(std::binary_search(near.begin(), near.end(), s))
            << c.name << ": segment " << s << " at " << p.x << ", " << p.y;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 200u);
}

TEST(CrowdedCellsTest, RowsInAnyOrderAndAskedAgainAreTheSame) {
  Random random(21);
  Drawing d;
  star(d, random, 0, 0, 100, 1500);
  fan(d, 20, 0, 10, 80, 1500);
  randomSegments(d, random, -100, -100, 200, 20, 150);
  const auto plain = crossweave::makePlainScan(d.segments, crossweave::floatCrossingTest());
  const auto fast = crossweave::makeFastSearch(d.segments, crossweave::floatCrossingTest());
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < d.segments.size(); ++i)
    order.insert(order.end(), {i, i});
  std::shuffle(order.begin(), order.end(), random);
  for (const std::uint32_t outer : order) {
    std::vector<Crossing> expected{Crossing{9, 9, Point(1, 2)}}, actual = expected;
    plain->crossingsOf(outer, expected);
    fast->crossingsOf(outer, actual); // appends, keeping what was there
    ASSERT_EQ(actual.size(), expected.size()) << "row " << outer;
    for (std::size_t k = 0; k < expected.size(); ++k)
      ASSERT_TRUE(sameBits(actual[k], expected[k])) << "row " << outer;
  }
}

TEST(CrowdedCellsTest, ShuffledEdgeIdsKeepThePairsOrder) {
  // Edge ids that do not ascend with the index: a pair's outer segment is the one of smaller
  // id, and pairs of equal ids are never tested.
  Random random(23);
  Drawing d;
  fan(d, 0, 0, 10, 100, 2000);
  randomSegments(d, random, -100, -100, 200, 15, 150);
  for (Segment &s : d.segments)
    s.edgeId = std::uint32_t(random() % 1500);
  const auto plain = crossweave::makePlainScan(d.segments, crossweave::floatCrossingTest());
  const auto fast = crossweave::makeFastSearch(d.segments, crossweave::floatCrossingTest());
  const auto n = static_cast<std::uint32_t>(d.segments.size());
  const std::vector<Crossing> expected = crossweave::findAllCrossings(*plain, n);
  const std::vector<Crossing> actual = crossweave::findAllCrossings(*fast, n);
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_GT(expected.size(), 10u);
  for (std::size_t k = 0; k < expected.size(); ++k)
    ASSERT_TRUE(sameBits(actual[k], expected[k])) << k;
}

} // namespace
