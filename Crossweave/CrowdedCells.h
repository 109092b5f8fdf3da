// SPDX-License-Identifier: MIT
// Crowded cells of a search's grid: their pairs found once, from the order of the reaches across
// each cell, rather than pair by pair in every row that passes through them.
#pragma once

#include "CrossingReach.h"
#include "SegmentGrid.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace crossweave {

/// What a search knows of its segments, as the grid and the crowded cells read it.
struct SearchSegments {
  const std::vector<Segment> &segments;
  const CrossingTest &test;
  const DrawingScale &scale;
  const std::vector<ReachKind> &kinds;
  const std::vector<ReachBox> &boxes; ///< of the bounded segments
  unsigned threads = 1;               ///< the grid is filled on this many
};

/// The crossings of every pair of segments whose reaches meet in a crowded cell of a grid,
/// found while it is built and only read afterwards.
class CrowdedCells {
public:
  /// No cell is crowded.
  CrowdedCells() = default;
  /// Takes over each cell of `grid` that lists at least `threshold` reaches, unless finding its
  /// pairs from their order would cost more than `cellShare` of testing them pair by pair;
  /// gives up on the cells left once the work of all cells reaches `totalWork`.
  CrowdedCells(const SegmentGrid &grid, const SearchSegments &in, std::uint32_t threshold,
               double cellShare = 0.25, double totalWork = std::numeric_limits<double>::infinity());

  /// Whether no cell was taken over.
  bool empty() const { return cellCount == 0; }
  /// Whether `cell` was taken over: its pairs are among the crossings held here.
  bool holds(std::uint32_t cell) const { return !taken.empty() && taken[cell] != 0; }
  /// The crossings held for row `outer` (outer segment `outer`), in ascending inner index.
  const Crossing *begin(std::uint32_t outer) const;
  const Crossing *end(std::uint32_t outer) const;
  /// Number of cells taken over, and how many reaches they list in all.
  std::size_t cells() const { return cellCount; }
  std::size_t listings() const { return listingCount; }
  /// Number of crossings held.
  std::size_t crossingCount() const { return crossings.size(); }
  /// Appends to `candidates` the segments listed in crowded `cell` that may pass through
  /// `point` (a point of that cell): a superset of those whose reach contains it, in no order.
  void segmentsNear(std::uint32_t cell, const Point &point,
                    std::vector<std::uint32_t> &candidates) const;

  /// A node of a crowded cell's tree for points: a list, an order of lines that do not meet
  /// across its strip, or four boxes.
  struct PointNode {
    double x0, y0, x1, y1;      ///< its closed box
    double w0, w1;              ///< an order's strip along its axis
    std::uint32_t first, count; ///< its lines, list entries or children
    std::uint8_t kind, axis;    ///< 0 list, 1 order, 2 boxes; the order's axis (1 for y)
  };
  /// A line of an order: the other coordinate at w is base + (w - origin) * slope, or across
  /// (a reach that walks the other axis) origin + (w - base) / slope.
  struct PointLine {
    double origin, base, slope;
    std::uint32_t segment;
    bool across;
  };

private:
  std::vector<std::uint8_t> taken;   // per cell of the grid, or empty
  std::vector<std::uint32_t> rootOf; // per cell: the root of its tree for points
  std::vector<PointNode> pointNodes;
  std::vector<PointLine> pointLines;
  std::vector<std::uint32_t> pointItems; // lists' segments and boxes' children
  std::vector<Crossing> crossings;       // ascending by outer, then inner
  std::size_t cellCount = 0, listingCount = 0;
};

/// A search's grid and its crowded cells.
struct SearchIndex {
  SegmentGrid grid;
  CrowdedCells crowded;
};

/// The grid over the bounded reaches of `in`, its shape from the grid's cost model, coarser
/// where many long reaches would be listed in many cells and crowded cells take the listings
/// over; and its crowded cells.
SearchIndex buildSearchIndex(const SearchSegments &in);

} // namespace crossweave
