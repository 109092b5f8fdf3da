// Building the crossing map by a counting sort of the crossings on their segments.
#include "CrossingMap.h"

namespace crossweave {

CrossingMap::CrossingMap(std::uint32_t segmentCount, const std::vector<CrossingPair> &crossings)
    : offsets(std::size_t(segmentCount) + 1, 0), records(2 * crossings.size()) {
  for (const CrossingPair &c : crossings) {
    ++offsets[c.outer + 1];
    ++offsets[c.inner + 1];
  }
  for (std::uint32_t s = 0; s < segmentCount; ++s) {
    crossed += offsets[s + 1] != 0;
    offsets[s + 1] += offsets[s];
  }
  // Filling in discovery order keeps every list in discovery order.
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    records[fill[crossings[i].outer]++] = static_cast<std::uint32_t>(i);
    records[fill[crossings[i].inner]++] = static_cast<std::uint32_t>(i);
  }
}

} // namespace crossweave
