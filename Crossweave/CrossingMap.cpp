// SPDX-License-Identifier: MIT
// Building the crossing map by a counting sort of the crossings on their segments.
#include "CrossingMap.h"

#include <cassert>
#include <cstdint>

namespace crossweave {

CrossingMap::CrossingMap(std::uint32_t segmentCount, const std::vector<CrossingPair> &crossings)
    : offsets(std::size_t(segmentCount) + 1, 0) {
  records.resize(2 * crossings.size());
  for (const CrossingPair &c : crossings) {
    assert(c.outer < segmentCount && c.inner < segmentCount && c.outer != c.inner);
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

CrossingMap::CrossingMap(std::uint32_t segmentCount, const std::vector<std::uint64_t> &rowStarts,
                         const std::vector<std::uint32_t> &inners)
    : offsets(std::size_t(segmentCount) + 1, 0) {
  records.resize(2 * inners.size());
  // A row's outer segment is the same for the whole row: it is counted once per row.
  for (std::uint32_t r = 0; r < segmentCount; ++r)
    offsets[r + 1] += rowStarts[r + 1] - rowStarts[r];
  assert(rowStarts.size() == std::size_t(segmentCount) + 1 && rowStarts.back() == inners.size());
  for (const std::uint32_t inner : inners) {
    assert(inner < segmentCount);
    ++offsets[inner + 1];
  }
  for (std::uint32_t s = 0; s < segmentCount; ++s) {
    crossed += offsets[s + 1] != 0;
    offsets[s + 1] += offsets[s];
  }
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::uint32_t r = 0; r < segmentCount; ++r)
    for (std::uint64_t i = rowStarts[r]; i < rowStarts[r + 1]; ++i) {
      records[fill[r]++] = static_cast<std::uint32_t>(i);
      records[fill[inners[i]]++] = static_cast<std::uint32_t>(i);
    }
}

} // namespace crossweave
