// SPDX-License-Identifier: MIT
// The crossing map: for every segment, the indices of its crossings in discovery order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace crossweave {

/// The two segments of a crossing, by index.
struct CrossingPair {
  std::uint32_t outer, inner;
};

/// Every crossing recorded twice, as its index in discovery order, once in the list of each of
/// its two segments, each list in discovery order; the lists are stored back to back, indexed
/// by segment, four bytes a record.
class CrossingMap {
public:
  /// Builds the lists from the crossings in discovery order, on `threads` threads (the same
  /// lists on any number).
  CrossingMap(std::uint32_t segmentCount, const std::vector<CrossingPair> &crossings,
              unsigned threads = 1)
      : CrossingMap(segmentCount, crossings.data(), crossings.size(), threads) {}
  /// The same, from the `count` crossings at `crossings`.
  CrossingMap(std::uint32_t segmentCount, const CrossingPair *crossings, std::size_t count,
              unsigned threads = 1);
  /// Builds the lists from crossings in discovery order grouped by outer segment: those of
  /// outer segment r are inners[rowStarts[r], rowStarts[r + 1]), for r below segmentCount.
  CrossingMap(std::uint32_t segmentCount, const std::vector<std::uint64_t> &rowStarts,
              const std::vector<std::uint32_t> &inners);

  /// First record of segment `s`'s list.
  const std::uint32_t *begin(std::uint32_t s) const { return records.get() + offsets[s]; }
  /// One past the last record of segment `s`'s list.
  const std::uint32_t *end(std::uint32_t s) const { return records.get() + offsets[s + 1]; }
  /// Whether segment `s` has at least one crossing.
  bool hasEntry(std::uint32_t s) const { return offsets[s] != offsets[s + 1]; }
  /// Number of crossings.
  std::size_t crossingCount() const { return recordCount / 2; }
  /// Number of segments with at least one crossing.
  std::uint32_t crossedCount() const { return crossed; }

private:
  // Turns the counts in offsets[1..] into offsets, counting the segments with a crossing.
  void countCrossed(std::uint32_t segmentCount);
  void fillOnThreads(std::uint32_t segmentCount, const CrossingPair *crossings, std::size_t count,
                     unsigned threads);

  std::vector<std::uint64_t> offsets;
  // Every record is written once as the lists are filled, so the records are not cleared
  // first: the pages are first touched by the thread that fills them.
  std::unique_ptr<std::uint32_t[]> records;
  std::size_t recordCount = 0;
  std::uint32_t crossed = 0;
};

} // namespace crossweave
