// SPDX-License-Identifier: MIT
// The crossing search: which pairs of segments of a drawing cross, in the order of a row-by-row
// scan of all pairs.
#pragma once

#include "Point.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace crossweave {

/// A segment crossing test: whether P11-P12 and P21-P22 cross, and on true where, in `C`.
using SegmentTest = bool (*)(Point &C, const Point &P11, const Point &P12, const Point &P21,
                             const Point &P22);

/// A crossing test bundled with what a search filter may rely on of it: how far from the two
/// segments an accepted crossing can be. A search is only ever handed a test together with its
/// bound, so that it cannot filter with a bound the test was not proven for.
struct CrossingTest {
  SegmentTest test;
  /// E / (r max(1, L)): an accepted pair's lines cross within E of both segments, for r the
  /// largest coordinate magnitude and L the product of the two lengths. 0 for an exact test.
  double errorPerUnit;
  /// Whether the test can accept a pair with an infinite coordinate; if so such segments are
  /// tested against every other, since no reach bounds them.
  bool infiniteMayCross;
  /// Products of lengths L up to which the bound is proven (unused when errorPerUnit is 0).
  double largestProduct;
};

/// The floating-point test with its tolerance (getIntersection), and the bound proven for it.
const CrossingTest &floatCrossingTest();
/// The exact test: proper crossings only, decided exactly; accepted crossings lie on both
/// segments, and segments with an infinite coordinate meet nothing. Crossing points are the
/// exact points rounded to the nearest float (Single) or double (Double).
const CrossingTest &exactCrossingTest(Precision precision = Precision::Single);

/// One edge of the drawing as the search sees it, in the graph's edge iteration order.
struct Segment {
  Point source, target; ///< positions of the edge's source and target
  std::uint32_t sourceNode,
      targetNode;       ///< ids of the end nodes: edges that share one are never tested
  std::uint32_t edgeId; ///< the pair (i, j) is tested only when edgeId of i < edgeId of j
};

/// A crossing found between segment `outer` and segment `inner` (indices into the segments).
struct Crossing {
  std::uint32_t outer, inner;
  Point position; ///< x and y as the test computed them
};

/// The state a search keeps while it finds one row: one per thread that asks rows at once.
class SearchCursor {
public:
  virtual ~SearchCursor() = default;
};

/// A search over a fixed set of segments, asked row by row: the crossings of row `outer` are
/// those of the pairs (outer, j) that the scan tests, for every j.
class CrossingSearch {
public:
  virtual ~CrossingSearch() = default;
  /// Appends to `crossings` the crossings of row `outer`, in ascending order of `inner`.
  /// Rows may be asked in any order, each any number of times.
  virtual void crossingsOf(std::uint32_t outer, std::vector<Crossing> &crossings) = 0;
  /// A cursor of its own for a thread that asks rows, or null for a search whose rows are
  /// asked on one thread only. A search that makes cursors also answers segmentsNear and
  /// segmentsInBox on many threads at once.
  virtual std::unique_ptr<SearchCursor> makeCursor() const { return nullptr; }
  /// crossingsOf through a cursor made by makeCursor: rows asked through distinct cursors may
  /// be asked on distinct threads at once, with the results of crossingsOf.
  virtual void crossingsWith(SearchCursor &cursor, std::uint32_t outer,
                             std::vector<Crossing> &crossings) const {
    (void)outer, (void)crossings, (void)cursor;
  }
  /// Appends to `candidates` the indices of the segments that may pass through `point`, in
  /// ascending order: a superset of those whose segment contains it.
  virtual void segmentsNear(const Point &point, std::vector<std::uint32_t> &candidates) = 0;
  /// Appends to `candidates` the indices of the segments that may meet the closed box
  /// [x0, x1] x [y0, y1], in ascending order: a superset of those that do.
  virtual void segmentsInBox(double x0, double y0, double x1, double y1,
                             std::vector<std::uint32_t> &candidates) = 0;
};

/// Makes a search over `segments` (which must outlive it) applying `test`.
using CrossingSearchMaker = std::unique_ptr<CrossingSearch> (*)(
    const std::vector<Segment> &segments, const CrossingTest &test);

/// The reference search: every row tests every other segment.
std::unique_ptr<CrossingSearch> makePlainScan(const std::vector<Segment> &segments,
                                              const CrossingTest &test);

/// Every crossing of every row, rows in ascending order: the discovery order of a full scan.
std::vector<Crossing> findAllCrossings(CrossingSearch &search, std::uint32_t segmentCount);

} // namespace crossweave
