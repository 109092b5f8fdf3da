// SPDX-License-Identifier: MIT
// The exact mode of a run: the plane graph of a drawing's arrangement, one node per meeting
// point, decided by exact arithmetic.
#pragma once

#include "CrossingMap.h"
#include "CrossingSearch.h"
#include "DoubleLayout.h"
#include "Parallel.h"
#include "Point.h"
#include "WorkProgress.h"

#include <brimel/Edge.h>
#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include <vector>

namespace crossweave {

/// Where a run reads node positions: the host's double layout when it gives one, else its
/// float layout (widened exactly).
struct PositionSource {
  const brm::LayoutProperty *layout = nullptr;
  const DoubleLayout *doubles = nullptr;

  Point at(brm::node n) const {
    if (doubles != nullptr)
      return Point(doubles->xy[2 * std::size_t(n.id)], doubles->xy[2 * std::size_t(n.id) + 1]);
    return Point(layout->getNodeValue(n));
  }
};

/// A node found strictly inside a segment: one per distinct position, the node of smallest id.
struct Incidence {
  brm::node theNode;
  Point position;
  std::uint32_t segment;
};

/// Every node of `graph` with a finite position that lies strictly inside one of `segments`,
/// by way of `search` (made over them) to find the candidates; on `threads` threads where the
/// search takes them.
std::vector<Incidence> findIncidences(const brm::Graph &graph, const PositionSource &positions,
                                      const std::vector<Segment> &segments, CrossingSearch &search,
                                      unsigned threads = 1);

/// The crossings of rows [0, count) of `search`, rows in ascending order: on `threads` threads
/// where the search takes them, with the same result on any number. Each row is a unit of
/// `progress`, counted after the row (or, `checkFirst`, before it) with the reports of one
/// countAndCheck a row. An end of the run cuts the search short and keeps the rows finished:
/// on one thread those up to the report that ended it, on several a longer prefix of rows.
std::vector<Crossing> searchRows(CrossingSearch &search, std::uint32_t count, unsigned threads,
                                 WorkProgress &progress, bool checkFirst = false);

/// The proper crossings found by the exact test, in discovery order, with their positions
/// rounded as the test rounds them.
struct ExactCrossings {
  LeftAsIsVector<CrossingPair> pairs;
  LeftAsIsVector<Point> positions;
};

/// The crossings of rows [0, count) of `search` as searchRows finds them (rows after the
/// test), kept as pairs and positions.
ExactCrossings findCrossings(CrossingSearch &search, std::uint32_t count, unsigned threads,
                             WorkProgress &progress);

/// A vertex of a chain: an existing node (its id, below 2^32) or the new point k (2^32 + k).
using VertexRef = std::uint64_t;
constexpr VertexRef newPointBase = VertexRef(1) << 32;

/// A planar arrangement computed but not yet applied: the new points and, for every split
/// segment, the vertices its chain passes between its source and its target, in order.
struct Arrangement {
  LeftAsIsVector<Point> newPoints;                ///< positions of the nodes to add, in order
  std::vector<std::pair<brm::node, Point>> moved; ///< input nodes given a new position
  std::vector<std::uint32_t> split;               ///< split segments, ascending edge id
  std::vector<std::uint64_t> chainStarts;         ///< split.size() + 1 offsets into chainVertices
  LeftAsIsVector<VertexRef> chainVertices;        ///< inner vertices of each chain
};

/// The exact arrangement of what was found: one vertex per distinct point (an incidence's
/// node, or else one new point at the crossing's rounded position, in discovery order), and
/// every split segment's points in exact order along it from source to target, with points at
/// one place united. `precision` tells how the crossings' positions were rounded. The segments
/// are ordered on `threads` threads, with the same result on any number.
Arrangement computeArrangement(const std::vector<brm::edge> &edges,
                               const std::vector<Segment> &segments,
                               const std::vector<Incidence> &incidences, ExactCrossings &&found,
                               Precision precision, unsigned threads = 1);

/// Applies an arrangement: the new nodes (origin id -1) and moved nodes at their positions,
/// in `layout` (rounded to float) and in `doubles` when given; every split edge, in ascending
/// edge id, replaced by its chain carrying its id as origin id. The bound is raised by the
/// chain edges, each one unit, with a check after each middle one; the chains are always
/// completed.
void applyArrangement(brm::Graph &graph, brm::LayoutProperty &layout, DoubleLayout *doubles,
                      brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                      Arrangement &&arrangement, WorkProgress &progress);

/// The units findArrangement counts for a graph of `nodes` nodes and `segments` segments.
inline std::uint64_t arrangementUnits(std::uint64_t nodes, std::uint64_t segments) {
  return nodes + segments;
}

/// The exact stages in front of an arrangement: the search with the exact test, the nodes
/// inside edges and the crossings; one unit per node looked up and per row of the search,
/// checked after each row. An early end cuts the search short and keeps what was found. The
/// stages run on `threads` threads, with the same arrangement and reports on any number (but
/// for where an early end cuts the rows short).
Arrangement findArrangement(const brm::Graph &graph, const PositionSource &positions,
                            const std::vector<brm::edge> &edges,
                            const std::vector<Segment> &segments, Precision precision,
                            WorkProgress &progress, unsigned threads = 1);

} // namespace crossweave
