// SPDX-License-Identifier: MIT
// Building the grid: its shape from a cost model, then the cell lists by a counting pass and a
// filling pass over the reaches.
#include "SegmentGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace crossweave {

namespace {

// Relative costs, measured: listing a segment in a cell, an empty cell, a pair met in a cell.
constexpr double listingCost = 2.0, cellCost = 0.25, pairCost = 1.0;
// Cells per segment at most: bounds the grid's memory to a few bytes per segment.
constexpr double cellsPerSegment = 4.0;

std::vector<double> bordersOf(double from, double to, std::uint32_t cells) {
  std::vector<double> borders(std::size_t(cells) + 1);
  const double step = (to - from) / cells;
  for (std::uint32_t c = 0; c <= cells; ++c)
    borders[c] = c == cells ? to : from + c * step;
  // The products are monotone in c already; the pass guards the last border.
  for (std::uint32_t c = 1; c <= cells; ++c)
    borders[c] = std::max(borders[c], borders[c - 1]);
  return borders;
}

// Cells per unit: 0 where the box has no width, or one so small (subnormal) that its inverse
// overflows; the look-up then starts from the first cell and walks the borders.
double scaleOf(double from, double to, std::uint32_t cells) {
  const double scale = to > from ? cells / (to - from) : 0.0;
  return std::isfinite(scale) ? scale : 0.0;
}

} // namespace

SegmentGrid::SegmentGrid(double x0, double y0, double x1, double y1, std::uint32_t columns,
                         std::uint32_t rows)
    : columns(columns), rows(rows), x0(x0), y0(y0), xScale(scaleOf(x0, x1, columns)),
      yScale(scaleOf(y0, y1, rows)), xBounds(bordersOf(x0, x1, columns)),
      yBounds(bordersOf(y0, y1, rows)), starts(std::size_t(columns) * rows + 1, 0) {}

std::pair<std::uint32_t, std::uint32_t> SegmentGrid::chooseShape(double width, double height,
                                                                 double extentSum,
                                                                 std::uint64_t count,
                                                                 double listingCap) {
  const double side = std::max(width, height);
  // A box too large for its width to be a double, or too small for its cells' to be normal
  // doubles, is one cell: the search then tests what the box holds pair by pair.
  if (!(side > 0) || !std::isfinite(side) || count == 0)
    return {1, 1};
  const double n = double(count);
  const double maxCells = std::min(cellsPerSegment * n + 64, double(1u << 28));
  std::pair<std::uint32_t, std::uint32_t> best{1, 1};
  double bestCost = std::numeric_limits<double>::infinity();
  for (double h = side; h >= std::numeric_limits<double>::min(); h /= 1.25) {
    const double columns = std::max(1.0, std::ceil(width / h)),
                 rows = std::max(1.0, std::ceil(height / h));
    const double cells = columns * rows;
    if (cells > maxCells)
      break;
    const double listings = n + extentSum / h;
    // Finer shapes list more; the first one, the whole box, is always a candidate.
    if (listings > listingCap && h < side)
      break;
    const double cost =
        listingCost * listings + cellCost * cells + pairCost * listings * listings / cells;
    if (cost < bestCost) {
      bestCost = cost;
      best = {static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows)};
    }
  }
  return best;
}

void SegmentGrid::count(const Reach &r) {
  forEachCell(r, [&](std::uint32_t cell) { ++starts[cell + 1]; });
}

bool SegmentGrid::endCounting() {
  std::uint64_t total = 0;
  for (std::size_t c = 1; c < starts.size(); ++c) {
    total += starts[c];
    if (total > UINT32_MAX)
      return false;
    starts[c] = static_cast<std::uint32_t>(total);
  }
  items.resize(total);
  return true;
}

void SegmentGrid::insert(const Reach &r, std::uint32_t segment) {
  // Each start serves as its list's fill position until endInserting() shifts them back.
  forEachCell(r, [&](std::uint32_t cell) { items[starts[cell]++] = segment; });
}

void SegmentGrid::endInserting() {
  // Every start has moved to the end of its list, which is the start of the next one.
  for (std::size_t c = starts.size() - 1; c > 0; --c)
    starts[c] = starts[c - 1];
  starts[0] = 0;
}

} // namespace crossweave
