// SPDX-License-Identifier: MIT
// The edge subdivision: every crossed edge replaced by a chain through its crossing nodes.
#pragma once

#include "CrossingMap.h"
#include "Crossweave.h"
#include "ProgressCounter.h"

#include <brimel/Edge.h>
#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include <vector>

namespace crossweave {

/// Replaces, in ascending edge id, every edge of `edges` (indexed as the map's segments) that
/// has crossings by a chain from its source to its target through its crossing nodes in
/// order along the edge's main axis (x then y, or y then x for an edge steeper than 45
/// degrees), ties in discovery order (crossing k is node crossingNodes[k], at its position in
/// `layout`; node ids must ascend with k), the whole chain reversed when the target comes
/// first in that order. Each chain edge counts a unit; a check follows each middle
/// edge. Chain edges get the replaced edge's id in `originalElemProp` when it is given.
void subdivideEdges(brm::Graph &graph, const brm::LayoutProperty &layout,
                    brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                    const CrossingMap &crossingPoints, const std::vector<brm::node> &crossingNodes,
                    ProgressCounter &progress);
/// The same, for crossing nodes with consecutive ids: crossing k is node firstCrossingNode.id + k.
void subdivideEdges(brm::Graph &graph, const brm::LayoutProperty &layout,
                    brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                    const CrossingMap &crossingPoints, brm::node firstCrossingNode,
                    ProgressCounter &progress);

} // namespace crossweave
