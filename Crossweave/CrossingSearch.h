// The crossing search: which pairs of segments of a drawing cross, in the order of a row-by-row
// scan of all pairs.
#pragma once

#include <brimel/Vector.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace crossweave {

/// The crossing test that every search applies to its candidate pairs.
using SegmentTest = bool (*)(brm::Coord &C, const brm::Coord &P11, const brm::Coord &P12,
                             const brm::Coord &P21, const brm::Coord &P22);

/// One edge of the drawing as the search sees it, in the graph's edge iteration order.
struct Segment {
  brm::Coord source, target;           ///< positions of the edge's source and target
  std::uint32_t sourceNode, targetNode; ///< ids of the end nodes: edges that share one are never tested
  std::uint32_t edgeId;                 ///< the pair (i, j) is tested only when edgeId of i < edgeId of j
};

/// A crossing found between segment `outer` and segment `inner` (indices into the segments).
struct Crossing {
  std::uint32_t outer, inner;
  brm::Coord position; ///< x and y as the test computed them, z = 0
};

/// A search over a fixed set of segments, asked row by row: the crossings of row `outer` are
/// those of the pairs (outer, j) that the scan tests, for every j.
class CrossingSearch {
public:
  virtual ~CrossingSearch() = default;
  /// Appends to `crossings` the crossings of row `outer`, in ascending order of `inner`.
  /// Rows may be asked in any order, each any number of times.
  virtual void crossingsOf(std::uint32_t outer, std::vector<Crossing> &crossings) = 0;
};

/// Makes a search over `segments` (which must outlive it) applying `test`.
using CrossingSearchMaker = std::unique_ptr<CrossingSearch> (*)(
    const std::vector<Segment> &segments, SegmentTest test);

/// The reference search: every row tests every other segment.
std::unique_ptr<CrossingSearch> makePlainScan(const std::vector<Segment> &segments,
                                              SegmentTest test);

/// Every crossing of every row, rows in ascending order: the discovery order of a full scan.
std::vector<Crossing> findAllCrossings(CrossingSearch &search, std::uint32_t segmentCount);

} // namespace crossweave
