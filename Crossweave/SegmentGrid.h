// SPDX-License-Identifier: MIT
// A uniform grid of cells over a drawing, each cell listing the segments whose reach may pass
// through it.
#pragma once

#include "CrossingReach.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace crossweave {

/// Cells in columns and rows; each point of the plane belongs to exactly one cell (the outer
/// cells extend to infinity), and a reach is listed in every cell that one of its points
/// belongs to, under the cell of any point computed in double.
class SegmentGrid {
public:
  /// A grid of `columns` x `rows` cells over [x0, x1] x [y0, y1] (x0 <= x1, y0 <= y1).
  SegmentGrid(double x0, double y0, double x1, double y1, std::uint32_t columns,
              std::uint32_t rows);

  /// The number of columns and rows for reaches of total extent `extentSum` (the sum of their
  /// boxes' widths and heights) over that box, `count` of them: the cheapest by a cost model
  /// of listing and of pairs met in cells.
  /// No shape lists more than `listingCap` reaches by that model (while any does not).
  static std::pair<std::uint32_t, std::uint32_t>
  chooseShape(double width, double height, double extentSum, std::uint64_t count,
              double listingCap = std::numeric_limits<double>::infinity());

  /// Calls visit(cell) once for every cell that a point of `r` belongs to.
  template <typename Visit> void forEachCell(const Reach &r, Visit &&visit) const;

  /// First pass of filling: counts the cells of `r`.
  void count(const Reach &r);
  /// Ends the counting; false when the lists would not fit in 32-bit offsets.
  bool endCounting();
  /// Second pass: lists `segment` in the cells of its reach `r`; segments must come in the
  /// same order as in the counting pass, which makes every list ascending.
  void insert(const Reach &r, std::uint32_t segment);
  /// Ends the filling.
  void endInserting();

  /// The two passes for many threads at once, segments in any order: count() and insert() as
  /// atomic steps on the shared lists. After endInserting(), sortLists() puts every list in
  /// ascending order, so that the grid is the one the ordered passes fill.
  void countShared(const Reach &r);
  void insertShared(const Reach &r, std::uint32_t segment);
  void sortLists(unsigned threads);

  /// The segments listed in `cell`, ascending.
  const std::uint32_t *begin(std::uint32_t cell) const { return items.data() + starts[cell]; }
  const std::uint32_t *end(std::uint32_t cell) const { return items.data() + starts[cell + 1]; }
  /// Total number of listings.
  std::size_t listings() const { return items.size(); }
  /// The column and the row that x and y belong to, and the cell of a column and a row.
  std::uint32_t columnOf(double x) const { return cellOf(x, x0, xScale, xBounds); }
  std::uint32_t rowOf(double y) const { return cellOf(y, y0, yScale, yBounds); }
  std::uint32_t cellAt(std::uint32_t column, std::uint32_t row) const {
    return row * columns + column;
  }
  /// Number of cells.
  std::size_t cells() const { return std::size_t(columns) * rows; }
  /// Number of columns and of rows.
  std::uint32_t columnCount() const { return columns; }
  std::uint32_t rowCount() const { return rows; }
  /// The border of column `c` on its low side (c <= columns); column 0 and the last column
  /// extend beyond their outer borders to infinity.
  double columnBorder(std::uint32_t c) const { return xBounds[c]; }
  /// The border of row `r` on its low side (r <= rows), as columnBorder.
  double rowBorder(std::uint32_t r) const { return yBounds[r]; }

private:
  static std::uint32_t cellOf(double v, double origin, double scale,
                              const std::vector<double> &bounds);

  std::uint32_t columns, rows;
  double x0, y0, xScale, yScale;
  std::vector<double> xBounds, yBounds; // cell borders, ascending, columns + 1 and rows + 1
  std::vector<std::uint32_t> starts, items;
};

inline std::uint32_t SegmentGrid::cellOf(double v, double origin, double scale,
                                         const std::vector<double> &bounds) {
  // A guess from the uniform spacing, then corrected against the borders themselves, so that
  // the cell is exactly the one whose borders enclose v: monotone in v, and never off by one.
  const std::uint32_t last = static_cast<std::uint32_t>(bounds.size() - 2);
  double guess = (v - origin) * scale;
  if (!(guess > 0)) // below the first cell, or NaN from an infinite v
    guess = 0;
  guess = std::min(guess, double(last));
  std::uint32_t c = static_cast<std::uint32_t>(guess);
  while (c < last && v >= bounds[c + 1])
    ++c;
  while (c > 0 && v < bounds[c])
    --c;
  return c;
}

template <typename Visit> void SegmentGrid::forEachCell(const Reach &r, Visit &&visit) const {
  // Walk the cells of the walking axis; on each, the reach spans the other coordinate between
  // its values at the two ends of the piece inside that cell, give or take the slack.
  const std::vector<double> &walkBounds = r.alongY ? yBounds : xBounds;
  const double walkOrigin = r.alongY ? y0 : x0, walkScale = r.alongY ? yScale : xScale;
  const std::vector<double> &otherBounds = r.alongY ? xBounds : yBounds;
  const double otherOrigin = r.alongY ? x0 : y0, otherScale = r.alongY ? xScale : yScale;
  const std::uint32_t first = cellOf(r.lo, walkOrigin, walkScale, walkBounds);
  const std::uint32_t last = cellOf(r.hi, walkOrigin, walkScale, walkBounds);
  for (std::uint32_t w = first; w <= last; ++w) {
    const double from = w == first ? r.lo : walkBounds[w];
    const double to = w == last ? r.hi : walkBounds[w + 1];
    const double a = reachAt(r, from), b = reachAt(r, to);
    const std::uint32_t lowest =
        cellOf(std::min(a, b) - r.slack, otherOrigin, otherScale, otherBounds);
    const std::uint32_t highest =
        cellOf(std::max(a, b) + r.slack, otherOrigin, otherScale, otherBounds);
    for (std::uint32_t o = lowest; o <= highest; ++o)
      visit(r.alongY ? w * columns + o : o * columns + w);
  }
}

} // namespace crossweave
