// SPDX-License-Identifier: MIT
// Building the crossing map by a counting sort of the crossings on their segments.
#include "CrossingMap.h"

#include "Parallel.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace crossweave {

CrossingMap::CrossingMap(std::uint32_t segmentCount, const std::vector<CrossingPair> &crossings,
                         unsigned threads)
    : offsets(std::size_t(segmentCount) + 1, 0) {
  records.resize(2 * crossings.size());
  constexpr std::size_t worthThreads = std::size_t(1) << 16;
  if (threads > 1 && crossings.size() >= worthThreads) {
    fillOnThreads(segmentCount, crossings, threads);
    return;
  }
  for (const CrossingPair &c : crossings) {
    assert(c.outer < segmentCount && c.inner < segmentCount && c.outer != c.inner);
    ++offsets[c.outer + 1];
    ++offsets[c.inner + 1];
  }
  countCrossed(segmentCount);
  // Filling in discovery order keeps every list in discovery order.
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    records[fill[crossings[i].outer]++] = static_cast<std::uint32_t>(i);
    records[fill[crossings[i].inner]++] = static_cast<std::uint32_t>(i);
  }
}

void CrossingMap::countCrossed(std::uint32_t segmentCount) {
  for (std::uint32_t s = 0; s < segmentCount; ++s) {
    crossed += offsets[s + 1] != 0;
    offsets[s + 1] += offsets[s];
  }
}

void CrossingMap::fillOnThreads(std::uint32_t segmentCount,
                                const std::vector<CrossingPair> &crossings, unsigned threads) {
  // Counted and filled by atomic steps, so each list gets its records in whatever order the
  // threads come; sorting each list then gives discovery order, which does not depend on them.
  auto add = [](std::uint64_t &counter) {
    return __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED);
  };
  forEachItem(threads, crossings.size(), [&](std::uint64_t i) {
    add(offsets[crossings[i].outer + 1]);
    add(offsets[crossings[i].inner + 1]);
  });
  countCrossed(segmentCount);
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  forEachItem(threads, crossings.size(), [&](std::uint64_t i) {
    records[add(fill[crossings[i].outer])] = static_cast<std::uint32_t>(i);
    records[add(fill[crossings[i].inner])] = static_cast<std::uint32_t>(i);
  });
  forEachItem(threads, segmentCount, [&](std::uint64_t s) {
    std::sort(records.begin() + std::ptrdiff_t(offsets[s]),
              records.begin() + std::ptrdiff_t(offsets[s + 1]));
  });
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
  countCrossed(segmentCount);
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::uint32_t r = 0; r < segmentCount; ++r)
    for (std::uint64_t i = rowStarts[r]; i < rowStarts[r + 1]; ++i) {
      records[fill[r]++] = static_cast<std::uint32_t>(i);
      records[fill[inners[i]]++] = static_cast<std::uint32_t>(i);
    }
}

} // namespace crossweave
