// Building the crossing map by a counting sort of the crossings on their segments.
#include "CrossingMap.h"

namespace crossweave {

CrossingMap::CrossingMap(std::uint32_t segmentCount, const std::vector<Crossing> &crossings,
                         const std::vector<brm::node> &crossingNodes)
    : offsets(std::size_t(segmentCount) + 1, 0),
      records(2 * crossings.size(), CrossingPointData(brm::node(), brm::Coord())) {
  for (const Crossing &c : crossings) {
    ++offsets[c.outer + 1];
    ++offsets[c.inner + 1];
  }
  for (std::uint32_t s = 0; s < segmentCount; ++s)
    offsets[s + 1] += offsets[s];
  // Filling in discovery order keeps every list in discovery order.
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    const CrossingPointData crp(crossingNodes[i], crossings[i].position);
    records[fill[crossings[i].outer]++] = crp;
    records[fill[crossings[i].inner]++] = crp;
  }
}

} // namespace crossweave
