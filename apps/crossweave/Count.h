// SPDX-License-Identifier: MIT
// What --count tells of a drawing: the meetings of its edges that a run finds, counted from the
// planarization's result without mapping it back into the drawing.
#pragma once

#include <Planarization.h>

#include <cstddef>
#include <string>

namespace crossweave::app {

/// The meetings of a drawing's edges, as one run found them.
struct MeetingCounts {
  bool exact = true;          ///< one node per point (exact or snap), or per pair (--compatible)
  std::string mode = "exact"; ///< the mode's name, as --count --json tells it
  bool stopped = false;       ///< a stop ended the search: more may remain
  std::size_t nodes = 0, edges = 0; ///< the drawing's
  /// New nodes: one per crossing point in the exact mode, one per crossing pair in the other.
  std::size_t crossingNodes = 0;
  /// Pairs of edges that cross, each at one point inside both.
  std::size_t crossingPairs = 0;
  /// Crossing nodes at the position of a node of the drawing: in the exact mode a crossing a
  /// hair from a node (one whose position, rounded, does not lie on the edge), in the default
  /// mode also a touching pair that its floating-point test takes for a crossing one. Either way
  /// the result has a piece of zero length between the two.
  std::size_t crossingsOnNodes = 0;
  /// (node, edge) pairs where the node lies inside the edge (exact mode).
  std::size_t nodesOnEdges = 0;
  /// Pairs of edges where an end of one lies inside the other (exact mode).
  std::size_t touchingPairs = 0;
  /// Pairs of edges that overlap along a stretch (exact mode), also two edges between the same
  /// two nodes.
  std::size_t overlappingPairs = 0;
};

/// The counts of `result`, the planarization of `input` in the mode `exact` says.
MeetingCounts countMeetings(const DrawingView &input, const PlanarDrawing &result, bool exact);

/// The counts as one line of text.
std::string countLine(const MeetingCounts &counts);
/// The counts as one JSON object, on one line.
std::string countJson(const MeetingCounts &counts);

} // namespace crossweave::app
