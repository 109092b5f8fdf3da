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
  /// lists would not fit in 32-bit offsets. The segments go in rounds of `roundSize`: about a
  /// million a round keeps a few tens of megabytes of listings in flight, below what the search
  /// holds later.
  template <typename ReachOf>
  bool fillOnThreads(std::uint64_t count, unsigned threads, ReachOf &&reachOf,
                     std::uint64_t roundSize = std::uint64_t(1) << 20);
  /// Both passes, with the same grid: fillOnThreads on several threads, the ordered passes on
  /// one (which hold no listings in flight).
  template <typename ReachOf> bool fill(std::uint64_t count, unsigned threads, ReachOf &&reachOf) {
    if (threads > 1)
      return fillOnThreads(count, threads, reachOf);
    Reach reach;
    for (std::uint64_t i = 0; i < count; ++i)
      if (reachOf(i, reach))
        this->count(reach);
    if (!endCounting())
      return false;
    for (std::uint64_t i = 0; i < count; ++i)
      if (reachOf(i, reach))
        insert(reach, static_cast<std::uint32_t>(i));
    endInserting();
    return true;
  }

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
bool SegmentGrid::fillOnThreads(std::uint64_t count, unsigned threads, ReachOf &&reachOf,
                                std::uint64_t roundSize) {
  // Two scatters, with no list shared while it is written. Each segment's listings are counted
  // first, so that the segments can be cut into runs of about as many listings each (a few
  // long segments may hold most of them). Then each run lists its segments' cells and deals the
  // listings (cell and segment) out to blocks of consecutive cells, in segment order; last, each
  // block reads its listings from the runs in run order, which is segment order, and counts
  // them, or, once the offsets are known, fills its lists, each ascending as the ordered passes
  // make it. The blocks are many and handed out as threads come free, for the same reason. The
  // segments go in rounds of a bounded number, dealt once to count and once more to fill (a
  // single round is dealt once), so that the dealt listings are never more than a round's.
  struct Listing {
    std::uint32_t cell, segment;
  };
  // One round's listings, dealt: the runs' parts of one buffer, and where each block's part of
  // a run's starts (at[run * (blocks + 1) + block]). One buffer for all runs, and one more
  // while dealing, rather than two a run: arrays of a few hundred kilobytes freed on the threads
  // stay with the threads' heaps, resident, where arrays this large go back to the system.
  struct Dealt {
    std::uint64_t runs = 0;
    std::vector<std::uint64_t> at;
    std::unique_ptr<Listing[]> buffer;
    std::uint64_t listings = 0;
  };
  threads = std::max(1u, threads);
  const std::uint64_t cellCount = cells();
  const std::uint64_t blocks = std::min<std::uint64_t>(256 * std::uint64_t(threads), cellCount);
  const std::uint64_t width = (cellCount + blocks - 1) / blocks;
  auto deal = [&](std::uint64_t first, std::uint64_t last) {
    Dealt d;
    const std::uint64_t n = last - first;
    std::vector<std::uint64_t> before(n + 1, 0);
    forEachElement(threads, n, [&](std::uint64_t i) {
      Reach reach;
      std::uint64_t cells = 0;
      if (reachOf(first + i, reach))
        forEachCell(reach, [&](std::uint32_t) { ++cells; });
      before[i + 1] = cells;
    });
    for (std::uint64_t i = 0; i < n; ++i)
      before[i + 1] += before[i];
    const std::uint64_t total = before[n];
    d.listings = total;
    d.runs = std::min<std::uint64_t>(4 * std::uint64_t(threads), n + 1);
    // Run r: the segments from the first whose listings start at or after r / runs of them.
    std::vector<std::uint64_t> runStart(d.runs + 1, n);
    for (std::uint64_t r = 0; r < d.runs; ++r)
      runStart[r] =
          std::uint64_t(std::lower_bound(before.begin(), before.end() - 1,
                                         total / d.runs * r + std::min(r, total % d.runs)) -
                        before.begin());
    runStart[0] = 0;
    d.at.assign((blocks + 1) * d.runs, 0);
    d.buffer.reset(new Listing[total]);
    const std::unique_ptr<Listing[]> listed(new Listing[total]);
    forEachItem(threads, d.runs, [&](std::uint64_t run) {
      const std::uint64_t from = runStart[run], to = std::max(from, runStart[run + 1]);
      // Counted apart from the other runs' counts, which share cache lines with them.
      std::vector<std::uint64_t> at(blocks + 1, 0);
      at[0] = before[from];
      Listing *const start = listed.get() + before[from];
      Listing *next = start;
      Reach reach;
      for (std::uint64_t i = from; i < to; ++i)
        if (reachOf(first + i, reach))
          forEachCell(reach, [&](std::uint32_t cell) {
            ++at[cell / width + 1];
            *next++ = Listing{cell, static_cast<std::uint32_t>(first + i)};
          });
      for (std::uint64_t b = 0; b < blocks; ++b)
        at[b + 1] += at[b];
      std::copy(at.begin(), at.end(), d.at.begin() + std::ptrdiff_t(run * (blocks + 1)));
      for (const Listing *l = start; l != next; ++l)
        d.buffer[at[l->cell / width]++] = *l;
    });
    return d;
  };
  auto forEachListing = [&](const Dealt &d, std::uint64_t block, auto &&visit) {
    for (std::uint64_t run = 0; run < d.runs; ++run) {
      const std::uint64_t *at = d.at.data() + run * (blocks + 1);
      for (const Listing *l = d.buffer.get() + at[block], *last = d.buffer.get() + at[block + 1];
           l != last; ++l)
        visit(*l);
    }
  };
  roundSize = std::max<std::uint64_t>(1, roundSize);
  const std::uint64_t rounds = std::max<std::uint64_t>(1, (count + roundSize - 1) / roundSize);
  auto roundOf = [&](std::uint64_t r) {
    return deal(r * roundSize, std::min(count, (r + 1) * roundSize));
  };
  // A block counts into starts[cell + 1] for its own cells only.
  Dealt kept;
  std::uint64_t total = 0;
  for (std::uint64_t r = 0; r < rounds; ++r) {
    Dealt d = roundOf(r);
    forEachItem(threads, blocks, [&](std::uint64_t block) {
      forEachListing(d, block, [&](const Listing &l) { ++starts[l.cell + 1]; });
    });
    total += d.listings;
    if (rounds == 1)
      kept = std::move(d);
  }
  if (total <= UINT32_MAX) {
    // The lists' room, first touched on the threads rather than cleared by this one alone.
    items.reserve(total);
    touchOnThreads(items.data(), total * sizeof(std::uint32_t), threads);
  }
  if (!endCounting())
    return false;
  // Each start is its list's fill position until endInserting() shifts them back; a block
  // moves its own cells' starts only, and each round's lists go on where the last one's ended.
  auto fillFrom = [&](const Dealt &d) {
    forEachItem(threads, blocks, [&](std::uint64_t block) {
      forEachListing(d, block, [&](const Listing &l) { items[starts[l.cell]++] = l.segment; });
    });
  };
  if (rounds == 1)
    fillFrom(kept);
  else
    for (std::uint64_t r = 0; r < rounds; ++r)
      fillFrom(roundOf(r));
  endInserting();
  return true;
}

} // namespace crossweave
