// SPDX-License-Identifier: MIT
// Work split over threads for the exact and snap modes: runs of consecutive items handed out in
// ascending order, each run's results kept apart so that the caller joins them in item order,
// which makes every result independent of the number of threads.
//
// Only the thread that calls runChunks talks to the reporter: the workers publish how many items
// they have finished through an atomic counter, and the calling thread, while it waits, passes
// that on (see WorkProgress::countEach, which makes the same reports as one countAndCheck per
// item), at least every millisecond, and, once the run has ended, tells the workers to stop.
// The workers are a WorkerPool's, kept from call to call, where the calling thread has one.
#pragma once

#include "WorkProgress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace crossweave {

/// The number of threads a requested count means: 0 for one per core, and never more than
/// 1024 (a host's mistaken count must not start a thread per item).
inline unsigned threadsFor(unsigned requested) {
  if (requested != 0)
    return std::min(requested, 1024u);
  return std::max(1u, std::thread::hardware_concurrency());
}

/// The least run of items that each take a few nanoseconds, such as the elements of an array
/// that a loop reads and writes: handing out a run costs a shared atomic step, a hundred
/// nanoseconds and more when fifteen threads take runs at once, which runs of a few dozen such
/// items would spend most of their time in.
constexpr std::uint64_t elementRun = 2048;

/// Items [0, count) in runs of consecutive items.
class Chunks {
public:
  /// Runs small enough that `threads` threads share the work evenly and see a stop soon, large
  /// enough that handing them out costs nothing next to the work. A thousand runs a thread:
  /// the work of an item can vary by thousands (the long edges of a drawing, often together
  /// at the end of its edges, meet most of its crossings), and the runs of the heaviest items
  /// must not be so few that the threads which take them are left working alone. Runs hold at
  /// least `least` items: see elementRun.
  Chunks(std::uint64_t count, unsigned threads, std::uint64_t least = 1)
      : count(count),
        size(std::clamp<std::uint64_t>(count / (std::uint64_t(std::max(1u, threads)) * 1024),
                                       std::max<std::uint64_t>(least, 1),
                                       std::max<std::uint64_t>(least, 4096))) {}

  std::uint64_t chunks() const { return (count + size - 1) / size; }
  std::uint64_t begin(std::uint64_t chunk) const { return chunk * size; }
  std::uint64_t end(std::uint64_t chunk) const { return std::min(count, (chunk + 1) * size); }
  /// The chunk that holds item `item`.
  std::uint64_t of(std::uint64_t item) const { return item / size; }
  std::uint64_t items() const { return count; }

private:
  std::uint64_t count, size;
};

/// What the chunks of a runChunks make, kept in one growing buffer per worker (few, large
/// allocations rather than one a chunk), with where each chunk's part lies.
template <typename T> class ChunkOutputs {
public:
  ChunkOutputs(unsigned threads, std::uint64_t chunks) : buffers(threads), spans(chunks) {}

  /// The buffer that chunk `chunk`, run by `worker`, appends to; its part starts here.
  std::vector<T> &open(unsigned worker, std::uint64_t chunk) {
    spans[chunk] = Span{worker, buffers[worker].size(), buffers[worker].size()};
    return buffers[worker];
  }
  /// Ends the part of chunk `chunk` where its worker's buffer ends now.
  void close(std::uint64_t chunk) { spans[chunk].end = buffers[spans[chunk].worker].size(); }

  const T *begin(std::uint64_t chunk) const {
    return buffers[spans[chunk].worker].data() + spans[chunk].begin;
  }
  const T *end(std::uint64_t chunk) const {
    return buffers[spans[chunk].worker].data() + spans[chunk].end;
  }
  std::size_t size(std::uint64_t chunk) const { return spans[chunk].end - spans[chunk].begin; }
  /// Drops the part of chunk `chunk` from `first` on (items past a stop).
  void cut(std::uint64_t chunk, const T *first) {
    spans[chunk].end = std::size_t(first - buffers[spans[chunk].worker].data());
  }
  /// Lets go of the buffers.
  void clear() { buffers = std::vector<std::vector<T>>(); }

private:
  struct Span {
    unsigned worker = 0;
    std::size_t begin = 0, end = 0;
  };
  std::vector<std::vector<T>> buffers;
  std::vector<Span> spans;
};

/// Whether the workers are to stop, and where a worker counts its finished items.
class WorkerSignals {
public:
  bool stopping() const { return stop.load(std::memory_order_relaxed); }
  void finished(std::uint64_t items) { done.fetch_add(items, std::memory_order_relaxed); }

private:
  template <typename Body>
  friend std::uint64_t runChunks(unsigned, const Chunks &, WorkProgress *, Body &&);
  // Apart, in lines of their own: every worker reads `stop` for each item, and writes `done`.
  alignas(64) std::atomic<bool> stop{false};
  alignas(64) std::atomic<std::uint64_t> done{0};
};

/// A worker's finished items, passed on to its signals 64 at a time and all that are left when
/// it goes: a shared atomic step for each light item, with fifteen threads stepping it, would
/// cost more than the item.
class FinishedItems {
public:
  explicit FinishedItems(WorkerSignals &signals) : signals(signals) {}
  ~FinishedItems() { signals.finished(pending); }
  FinishedItems(const FinishedItems &) = delete;
  FinishedItems &operator=(const FinishedItems &) = delete;
  void one() {
    if (++pending == 64) {
      signals.finished(pending);
      pending = 0;
    }
  }

private:
  WorkerSignals &signals;
  std::uint64_t pending = 0;
};

/// A moment's pause in a loop that waits for another thread, easing the core's pipeline. The
/// waiting thread keeps its core: a thread that gave it up (sched_yield) on a busy machine
/// would wait behind every other runnable thread before it looked again.
inline void pauseAMoment() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

/// Looks at done() again and again for about as long as the gap between two calls of runChunks
/// usually is (200 µs), calling between() every 64 looks; answers whether done() came to hold.
/// A thread that waits a little longer then sleeps: waking fifteen sleeping threads takes a few
/// hundred microseconds, most of it spent handing them one mutex in turn.
template <typename Done, typename Between>
bool lookAWhile(const Done &done, const Between &between) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  for (unsigned k = 1; !done(); ++k) {
    pauseAMoment();
    if (k % 64 == 0) {
      between();
      if (std::chrono::steady_clock::now() >= until)
        return done();
    }
  }
  return true;
}

/// Worker threads kept from one runChunks to the next for the thread that made the pool, while
/// the pool lives: a run's stages call runChunks a few dozen times, and starting and ending
/// fifteen threads for each call costs one to two milliseconds, most of a small drawing's run.
/// The threads start at the first call that needs them and end with the pool. A runChunks made
/// on any other thread (one of the workers, say) starts threads of its own, as without a pool.
class WorkerPool {
public:
  /// Keeps up to `threads` workers for the runChunks calls of the calling thread.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  /// The pool that the calling thread made last and that still lives, or none.
  static WorkerPool *ofThisThread();

  /// Starts work(w) for w in [0, k) on k of the pool's threads, k at most `count`, and answers
  /// k: fewer than asked when the system had no room for more threads, 0 when it had none.
  /// Returns at once; finish() waits until every one of them has returned.
  unsigned start(unsigned count, std::function<void(unsigned)> work);
  void finish();

private:
  void serve(unsigned worker, std::uint64_t seen);

  unsigned wanted;
  WorkerPool *outer;
  std::vector<std::thread> threads;
  // A job's number and how many workers take it, in one word (the count in its low bits), so
  // that a worker reads both at once; its work, written before the word is.
  std::atomic<std::uint64_t> posted{0};
  std::function<void(unsigned)> job;
  std::atomic<unsigned> busy{0};
  std::atomic<bool> quitting{false};
  // For the workers that waited long enough to sleep, and a caller that waits long.
  std::mutex mutex;
  std::condition_variable wake, idle;
};

/// Runs body(worker, chunk, signals) for every chunk on `threads` threads (worker in [0,
/// threads)); the body handles the chunk's items in ascending order, calls signals.finished
/// as it finishes items, and returns how many of its first items it finished (fewer than all
/// only when signals.stopping()). When `progress` is given, each item finished is a unit of it,
/// counted as one countAndCheck each would count it, and a run it ends stops the workers.
/// Answers the length of the prefix of items finished: all of them unless stopped.
template <typename Body>
std::uint64_t runChunks(unsigned threads, const Chunks &chunks, WorkProgress *progress,
                        Body &&body) {
  const std::uint64_t chunkCount = chunks.chunks();
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, chunkCount));
  std::vector<std::uint64_t> finished(chunkCount, 0);
  WorkerSignals signals;
  if (progress != nullptr && progress->hasEnded())
    return 0;
  // In a line of its own, which every worker steps once a chunk.
  alignas(64) std::atomic<std::uint64_t> next{0};
  std::mutex mutex;
  std::condition_variable allDone;
  std::atomic<unsigned> running{threads};
  std::exception_ptr failure;
  auto work = [&](unsigned worker) {
    try {
      for (;;) {
        const std::uint64_t chunk = next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunkCount || signals.stopping())
          break;
        finished[chunk] = body(worker, chunk, signals);
      }
    } catch (...) { // memory running out, say: the first failure ends the work, and is rethrown
      signals.stop.store(true, std::memory_order_relaxed);
      const std::lock_guard<std::mutex> lock(mutex);
      if (!failure)
        failure = std::current_exception();
    }
    if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::lock_guard<std::mutex> lock(mutex);
      allDone.notify_one();
    }
  };
  WorkerPool *const pool = WorkerPool::ofThisThread();
  std::vector<std::thread> workers;
  unsigned started = 0;
  if (pool != nullptr) {
    started = pool->start(threads, work);
  } else {
    workers.reserve(threads);
    try {
      for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back(work, w);
    } catch (const std::system_error &) {
      // No room for another thread (a limit on the address space, say): the ones started do the
      // work, or else this thread does it alone.
    }
    started = static_cast<unsigned>(workers.size());
  }
  // The workers that never started will not count themselves out.
  running.fetch_sub(threads - started, std::memory_order_acq_rel);
  std::uint64_t counted = 0;
  auto passOn = [&] {
    if (progress == nullptr || progress->hasEnded())
      return;
    const std::uint64_t done = signals.done.load(std::memory_order_relaxed);
    if (!progress->countEach(done - counted))
      signals.stop.store(true, std::memory_order_relaxed);
    counted = done;
  };
  if (started == 0) {
    for (std::uint64_t chunk = 0; chunk < chunkCount && !signals.stopping(); ++chunk) {
      finished[chunk] = body(0u, chunk, signals);
      passOn();
    }
  } else {
    // Most runs end within a few hundred microseconds, sooner than a sleeping thread is woken:
    // looked at again and again first, then waited for in steps of a millisecond, with the
    // progress passed on all along.
    auto ended = [&] { return running.load(std::memory_order_acquire) == 0; };
    lookAWhile(ended, passOn);
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended()) {
      allDone.wait_for(lock, std::chrono::milliseconds(1), ended);
      lock.unlock();
      passOn();
      lock.lock();
    }
  }
  if (pool != nullptr && started != 0)
    pool->finish();
  for (std::thread &t : workers)
    t.join();
  if (failure)
    std::rethrow_exception(failure);
  passOn();
  std::uint64_t prefix = 0;
  for (std::uint64_t chunk = 0; chunk < chunkCount; ++chunk) {
    prefix += finished[chunk];
    if (finished[chunk] != chunks.end(chunk) - chunks.begin(chunk))
      break;
  }
  return prefix;
}

/// Runs item(i) for every i in [0, count): on `threads` threads, items that touch nothing
/// another item touches, in runs of at least `least`; on the calling thread alone for one
/// thread.
template <typename Item>
void forEachItem(unsigned threads, std::uint64_t count, std::uint64_t least, Item &&item) {
  if (threads <= 1 || count <= least) {
    for (std::uint64_t i = 0; i < count; ++i)
      item(i);
    return;
  }
  const Chunks chunks(count, threads, least);
  runChunks(threads, chunks, nullptr, [&](unsigned, std::uint64_t chunk, WorkerSignals &) {
    for (std::uint64_t i = chunks.begin(chunk); i < chunks.end(chunk); ++i)
      item(i);
    return chunks.end(chunk) - chunks.begin(chunk);
  });
}

/// forEachItem in runs as small as the threads share evenly.
template <typename Item> void forEachItem(unsigned threads, std::uint64_t count, Item &&item) {
  forEachItem(threads, count, 1, std::forward<Item>(item));
}

/// forEachItem for items of a few nanoseconds each, such as the elements of an array: in runs
/// of at least elementRun.
template <typename Item> void forEachElement(unsigned threads, std::uint64_t count, Item &&item) {
  forEachItem(threads, count, elementRun, std::forward<Item>(item));
}

/// Writes zeros over [begin, begin + bytes) on `threads` threads: fresh pages are cleared by the
/// system on the thread that first touches them, at under 2 GB/s a thread here. The parts are
/// aligned, a thirty-second of the whole rounded down to a power of two, from 256 KB to 4 MB
/// (measured: smaller parts of a large array put the threads in each other's way, faulting
/// pages in under one page table's lock; larger parts of a small one leave threads idle).
inline void touchOnThreads(void *begin, std::size_t bytes, unsigned threads) {
  if (bytes == 0)
    return;
  constexpr std::uintptr_t least = std::uintptr_t(256) << 10, most = std::uintptr_t(4) << 20;
  std::uintptr_t part = least;
  while (part < most && 2 * part <= bytes / 32)
    part *= 2;
  // Below a few parts a thread costs about what it saves.
  if (bytes < 4 * least)
    threads = 1;
  auto *bytesAt = static_cast<unsigned char *>(begin);
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t to = from + bytes, first = from & ~(part - 1);
  forEachItem(threads, (to - first + part - 1) / part, [&](std::uint64_t k) {
    const std::uintptr_t a = std::max(from, first + k * part);
    const std::uintptr_t b = std::min(to, first + (k + 1) * part);
    std::memset(bytesAt + (a - from), 0, b - a);
  });
}

/// What std::allocator does, but for the elements that a vector's resize makes without a
/// value: of a trivially copyable type they are left as the storage has them, to be written
/// afterwards (by many threads, say), where std::allocator would have the calling thread clear
/// them first.
template <typename T> struct LeftAsIsAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U> struct rebind { using other = LeftAsIsAllocator<U>; };
  LeftAsIsAllocator() = default;
  template <typename U> LeftAsIsAllocator(const LeftAsIsAllocator<U> &) noexcept {}
  template <typename U> void construct(U *p) {
    if constexpr (!std::is_trivially_copyable<U>::value)
      ::new (static_cast<void *>(p)) U();
  }
  template <typename U, typename... Args> void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};

/// A vector whose resize leaves new elements as the storage has them (see LeftAsIsAllocator).
template <typename T> using LeftAsIsVector = std::vector<T, LeftAsIsAllocator<T>>;

/// Resizes `values` to `count` elements as resize does (new ones copies of `value`), with the
/// pages of the new elements first touched on `threads` threads. The system clears a fresh page
/// on the thread that first touches it, one page at a time, at a small fraction of the speed of
/// writing memory: an array of hundreds of megabytes that the calling thread resized alone
/// would spend most of its resizing in that clearing. Touched ahead, the pages are only written
/// by resize.
template <typename T>
void resizeOnThreads(std::vector<T> &values, std::size_t count, unsigned threads,
                     const T &value = T()) {
  static_assert(std::is_trivially_copyable<T>::value, "the room is touched as bytes");
  const std::size_t size = values.size();
  if (threads > 1 && count > size) {
    values.reserve(count);
    // The room past the end holds no element yet: its bytes are only storage.
    touchOnThreads(values.data() + size, (count - size) * sizeof(T), threads);
  }
  values.resize(count, value);
}

/// Resizes `values` to `count` elements, their pages first touched on `threads` threads (as
/// above), the new elements left as zero bytes for the threads to write.
template <typename T>
void resizeOnThreads(LeftAsIsVector<T> &values, std::size_t count, unsigned threads) {
  static_assert(std::is_trivially_copyable<T>::value, "the room is touched as bytes");
  const std::size_t size = values.size();
  if (count > size) {
    values.reserve(count);
    touchOnThreads(values.data() + size, (count - size) * sizeof(T), threads);
  }
  values.resize(count);
}

} // namespace crossweave
