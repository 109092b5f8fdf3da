// SPDX-License-Identifier: MIT
// The replay that gives every crossing its own node, as the scan's discovery order meets them.
#include "Replay.h"

#include "Subdivision.h"

namespace crossweave {

ReplayedCrossings replayCrossings(brm::Graph &graph, brm::LayoutProperty &layout,
                                  brm::IntegerProperty *originalElemProp, CrossingSearch &search,
                                  std::uint32_t segmentCount, ProgressCounter &progress) {
  // A crossing keeps its inner segment, grouped by row, and its node; its position is in the
  // layout. The host hands out node ids in order, so the nodes are kept only once they are not
  // a range.
  ReplayedCrossings result;
  result.rowStarts.reserve(std::size_t(segmentCount) + 1);
  std::uint32_t currentRow = 0;
  replaySearch(search, segmentCount, progress, [&](const Crossing &c) {
    for (; currentRow <= c.outer; ++currentRow)
      result.rowStarts.push_back(result.inners.size());
    const brm::node crossingPoint = graph.createNode();
    // The default test rounds its points to float: the narrowing is exact.
    layout.setNodeValue(crossingPoint, brm::Coord(static_cast<float>(c.position.x),
                                                  static_cast<float>(c.position.y), 0));
    if (originalElemProp != nullptr)
      originalElemProp->setNodeValue(crossingPoint, -1);
    progress.raiseBound(2);
    const std::size_t k = result.inners.size();
    if (k == 0)
      result.firstCrossingNode = crossingPoint;
    else if (result.consecutive && crossingPoint.id != result.firstCrossingNode.id + k) {
      result.consecutive = false;
      for (std::uint32_t j = 0; j < k; ++j)
        result.crossingNodes.push_back(brm::node(result.firstCrossingNode.id + j));
    }
    if (!result.consecutive)
      result.crossingNodes.push_back(crossingPoint);
    result.inners.push_back(c.inner);
  });
  result.rowStarts.resize(std::size_t(segmentCount) + 1, result.inners.size());
  return result;
}

void subdivideReplayed(brm::Graph &graph, const brm::LayoutProperty &layout,
                       brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                       const CrossingMap &crossingPoints, const ReplayedCrossings &found,
                       ProgressCounter &progress) {
  if (found.consecutive)
    subdivideEdges(graph, layout, originalElemProp, edges, crossingPoints, found.firstCrossingNode,
                   progress);
  else
    subdivideEdges(graph, layout, originalElemProp, edges, crossingPoints, found.crossingNodes,
                   progress);
}

} // namespace crossweave
