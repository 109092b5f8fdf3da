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
  recordCount = 2 * crossings.size();
  records.reset(new std::uint32_t[recordCount]);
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
  // Each thread owns a range of segments and reads all crossings, twice: once to count its
  // segments' records, once to fill them. Reading the crossings in order fills every list in
  // discovery order, as one thread does, and a range's counts stay in the thread's cache where
  // the counts of all segments would not.
  const std::uint32_t ranges = std::min(threads, segmentCount);
  auto firstOf = [&](std::uint64_t range) {
    return static_cast<std::uint32_t>(std::uint64_t(segmentCount) * range / ranges);
  };
  forEachItem(ranges, ranges, [&](std::uint64_t range) {
    const std::uint32_t first = firstOf(range), last = firstOf(range + 1);
    for (const CrossingPair &c : crossings) {
      if (c.outer - first < last - first)
        ++offsets[c.outer + 1];
      if (c.inner - first < last - first)
        ++offsets[c.inner + 1];
    }
  });
  countCrossed(segmentCount);
  forEachItem(ranges, ranges, [&](std::uint64_t range) {
    const std::uint32_t first = firstOf(range), last = firstOf(range + 1);
    std::vector<std::uint64_t> fill(offsets.begin() + first, offsets.begin() + last);
    for (std::size_t i = 0; i < crossings.size(); ++i) {
      const CrossingPair &c = crossings[i];
      if (c.outer - first < last - first)
        records[fill[c.outer - first]++] = static_cast<std::uint32_t>(i);
      if (c.inner - first < last - first)
        records[fill[c.inner - first]++] = static_cast<std::uint32_t>(i);
    }
  });
}

CrossingMap::CrossingMap(std::uint32_t segmentCount, const std::vector<std::uint64_t> &rowStarts,
                         const std::vector<std::uint32_t> &inners)
    : offsets(std::size_t(segmentCount) + 1, 0) {
  recordCount = 2 * inners.size();
  records.reset(new std::uint32_t[recordCount]);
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
