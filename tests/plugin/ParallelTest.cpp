// SPDX-License-Identifier: MIT
// Work split over threads: runs handed out to threads started per call or kept in a pool, what
// the workers count, and pages touched on threads.
#include "Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace crossweave {
namespace {

// Runs every chunk of `count` items on `threads` threads and answers how often each item was
// handled, checking the worker numbers and the prefix runChunks answers on the way.
std::vector<int> timesHandled(unsigned threads, std::uint64_t count, std::uint64_t least = 1) {
  const Chunks chunks(count, threads, least);
  std::vector<std::atomic<int>> seen(count);
  std::atomic<bool> workerInRange{true};
  const std::uint64_t prefix =
      runChunks(threads, chunks, nullptr,
                [&](unsigned worker, std::uint64_t chunk, WorkerSignals &signals) -> std::uint64_t {
                  if (worker >= threads)
                    workerInRange = false;
                  FinishedItems finished(signals);
                  for (std::uint64_t i = chunks.begin(chunk); i < chunks.end(chunk); ++i) {
                    seen[i].fetch_add(1);
                    finished.one();
                  }
                  return chunks.end(chunk) - chunks.begin(chunk);
                });
  EXPECT_EQ(prefix, count);
  EXPECT_TRUE(workerInRange);
  std::vector<int> times(count);
  for (std::uint64_t i = 0; i < count; ++i)
    times[i] = seen[i].load();
  return times;
}

TEST(ParallelTest, ChunksCoverTheItemsOnceInRunsOfAtLeastTheLeast) {
  struct Case {
    std::uint64_t count;
    unsigned threads;
    std::uint64_t least;
  };
  for (const Case c : {Case{0, 4, 1}, Case{1, 4, 1}, Case{5, 16, 1}, Case{100000, 15, 1},
                       Case{100000, 15, elementRun}, Case{3000, 2, elementRun},
                       Case{elementRun * 7 + 3, 15, elementRun}, Case{10000000, 1, 1}}) {
    const Chunks chunks(c.count, c.threads, c.least);
    std::uint64_t next = 0;
    for (std::uint64_t k = 0; k < chunks.chunks(); ++k) {
      ASSERT_EQ(chunks.begin(k), next) << c.count;
      ASSERT_GT(chunks.end(k), chunks.begin(k)) << c.count;
      if (chunks.end(k) != c.count) {
        EXPECT_GE(chunks.end(k) - chunks.begin(k), c.least) << c.count;
      }
      next = chunks.end(k);
    }
    EXPECT_EQ(next, c.count);
  }
}

TEST(ParallelTest, EveryItemOnceWithAndWithoutAPool) {
  for (const unsigned threads : {1u, 2u, 3u, 8u, 16u})
    for (const std::uint64_t count : {std::uint64_t(1), std::uint64_t(7), std::uint64_t(50000)}) {
      EXPECT_EQ(timesHandled(threads, count), std::vector<int>(count, 1)) << threads;
      const WorkerPool pool(threads);
      // One pool serves call after call, as the stages of a run make them.
      for (int call = 0; call < 50; ++call)
        ASSERT_EQ(timesHandled(threads, count, call % 2 == 0 ? 1 : elementRun),
                  std::vector<int>(count, 1))
            << threads << " threads, call " << call;
    }
}

TEST(ParallelTest, APoolSmallerThanTheCallAndCallsOfFewerChunks) {
  {
    // More threads asked than the pool keeps, then fewer chunks than its threads.
    const WorkerPool pool(3);
    EXPECT_EQ(timesHandled(8, 1000), std::vector<int>(1000, 1));
    EXPECT_EQ(timesHandled(3, 2), std::vector<int>(2, 1));
    EXPECT_EQ(timesHandled(3, 1000), std::vector<int>(1000, 1));
  }
  // A pool whose first calls need few threads starts the rest when a call needs them.
  const WorkerPool pool(8);
  for (const std::uint64_t count : {1, 2, 5, 1000, 3, 1000})
    EXPECT_EQ(timesHandled(8, count), std::vector<int>(count, 1)) << count;
}

TEST(ParallelTest, WorkersCountEveryItemTheyFinish) {
  const WorkerPool pool(4);
  const std::uint64_t count = 10007;
  const Chunks chunks(count, 4);
  std::atomic<std::uint64_t> counted{0};
  runChunks(4, chunks, nullptr, [&](unsigned, std::uint64_t chunk, WorkerSignals &signals) {
    {
      FinishedItems finished(signals);
      for (std::uint64_t i = chunks.begin(chunk); i < chunks.end(chunk); ++i)
        finished.one();
    }
    counted.fetch_add(chunks.end(chunk) - chunks.begin(chunk));
    return chunks.end(chunk) - chunks.begin(chunk);
  });
  EXPECT_EQ(counted.load(), count);
}

TEST(ParallelTest, ARunInsideAPooledRunStartsThreadsOfItsOwn) {
  const WorkerPool pool(4);
  const Chunks outer(8, 4);
  std::vector<int> inner(8, 0);
  runChunks(4, outer, nullptr, [&](unsigned, std::uint64_t chunk, WorkerSignals &) {
    // A worker sees no pool of its own: it must not wait on the pool that runs it.
    EXPECT_EQ(WorkerPool::ofThisThread(), nullptr);
    const std::vector<int> times = timesHandled(3, 500);
    inner[chunk] = times == std::vector<int>(500, 1) ? 1 : 0;
    return outer.end(chunk) - outer.begin(chunk);
  });
  EXPECT_EQ(inner, std::vector<int>(8, 1));
}

TEST(ParallelTest, PoolsNestOnTheirThreadAndStayOffOthers) {
  EXPECT_EQ(WorkerPool::ofThisThread(), nullptr);
  {
    const WorkerPool outerPool(2);
    EXPECT_EQ(WorkerPool::ofThisThread(), &outerPool);
    {
      const WorkerPool innerPool(5);
      EXPECT_EQ(WorkerPool::ofThisThread(), &innerPool);
      EXPECT_EQ(timesHandled(5, 999), std::vector<int>(999, 1));
    }
    EXPECT_EQ(WorkerPool::ofThisThread(), &outerPool);
    const WorkerPool *seenElsewhere = &outerPool;
    std::thread([&] { seenElsewhere = WorkerPool::ofThisThread(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);
  }
  EXPECT_EQ(WorkerPool::ofThisThread(), nullptr);
}

TEST(ParallelTest, AFailureInAPooledRunIsRethrownAndThePoolServesOn) {
  const WorkerPool pool(4);
  const Chunks chunks(1000, 4);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_THROW(runChunks(4, chunks, nullptr,
                           [&](unsigned, std::uint64_t chunk, WorkerSignals &) -> std::uint64_t {
                             if (chunk == 5)
                               throw std::runtime_error("no room");
                             return chunks.end(chunk) - chunks.begin(chunk);
                           }),
                 std::runtime_error);
    EXPECT_EQ(timesHandled(4, 1000), std::vector<int>(1000, 1));
  }
}

TEST(ParallelTest, TouchingOnThreadsZeroesExactlyTheRange) {
  // Sizes below, at and well above the size from which threads share the touching, at offsets
  // that cut parts short at both ends.
  constexpr std::size_t margin = 4096;
  for (const std::size_t bytes :
       {std::size_t(1), std::size_t(4095), std::size_t(1) << 20, (std::size_t(3) << 20) + 17,
        std::size_t(9) << 20, std::size_t(70) << 20})
    for (const std::size_t offset : {std::size_t(0), std::size_t(123)})
      for (const unsigned threads : {1u, 7u}) {
        std::vector<unsigned char> buffer(bytes + 2 * margin, 0xab);
        touchOnThreads(buffer.data() + margin + offset, bytes - std::min(bytes, offset), threads);
        const std::size_t zeroEnd = margin + offset + (bytes - std::min(bytes, offset));
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
          const bool inside = i >= margin + offset && i < zeroEnd;
          wrong += buffer[i] != (inside ? 0 : 0xab) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << bytes << " bytes at " << offset << " on " << threads;
      }
}

} // namespace
} // namespace crossweave
