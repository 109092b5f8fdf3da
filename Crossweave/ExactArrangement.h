// The exact mode of a run: the plane graph of a drawing's arrangement, one node per meeting
// point, decided by exact arithmetic.
#pragma once

#include "CrossingSearch.h"
#include "ProgressCounter.h"

#include <brimel/Edge.h>
#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include <vector>

namespace crossweave {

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
