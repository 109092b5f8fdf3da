// The output-sensitive crossing search: a uniform grid of segment reaches in front of the
// unchanged crossing test.

// A row asks only the segments that share a grid cell with its own segment's reach, then keeps
// of them the pairs that the plain scan tests (edge id order, no shared end) and applies the
// same test to them, with the same arguments in the same order; the few crossings of a row are
// then sorted by their inner index. The filter never drops a pair the test would accept: an
// accepted crossing has its exact line crossing P* on the reach of both segments (the bound and
// its argument are in CrossingReach.cpp), every cell that a point of a reach belongs to lists
// that reach, and the cell of P* is one cell, so both segments are listed in it; the box check
// in front of the test compares boxes that contain the reaches, so P* lies in both. Segments
// whose pairs the test always rejects (a NaN coordinate, zero length) are left out, and
// segments without a useful bound (infinite coordinates, products of lengths beyond the bound's
// range) are tested against every segment, as the plain scan does.
#include "FastSearch.h"

#include "CrossingReach.h"
#include "SegmentGrid.h"

#include <algorithm>
#include <limits>

namespace crossweave {

namespace {

bool shareAnEnd(const Segment &s, const Segment &t) {
  return s.sourceNode == t.sourceNode || s.sourceNode == t.targetNode ||
         s.targetNode == t.sourceNode || s.targetNode == t.targetNode;
}

bool overlap(const ReachBox &a, const ReachBox &b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

class GridSearch final : public CrossingSearch {
public:
  GridSearch(const std::vector<Segment> &segments, SegmentTest test);

  void crossingsOf(std::uint32_t outer, std::vector<Crossing> &crossings) override;

private:
  // Tests the pair (outer, inner) as the plain scan does, and keeps its crossing.
  void testPair(std::uint32_t outer, std::uint32_t inner) {
    const Segment &s = segments[outer], &t = segments[inner];
    if (shareAnEnd(s, t))
      return;
    brm::Coord crossingCoord(0, 0, 0);
    if (test(crossingCoord, s.source, s.target, t.source, t.target))
      found.push_back(Crossing{outer, inner, crossingCoord});
  }

  const std::vector<Segment> &segments;
  SegmentTest test;
  DrawingScale scale;
  std::vector<ReachKind> kinds;
  std::vector<std::uint32_t> edgeIds;
  std::vector<ReachBox> boxes;          // of bounded segments
  std::vector<std::uint32_t> unbounded; // ascending
  SegmentGrid grid;
  std::vector<std::uint32_t> seenInRow; // the row stamp when last met, per segment
  std::uint32_t rowStamp = 0;
  std::vector<Crossing> found;
};

SegmentGrid makeGrid(const std::vector<Segment> &segments, const DrawingScale &scale,
                     const std::vector<ReachKind> &kinds, const std::vector<ReachBox> &boxes) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = std::numeric_limits<double>::infinity(),
         x1 = -std::numeric_limits<double>::infinity(),
         y1 = -std::numeric_limits<double>::infinity(), extentSum = 0;
  std::uint64_t bounded = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (kinds[i] != ReachKind::Bounded)
      continue;
    // The grid covers the segments; reaches beyond them fall in the outer cells.
    const Segment &s = segments[i];
    x0 = std::min({x0, double(s.source.getX()), double(s.target.getX())});
    x1 = std::max({x1, double(s.source.getX()), double(s.target.getX())});
    y0 = std::min({y0, double(s.source.getY()), double(s.target.getY())});
    y1 = std::max({y1, double(s.source.getY()), double(s.target.getY())});
    extentSum += (double(boxes[i].x1) - boxes[i].x0) + (double(boxes[i].y1) - boxes[i].y0);
    ++bounded;
  }
  if (bounded == 0)
    return SegmentGrid(0, 0, 0, 0, 1, 1);
  std::pair<std::uint32_t, std::uint32_t> shape =
      SegmentGrid::chooseShape(x1 - x0, y1 - y0, extentSum, bounded);
  for (;;) {
    SegmentGrid grid(x0, y0, x1, y1, shape.first, shape.second);
    Reach reach;
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (kinds[i] == ReachKind::Bounded && classify(segments[i], scale, reach) == kinds[i])
        grid.count(reach);
    if (grid.endCounting()) {
      for (std::size_t i = 0; i < segments.size(); ++i)
        if (kinds[i] == ReachKind::Bounded && classify(segments[i], scale, reach) == kinds[i])
          grid.insert(reach, static_cast<std::uint32_t>(i));
      grid.endInserting();
      return grid;
    }
    // Too many listings for 32-bit offsets: coarser cells list each reach in fewer of them.
    shape = {std::max(1u, shape.first / 2), std::max(1u, shape.second / 2)};
  }
}

GridSearch::GridSearch(const std::vector<Segment> &segments, SegmentTest test)
    : segments(segments), test(test), scale(measureScale(segments)),
      kinds(segments.size(), ReachKind::Never), edgeIds(segments.size()),
      boxes(segments.size(), ReachBox{0, 0, 0, 0}), grid(0, 0, 0, 0, 1, 1),
      seenInRow(segments.size(), 0) {
  Reach reach;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    edgeIds[i] = segments[i].edgeId;
    kinds[i] = classify(segments[i], scale, reach);
    if (kinds[i] == ReachKind::Bounded)
      boxes[i] = boxOf(reach);
    else if (kinds[i] == ReachKind::Unbounded)
      unbounded.push_back(static_cast<std::uint32_t>(i));
  }
  grid = makeGrid(segments, scale, kinds, boxes);
}

void GridSearch::crossingsOf(std::uint32_t outer, std::vector<Crossing> &crossings) {
  const ReachKind kind = kinds[outer];
  if (kind == ReachKind::Never)
    return;
  const std::uint32_t outerId = edgeIds[outer];
  found.clear();
  if (kind == ReachKind::Unbounded) {
    for (std::uint32_t inner = 0; inner < segments.size(); ++inner)
      if (outerId < edgeIds[inner])
        testPair(outer, inner);
    crossings.insert(crossings.end(), found.begin(), found.end());
    return;
  }

  if (++rowStamp == 0) { // wrapped: forget every stamp
    std::fill(seenInRow.begin(), seenInRow.end(), 0);
    rowStamp = 1;
  }
  const ReachBox box = boxes[outer];
  Reach reach;
  classify(segments[outer], scale, reach);
  grid.forEachCell(reach, [&](std::uint32_t cell) {
    for (const std::uint32_t *it = grid.begin(cell), *end = grid.end(cell); it != end; ++it) {
      const std::uint32_t inner = *it;
      if (!(outerId < edgeIds[inner]) || seenInRow[inner] == rowStamp)
        continue;
      seenInRow[inner] = rowStamp;
      if (overlap(box, boxes[inner]))
        testPair(outer, inner);
    }
  });
  for (const std::uint32_t inner : unbounded)
    if (outerId < edgeIds[inner])
      testPair(outer, inner);
  std::sort(found.begin(), found.end(),
            [](const Crossing &a, const Crossing &b) { return a.inner < b.inner; });
  crossings.insert(crossings.end(), found.begin(), found.end());
}

} // namespace

std::unique_ptr<CrossingSearch> makeFastSearch(const std::vector<Segment> &segments,
                                               SegmentTest test) {
  return std::make_unique<GridSearch>(segments, test);
}

} // namespace crossweave
