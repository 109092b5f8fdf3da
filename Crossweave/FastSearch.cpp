// SPDX-License-Identifier: MIT
// The output-sensitive crossing search: a uniform grid of segment reaches in front of the
// unchanged crossing test.

// A row asks only the segments that share a grid cell with its own segment's reach, then keeps
// of them the pairs that the plain scan tests (edge id order, no shared end) and applies the
// same test to them, with the same arguments in the same order, and hands the crossings out in
// ascending inner index. The filter never drops a pair the test would accept: an
// accepted crossing has its exact line crossing P* on the reach of both segments (the bound and
// its argument are in CrossingReach.cpp), every cell that a point of a reach belongs to lists
// that reach, and the cell of P* is one cell, so both segments are listed in it; the box check
// in front of the test compares boxes that contain the reaches, so P* lies in both. Segments
// whose pairs the test always rejects (a NaN coordinate, zero length) are left out, and
// segments without a useful bound (infinite coordinates, products of lengths beyond the bound's
// range) are tested against every segment, as the plain scan does. Pairs of two horizontal or
// two vertical segments are dropped too: the test rejects them by its own arithmetic (see
// bothLevel).
//
// Cells where many long reaches crowd (a star, a fan of rays, a dense cluster in a large box)
// are taken over when the search is built (CrowdedCells.cpp, with its own argument): their
// pairs are found once from the order of the reaches across them, tested there with the same
// test in the same argument order, and a row takes its crossings of those cells from what was
// found (marked met, so that a pair met in another cell too is tested once) and skips the
// cells in its walk. What is found there is only read afterwards.
//
// When edge ids ascend with the index (the host's iteration order), a pair's order is its
// index order, so a row skips the part of each ascending cell list up to its own index. Where
// rows are long (many segments to a cell), the candidates are marked in a bit set and read back
// whole, which yields them in ascending index with no sort; otherwise a row marks each segment
// it meets in a bit set, to test it once, clears the marks after, and sorts its crossings by
// inner index, long rows by a radix sort.
//
// The grid and the segments' boxes are fixed once built; what a row changes (bit sets, sort
// scratch) is a cursor's, so that threads with a cursor each find rows at once.
#include "FastSearch.h"

#include "CrossingReach.h"
#include "CrowdedCells.h"
#include "MarkSet.h"
#include "Parallel.h"
#include "SegmentGrid.h"

#include <algorithm>
#include <limits>

namespace crossweave {

namespace {

bool shareAnEnd(const Segment &s, const Segment &t) {
  return s.sourceNode == t.sourceNode || s.sourceNode == t.targetNode ||
         s.targetNode == t.sourceNode || s.targetNode == t.targetNode;
}

// The first entry above `index` of an ascending list: by binary search in a long list.
const std::uint32_t *firstPast(const std::uint32_t *it, const std::uint32_t *end,
                               std::uint32_t index) {
  if (end - it > 16)
    return std::upper_bound(it, end, index);
  while (it != end && *it <= index)
    ++it;
  return it;
}

bool overlap(const ReachBox &a, const ReachBox &b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

class GridSearch final : public CrossingSearch {
public:
  GridSearch(const std::vector<Segment> &segments, const CrossingTest &test, unsigned threads);

  void crossingsOf(std::uint32_t outer, std::vector<Crossing> &crossings) override;
  std::unique_ptr<SearchCursor> makeCursor() const override;
  void crossingsWith(SearchCursor &cursor, std::uint32_t outer,
                     std::vector<Crossing> &crossings) const override;
  void segmentsNear(const Point &point, std::vector<std::uint32_t> &candidates) override;
  void segmentsInBox(double x0, double y0, double x1, double y1,
                     std::vector<std::uint32_t> &candidates) override;

private:
  // What a row changes while it is found, apart for each thread that finds rows; the grid and
  // everything else the search holds are only read.
  struct Cursor final : SearchCursor {
    // The segments the row being found has met in one of its cells: an eighth of a byte a
    // segment for each thread, and a set that stays in the cache where stamps would not.
    MarkSet met;
    // Whether the row has met `inner` before; marks it met.
    bool metBefore(std::uint32_t inner) { return !met.mark(inner); }
    void forgetRow() { met.clear(); }
    std::vector<Crossing> scratch;
    // Candidates of the row being found, a bit per segment; used when ids ascend, every
    // segment is bounded, and rows are long.
    std::vector<std::uint64_t> pending;
  };
  // Tests the pair (outer, inner) as the plain scan does, and appends its crossing to `out`.
  void testPair(std::uint32_t outer, std::uint32_t inner, std::vector<Crossing> &out) const {
    const Segment &s = segments[outer], &t = segments[inner];
    if (shareAnEnd(s, t))
      return;
    Point crossingCoord(0, 0);
    if (test.test(crossingCoord, s.source, s.target, t.source, t.target))
      out.push_back(Crossing{outer, inner, crossingCoord});
  }
  // Whether both segments are horizontal or both vertical. The test rejects such a pair of
  // finite segments: both of one of its differences a1, a2 (or b1, b2) are exactly 0, so its
  // det = a1 b2 - a2 b1 is a difference of zeros, 0, and never beyond the tolerance (>= 0).
  // Lattice drawings have many such pairs, collinear and overlapping.
  bool bothLevel(std::uint32_t s, std::uint32_t t) const { return (level[s] & level[t]) != 0; }
  // Whether the scan tests the pair as (s, t): s's edge id is the smaller.
  bool testedBefore(std::uint32_t s, std::uint32_t t) const {
    return idsAscending ? s < t : edgeIds[s] < edgeIds[t];
  }
  // A bounded row when `pending` is in use.
  void findInOrder(Cursor &cursor, std::uint32_t outer, std::vector<Crossing> &crossings) const;
  // Sorts crossings[from, end) by inner index.
  void sortByInner(Cursor &cursor, std::vector<Crossing> &crossings, std::size_t from) const;

  const std::vector<Segment> &segments;
  const CrossingTest &test;
  DrawingScale scale;
  std::vector<ReachKind> kinds;
  std::vector<std::uint32_t> edgeIds;   // each segment's, unless they ascend with the index
  std::vector<ReachBox> boxes;          // of bounded segments
  std::vector<std::uint8_t> level;      // 1: horizontal, 2: vertical, else 0
  std::vector<std::uint32_t> unbounded; // ascending
  SegmentGrid grid;
  // Cells whose pairs were found when the search was built; rows take their crossings from it.
  CrowdedCells crowded;
  // Whether edge ids ascend strictly with the index: then a pair's order is its index order.
  bool idsAscending = true;
  // Whether rows mark their candidates in a bit set (a cursor's `pending`).
  bool bitSet = false;
  std::unique_ptr<SearchCursor> own; // crossingsOf's
};

GridSearch::GridSearch(const std::vector<Segment> &segments, const CrossingTest &test,
                       unsigned threads)
    : segments(segments), test(test), scale(measureScale(segments, threads)),
      grid(0, 0, 0, 0, 1, 1) {
  // Every segment's kind and box, their pages first touched on the threads.
  resizeOnThreads(kinds, segments.size(), threads, ReachKind::Never);
  resizeOnThreads(boxes, segments.size(), threads, ReachBox{0, 0, 0, 0});
  for (std::size_t i = 1; i < segments.size() && idsAscending; ++i)
    idsAscending = segments[i - 1].edgeId < segments[i].edgeId;
  // With ascending ids a pair's order is its index order, and the ids are not kept (4 bytes a
  // segment, at the run's peak); else each segment's id beside its box, where a row reads them.
  if (!idsAscending) {
    edgeIds.resize(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
      edgeIds[i] = segments[i].edgeId;
  }
  // Each segment's own entries, on every thread; the lists in index order afterwards.
  level.resize(segments.size());
  forEachElement(threads, segments.size(), [&](std::uint64_t i) {
    const Segment &e = segments[i];
    Reach reach;
    kinds[i] = classify(e, scale, test, reach);
    if (kinds[i] == ReachKind::Bounded)
      boxes[i] = boxOf(reach);
    level[i] = static_cast<std::uint8_t>((e.source.getY() == e.target.getY() ? 1 : 0) |
                                         (e.source.getX() == e.target.getX() ? 2 : 0));
  });
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (kinds[i] == ReachKind::Unbounded)
      unbounded.push_back(static_cast<std::uint32_t>(i));
  {
    SearchSegments in{segments, test, scale, kinds, boxes};
    in.threads = threads;
    SearchIndex index = buildSearchIndex(in);
    grid = std::move(index.grid);
    crowded = std::move(index.crowded);
  }
  // The bit set pays where rows meet many candidates, as with long segments listed many to a
  // cell (dense drawings list 30 to 50, sparse ones 2 to 4), and is read whole at most 32768
  // bits a row.
  constexpr std::size_t bitSetLimit = 32768;
  constexpr double crowdedCell = 8;
  if (idsAscending && unbounded.empty() && crowded.empty() && segments.size() <= bitSetLimit &&
      double(grid.listings()) >= crowdedCell * double(grid.cells()))
    bitSet = true;
}

std::unique_ptr<SearchCursor> GridSearch::makeCursor() const {
  auto cursor = std::make_unique<Cursor>();
  if (bitSet)
    cursor->pending.assign((segments.size() + 63) / 64, 0);
  else
    cursor->met = MarkSet(segments.size());
  return cursor;
}

void GridSearch::crossingsOf(std::uint32_t outer, std::vector<Crossing> &crossings) {
  if (own == nullptr)
    own = makeCursor();
  crossingsWith(*own, outer, crossings);
}

void GridSearch::crossingsWith(SearchCursor &rowState, std::uint32_t outer,
                               std::vector<Crossing> &crossings) const {
  Cursor &cursor = static_cast<Cursor &>(rowState);
  const ReachKind kind = kinds[outer];
  if (kind == ReachKind::Never)
    return;
  if (kind == ReachKind::Unbounded) {
    for (std::uint32_t inner = 0; inner < segments.size(); ++inner)
      if (testedBefore(outer, inner))
        testPair(outer, inner, crossings);
    return;
  }
  if (bitSet) {
    findInOrder(cursor, outer, crossings);
    return;
  }
  const std::size_t from = crossings.size();
  // The row's pairs that meet in crowded cells were tested when the search was built.
  for (const Crossing *c = crowded.begin(outer), *last = crowded.end(outer); c != last; ++c) {
    cursor.metBefore(c->inner);
    crossings.push_back(*c);
  }
  const ReachBox box = boxes[outer];
  Reach reach;
  classify(segments[outer], scale, test, reach);
  grid.forEachCell(reach, [&](std::uint32_t cell) {
    if (crowded.holds(cell))
      return;
    const std::uint32_t *it = grid.begin(cell), *end = grid.end(cell);
    // With ascending ids, the pairs this row tests are those past `outer` in each list.
    if (idsAscending) {
      for (it = firstPast(it, end, outer); it != end; ++it) {
        const std::uint32_t inner = *it;
        if (cursor.metBefore(inner))
          continue;
        if (overlap(box, boxes[inner]) && !bothLevel(outer, inner))
          testPair(outer, inner, crossings);
      }
      return;
    }
    for (; it != end; ++it) {
      const std::uint32_t inner = *it;
      if (!testedBefore(outer, inner) || cursor.metBefore(inner))
        continue;
      if (overlap(box, boxes[inner]) && !bothLevel(outer, inner))
        testPair(outer, inner, crossings);
    }
  });
  cursor.forgetRow();
  for (const std::uint32_t inner : unbounded)
    if (testedBefore(outer, inner))
      testPair(outer, inner, crossings);
  sortByInner(cursor, crossings, from);
}

void GridSearch::segmentsNear(const Point &point, std::vector<std::uint32_t> &candidates) {
  segmentsInBox(point.x, point.y, point.x, point.y, candidates);
}

void GridSearch::segmentsInBox(double x0, double y0, double x1, double y1,
                               std::vector<std::uint32_t> &candidates) {
  // The cells of the box's rows, walked along x: every reach through a point of the box is
  // listed in that point's cell. A segment listed in several of them is taken once.
  const std::size_t from = candidates.size();
  for (std::uint32_t row = grid.rowOf(y0), lastRow = grid.rowOf(y1); row <= lastRow; ++row)
    for (std::uint32_t column = grid.columnOf(x0), lastColumn = grid.columnOf(x1);
         column <= lastColumn; ++column) {
      const std::uint32_t cell = grid.cellAt(column, row);
      // A point in a crowded cell is looked up in the cell's own tree.
      if (x0 == x1 && y0 == y1 && crowded.holds(cell)) {
        const std::size_t first = candidates.size();
        crowded.segmentsNear(cell, Point(x0, y0), candidates);
        candidates.erase(std::remove_if(candidates.begin() + std::ptrdiff_t(first),
                                        candidates.end(),
                                        [&](std::uint32_t s) {
                                          const ReachBox &b = boxes[s];
                                          return !(double(b.x0) <= x1 && x0 <= double(b.x1) &&
                                                   double(b.y0) <= y1 && y0 <= double(b.y1));
                                        }),
                         candidates.end());
        continue;
      }
      for (const std::uint32_t *it = grid.begin(cell), *end = grid.end(cell); it != end; ++it) {
        const ReachBox &b = boxes[*it];
        if (double(b.x0) <= x1 && x0 <= double(b.x1) && double(b.y0) <= y1 && y0 <= double(b.y1))
          candidates.push_back(*it);
      }
    }
  candidates.insert(candidates.end(), unbounded.begin(), unbounded.end());
  std::sort(candidates.begin() + std::ptrdiff_t(from), candidates.end());
  candidates.erase(std::unique(candidates.begin() + std::ptrdiff_t(from), candidates.end()),
                   candidates.end());
}

void GridSearch::findInOrder(Cursor &cursor, std::uint32_t outer,
                             std::vector<Crossing> &crossings) const {
  std::vector<std::uint64_t> &pending = cursor.pending;
  // Marking the candidates in a bit set drops repeats, and reading it back yields them in
  // ascending index, so the crossings come out in order without a sort.
  Reach reach;
  classify(segments[outer], scale, test, reach);
  grid.forEachCell(reach, [&](std::uint32_t cell) {
    const std::uint32_t *end = grid.end(cell);
    for (const std::uint32_t *it = firstPast(grid.begin(cell), end, outer); it != end; ++it)
      pending[*it >> 6] |= std::uint64_t(1) << (*it & 63);
  });
  const ReachBox box = boxes[outer];
  for (std::size_t word = (std::size_t(outer) + 1) >> 6; word < pending.size(); ++word) {
    std::uint64_t bits = pending[word];
    if (bits == 0)
      continue;
    pending[word] = 0;
    for (; bits != 0; bits &= bits - 1) {
      const auto inner = static_cast<std::uint32_t>(word * 64 + unsigned(__builtin_ctzll(bits)));
      if (overlap(box, boxes[inner]) && !bothLevel(outer, inner))
        testPair(outer, inner, crossings);
    }
  }
}

void GridSearch::sortByInner(Cursor &cursor, std::vector<Crossing> &crossings,
                             std::size_t from) const {
  std::vector<Crossing> &scratch = cursor.scratch;
  // Inner indices in a row are distinct, so any sort gives the one order; long rows (dense
  // drawings have thousands) take a least-significant-digit radix sort on bytes.
  const std::size_t count = crossings.size() - from;
  if (count < 64) {
    std::sort(crossings.begin() + std::ptrdiff_t(from), crossings.end(),
              [](const Crossing &a, const Crossing &b) { return a.inner < b.inner; });
    return;
  }
  scratch.resize(count);
  Crossing *source = crossings.data() + from, *target = scratch.data();
  for (unsigned shift = 0; shift < 32 && (std::uint64_t(segments.size()) - 1) >> shift != 0;
       shift += 8) {
    std::uint32_t counts[257] = {};
    for (std::size_t k = 0; k < count; ++k)
      ++counts[((source[k].inner >> shift) & 0xff) + 1];
    for (unsigned d = 1; d < 257; ++d)
      counts[d] += counts[d - 1];
    for (std::size_t k = 0; k < count; ++k)
      target[counts[(source[k].inner >> shift) & 0xff]++] = source[k];
    std::swap(source, target);
  }
  if (source != crossings.data() + from)
    std::copy(source, source + count, crossings.data() + from);
}

} // namespace

std::unique_ptr<CrossingSearch> makeFastSearch(const std::vector<Segment> &segments,
                                               const CrossingTest &test) {
  return std::make_unique<GridSearch>(segments, test, 1);
}

std::unique_ptr<CrossingSearch> makeFastSearch(const std::vector<Segment> &segments,
                                               const CrossingTest &test, unsigned threads) {
  return std::make_unique<GridSearch>(segments, test, threads);
}

} // namespace crossweave
