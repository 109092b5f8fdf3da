// SPDX-License-Identifier: MIT
// A uniform grid of cells over a drawing, each cell listing the segments whose reach may pass
// through it.
#pragma once

#include "CrossingReach.h"
#include "Parallel.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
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

  /// Both passes on `threads` threads, with the grid the ordered passes fill: segment i, for i
  /// below `count`, is listed in the cells of r where reachOf(i, r) is true. False when the
  /// lists would not fit in 32-bit offsets.
  template <typename ReachOf>
  bool fillOnThreads(std::uint64_t count, unsigned threads, ReachOf &&reachOf);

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

template <typename ReachOf>
bool SegmentGrid::fillOnThreads(std::uint64_t count, unsigned threads, ReachOf &&reachOf) {
  // Two scatters, with no list shared while it is written. Each segment's listings are counted
  // first, so that the segments can be cut into runs of about as many listings each (a few
  // long segments may hold most of them). Then each run lists its segments' cells and deals the
  // listings (cell and segment) out to blocks of consecutive cells, in segment order; last, each
  // block reads its listings from the runs in run order, which is segment order, counts them
  // and, once the offsets are known, fills its lists, each ascending as the ordered passes make
  // it. The blocks are many and handed out as threads come free, for the same reason.
  struct Listing {
    std::uint32_t cell, segment;
  };
  threads = std::max(1u, threads);
  std::vector<std::uint64_t> before(count + 1, 0);
  forEachItem(threads, count, [&](std::uint64_t i) {
    Reach reach;
    std::uint64_t cells = 0;
    if (reachOf(i, reach))
      forEachCell(reach, [&](std::uint32_t) { ++cells; });
    before[i + 1] = cells;
  });
  for (std::uint64_t i = 0; i < count; ++i)
    before[i + 1] += before[i];
  const std::uint64_t total = before[count];
  const std::uint64_t cellCount = cells();
  const std::uint64_t runs = std::min<std::uint64_t>(4 * std::uint64_t(threads), count + 1);
  const std::uint64_t blocks = std::min<std::uint64_t>(256 * std::uint64_t(threads), cellCount);
  const std::uint64_t width = (cellCount + blocks - 1) / blocks;
  // Run r: the segments from the first whose listings start at or after r / runs of them all.
  std::vector<std::uint64_t> runStart(runs + 1, count);
  for (std::uint64_t r = 0; r < runs; ++r)
    runStart[r] = std::uint64_t(std::lower_bound(before.begin(), before.end() - 1,
                                                 total / runs * r + std::min(r, total % runs)) -
                                before.begin());
  runStart[0] = 0;
  // dealt[run * (blocks + 1) + block]: where the run's listings of the block start in its buffer.
  std::vector<std::uint64_t> dealt((blocks + 1) * runs, 0);
  std::vector<std::unique_ptr<Listing[]>> buffers(runs);
  forEachItem(threads, runs, [&](std::uint64_t run) {
    const std::uint64_t from = runStart[run], to = std::max(from, runStart[run + 1]);
    const std::uint64_t size = before[to] - before[from];
    std::unique_ptr<Listing[]> listed(new Listing[size]);
    // Counted apart from the other runs' counts, which share cache lines with them.
    std::vector<std::uint64_t> at(blocks + 1, 0);
    Listing *next = listed.get();
    Reach reach;
    for (std::uint64_t i = from; i < to; ++i)
      if (reachOf(i, reach))
        forEachCell(reach, [&](std::uint32_t cell) {
          ++at[cell / width + 1];
          *next++ = Listing{cell, static_cast<std::uint32_t>(i)};
        });
    for (std::uint64_t b = 0; b < blocks; ++b)
      at[b + 1] += at[b];
    std::copy(at.begin(), at.end(), dealt.begin() + std::ptrdiff_t(run * (blocks + 1)));
    buffers[run].reset(new Listing[size]);
    for (const Listing *l = listed.get(); l != next; ++l)
      buffers[run][at[l->cell / width]++] = *l;
  });
  auto forEachListing = [&](std::uint64_t block, auto &&visit) {
    for (std::uint64_t run = 0; run < runs; ++run) {
      const std::uint64_t *at = dealt.data() + run * (blocks + 1);
      for (const Listing *l = buffers[run].get() + at[block],
                         *last = buffers[run].get() + at[block + 1];
           l != last; ++l)
        visit(*l);
    }
  };
  // A block counts into starts[cell + 1] for its own cells only.
  forEachItem(threads, blocks, [&](std::uint64_t block) {
    forEachListing(block, [&](const Listing &l) { ++starts[l.cell + 1]; });
  });
  if (total <= UINT32_MAX) {
    // The lists' room, first touched on the threads rather than cleared by this one alone.
    items.reserve(total);
    touchOnThreads(items.data(), total * sizeof(std::uint32_t), threads);
  }
  if (!endCounting())
    return false;
  forEachItem(threads, blocks, [&](std::uint64_t block) {
    const std::uint64_t first = block * width;
    if (first >= cellCount)
      return;
    std::vector<std::uint32_t> fill(starts.begin() + std::ptrdiff_t(first),
                                    starts.begin() +
                                        std::ptrdiff_t(std::min(cellCount, first + width)));
    forEachListing(block, [&](const Listing &l) { items[fill[l.cell - first]++] = l.segment; });
  });
  return true;
}

} // namespace crossweave
