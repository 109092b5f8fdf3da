// SPDX-License-Identifier: MIT
// Building the crossing map by a counting sort of the crossings on their segments.
#include "CrossingMap.h"

#include "Parallel.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace crossweave {

CrossingMap::CrossingMap(std::uint32_t segmentCount, const CrossingPair *crossings,
                         std::size_t count, unsigned threads)
    : offsets(std::size_t(segmentCount) + 1, 0) {
  recordCount = 2 * count;
  records.reset(new std::uint32_t[recordCount]);
  constexpr std::size_t worthThreads = std::size_t(1) << 16;
  if (threads > 1 && count >= worthThreads) {
    fillOnThreads(segmentCount, crossings, count, threads);
    return;
  }
  for (const CrossingPair *c = crossings; c != crossings + count; ++c) {
    assert(c->outer < segmentCount && c->inner < segmentCount && c->outer != c->inner);
    ++offsets[c->outer + 1];
    ++offsets[c->inner + 1];
  }
  countCrossed(segmentCount);
  // Filling in discovery order keeps every list in discovery order.
  std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
  for (std::size_t i = 0; i < count; ++i) {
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

void CrossingMap::fillOnThreads(std::uint32_t segmentCount, const CrossingPair *crossings,
                                std::size_t count, unsigned threads) {
  // Two scatters, each reading its input once. First each thread takes a run of the crossings
  // and deals its records (segment and crossing) out to blocks of consecutive segments, in
  // crossing order; then each block reads its records from the runs in run order, which is
  // discovery order, counts them and, once the offsets are known, fills its lists. Every list
  // is then in discovery order, as one thread fills it, and a block's counts and lists stay in
  // the cache of the thread that has it. The blocks are many and handed out as threads come
  // free, since a few segments (long edges, say) may hold most of the records.
  struct Record {
    std::uint32_t segment, crossing;
  };
  const unsigned runs = threads;
  const std::uint32_t blocks = std::min(256 * threads, segmentCount);
  const std::uint32_t width = (segmentCount + blocks - 1) / blocks;
  auto runStart = [&](std::uint64_t run) { return count * run / runs; };
  // dealt[run * (blocks + 1) + block]: where the run's records of the block start in its buffer.
  std::vector<std::uint64_t> dealt((std::size_t(blocks) + 1) * runs, 0);
  std::vector<std::unique_ptr<Record[]>> buffers(runs);
  forEachItem(runs, runs, [&](std::uint64_t run) {
    // Counted apart from the other runs' counts, which share cache lines with them.
    std::vector<std::uint64_t> starts(std::size_t(blocks) + 1, 0);
    for (std::size_t i = runStart(run); i < runStart(run + 1); ++i) {
      assert(crossings[i].outer < segmentCount && crossings[i].inner < segmentCount);
      ++starts[crossings[i].outer / width + 1];
      ++starts[crossings[i].inner / width + 1];
    }
    for (std::uint32_t b = 0; b < blocks; ++b)
      starts[b + 1] += starts[b];
    std::copy(starts.begin(), starts.end(), dealt.begin() + std::ptrdiff_t(run * (blocks + 1)));
    buffers[run].reset(new Record[starts[blocks]]);
    Record *into = buffers[run].get();
    for (std::size_t i = runStart(run); i < runStart(run + 1); ++i) {
      const auto k = static_cast<std::uint32_t>(i);
      into[starts[crossings[i].outer / width]++] = Record{crossings[i].outer, k};
      into[starts[crossings[i].inner / width]++] = Record{crossings[i].inner, k};
    }
  });
  // The records are written in no order within a block: their pages are touched in parts first.
  touchOnThreads(records.get(), recordCount * sizeof(std::uint32_t), threads);
  auto forEachRecord = [&](std::uint64_t block, auto &&visit) {
    for (unsigned run = 0; run < runs; ++run) {
      const std::uint64_t *starts = dealt.data() + std::size_t(run) * (blocks + 1);
      for (const Record *r = buffers[run].get() + starts[block],
                        *last = buffers[run].get() + starts[block + 1];
           r != last; ++r)
        visit(*r);
    }
  };
  forEachItem(threads, blocks, [&](std::uint64_t block) {
    forEachRecord(block, [&](const Record &r) { ++offsets[r.segment + 1]; });
  });
  countCrossed(segmentCount);
  forEachItem(threads, blocks, [&](std::uint64_t block) {
    const std::uint64_t first = block * width;
    if (first >= segmentCount)
      return;
    std::uint64_t *fill = offsets.data() + first;
    // The block's offsets serve as its fill positions, and are put back after.
    std::vector<std::uint64_t> kept(fill,
                                    fill + std::min<std::uint64_t>(width, segmentCount - first));
    forEachRecord(block, [&](const Record &r) { records[fill[r.segment - first]++] = r.crossing; });
    std::copy(kept.begin(), kept.end(), fill);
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
