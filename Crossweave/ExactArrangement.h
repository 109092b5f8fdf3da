// The exact mode of a run: the plane graph of a drawing's arrangement, one node per meeting
// point, decided by exact arithmetic.
#pragma once

#include "CrossingMap.h"
#include "CrossingSearch.h"
#include "ProgressCounter.h"

#include <brimel/Edge.h>
#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include <vector>

namespace crossweave {

/// A node found strictly inside a segment: one per distinct position, the node of smallest id.
struct Incidence {
  brm::node theNode;
  brm::Coord position;
  std::uint32_t segment;
};

/// Every node of `graph` with a finite position in `layout` that lies strictly inside one of
/// `segments`, by way of `search` (made over them) to find the candidates.
std::vector<Incidence> findIncidences(brm::Graph &graph, const brm::LayoutProperty &layout,
                                      const std::vector<Segment> &segments,
                                      CrossingSearch &search);

/// The proper crossings found by the exact test, in discovery order, with their positions
/// rounded to float.
struct ExactCrossings {
  std::vector<CrossingPair> pairs;
  std::vector<std::pair<float, float>> positions;
};

/// Applies what was found: one node per distinct point (new ones at their rounded position,
/// with origin id -1), and every split edge, in ascending edge id, replaced by its chain; one
/// progress unit per chain edge and a check after each middle one.
void applyArrangement(brm::Graph &graph, brm::LayoutProperty &layout,
                      brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                      const std::vector<Segment> &segments,
                      const std::vector<Incidence> &incidences, ExactCrossings &&found,
                      ProgressCounter &progress);

/// Splits every edge of `edges` (whose segments are `segments`, in the same order) at every
/// point where it meets another edge or a node inside it: one new node per distinct crossing
/// point (its position the exact point rounded to float, origin id -1), an existing node where
/// one lies exactly there, and each split edge replaced by a chain from its source to its target
/// in exact order along it, carrying its id as origin id. Progress follows the default run:
/// n * n pair units with their checks, then one unit per chain edge with a check after each
/// middle one; an early end cuts the search short and applies all that was found.
void planarizeExactly(brm::Graph &graph, brm::LayoutProperty &layout,
                      brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                      const std::vector<Segment> &segments, ProgressCounter &progress);

} // namespace crossweave
