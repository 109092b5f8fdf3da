// The crossing map: for every segment, the records of its crossings in discovery order.
#pragma once

#include "CrossingSearch.h"
#include "Crossweave.h"

#include <cstdint>
#include <vector>

namespace crossweave {

/// Every crossing recorded twice, once in the list of each of its two segments, each list in
/// discovery order; the lists are stored back to back, indexed by segment.
class CrossingMap {
public:
  /// Builds the lists from crossings in discovery order and the node made for each.
  CrossingMap(std::uint32_t segmentCount, const std::vector<Crossing> &crossings,
              const std::vector<brm::node> &crossingNodes);

  /// First record of segment `s`'s list.
  const CrossingPointData *begin(std::uint32_t s) const { return records.data() + offsets[s]; }
  /// One past the last record of segment `s`'s list.
  const CrossingPointData *end(std::uint32_t s) const { return records.data() + offsets[s + 1]; }
  /// Whether segment `s` has at least one crossing.
  bool hasEntry(std::uint32_t s) const { return offsets[s] != offsets[s + 1]; }

private:
  std::vector<std::uint64_t> offsets;
  std::vector<CrossingPointData> records;
};

} // namespace crossweave
