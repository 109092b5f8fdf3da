// Chains through the crossing nodes, one per crossed edge, in ascending edge id.
#include "Subdivision.h"

#include <algorithm>

namespace crossweave {

void subdivideEdges(brm::Graph &graph, const brm::LayoutProperty &layout,
                    brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                    const CrossingMap &crossingPoints, const std::vector<brm::node> &crossingNodes,
                    ProgressCounter &progress) {
  std::vector<std::uint32_t> crossed;
  for (std::uint32_t s = 0; s < edges.size(); ++s)
    if (crossingPoints.hasEntry(s))
      crossed.push_back(s);
  // The host usually yields edges in ascending id already; the sort only guards the order.
  if (!std::is_sorted(crossed.begin(), crossed.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return edges[a] < edges[b]; }))
    std::sort(crossed.begin(), crossed.end(),
              [&](std::uint32_t a, std::uint32_t b) { return edges[a] < edges[b]; });

  std::vector<CrossingPointData> edgePoints;
  for (const std::uint32_t s : crossed) {
    const brm::edge e = edges[s];
    // The same records, in the same order, as when the map held them whole: the sort below
    // then leaves crossings at equal positions in the same order too.
    edgePoints.clear();
    for (const std::uint32_t *k = crossingPoints.begin(s); k != crossingPoints.end(s); ++k)
      edgePoints.emplace_back(crossingNodes[*k], layout.getNodeValue(crossingNodes[*k]));
    std::sort(edgePoints.begin(), edgePoints.end(), CrossingPointData::positionComparator);

    const std::pair<brm::node, brm::node> eEnds = graph.getEnds(e);
    graph.removeEdge(e, false);
    const brm::Coord c1 = layout.getNodeValue(eEnds.first);
    const brm::Coord c2 = layout.getNodeValue(eEnds.second);
    // The chain always leaves the source and enters the target; it meets the crossings in
    // position order from whichever end comes first in that order.
    if (CrossingPointData::compare(c2, c1))
      std::reverse(edgePoints.begin(), edgePoints.end());

    auto chainEdge = [&](brm::node from, brm::node to) {
      const brm::edge sEdge = graph.createEdge(from, to);
      if (originalElemProp != nullptr)
        originalElemProp->setEdgeValue(sEdge, static_cast<int>(e.id));
    };
    chainEdge(eEnds.first, edgePoints.front().theNode);
    progress.count();
    for (std::size_t k = 0; k + 1 < edgePoints.size(); ++k) {
      chainEdge(edgePoints[k].theNode, edgePoints[k + 1].theNode);
      progress.countAndCheck();
    }
    chainEdge(edgePoints.back().theNode, eEnds.second);
    progress.count();
  }
}

} // namespace crossweave
