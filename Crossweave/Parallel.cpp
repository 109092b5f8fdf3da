// SPDX-License-Identifier: MIT
#include "Parallel.h"

namespace crossweave {

namespace {
// The pool of each thread that made one; a pool's workers see none, so a runChunks they make
// starts threads of its own rather than waiting on the pool that runs them.
thread_local WorkerPool *poolOfThisThread = nullptr;
} // namespace

WorkerPool::WorkerPool(unsigned threads) : wanted(threads), outer(poolOfThisThread) {
  poolOfThisThread = this;
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    quitting.store(true, std::memory_order_release);
  }
  wake.notify_all();
  for (std::thread &t : threads)
    t.join();
  poolOfThisThread = outer;
}

WorkerPool *WorkerPool::ofThisThread() { return poolOfThisThread; }

namespace {
// How many workers a posted word names, in its low bits (threadsFor keeps them at most 1024).
constexpr unsigned countBits = 11;
constexpr std::uint64_t countMask = (std::uint64_t(1) << countBits) - 1;

// Waits until done() holds: looking a while first, so that a job starts within a microsecond
// or so, then on `wake`.
template <typename Done>
void waitFor(const Done &done, std::mutex &mutex, std::condition_variable &wake) {
  if (lookAWhile(done, [] {}))
    return;
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait(lock, done);
}
} // namespace

unsigned WorkerPool::start(unsigned count, std::function<void(unsigned)> work) {
  // The threads that the first calls need, up to the pool's count: a stage that splits a small
  // drawing into a few runs does not start them all.
  const unsigned needed = std::min({count, wanted, unsigned(countMask)});
  const std::uint64_t last = posted.load(std::memory_order_relaxed);
  try {
    while (threads.size() < needed)
      // A new thread waits for the next job, not the one before.
      threads.emplace_back(
          [this, w = static_cast<unsigned>(threads.size()), last] { serve(w, last); });
  } catch (const std::system_error &) {
    // No room for another thread: the ones there take the work.
  }
  const unsigned taking = std::min(needed, static_cast<unsigned>(threads.size()));
  if (taking == 0)
    return 0;
  job = std::move(work);
  busy.store(taking, std::memory_order_relaxed);
  {
    // Under the mutex, so that a worker about to sleep either sees the word or is woken.
    const std::lock_guard<std::mutex> lock(mutex);
    posted.store(((last >> countBits) + 1) << countBits | taking, std::memory_order_release);
  }
  wake.notify_all();
  return taking;
}

void WorkerPool::finish() {
  waitFor([this] { return busy.load(std::memory_order_acquire) == 0; }, mutex, idle);
  // What the work held (references into the caller's frame) goes with it.
  job = nullptr;
}

void WorkerPool::serve(unsigned worker, std::uint64_t seen) {
  for (;;) {
    waitFor(
        [&] {
          return quitting.load(std::memory_order_acquire) ||
                 posted.load(std::memory_order_acquire) != seen;
        },
        mutex, wake);
    if (quitting.load(std::memory_order_acquire))
      return;
    seen = posted.load(std::memory_order_acquire);
    if (worker >= (seen & countMask))
      continue;
    // The job stays as it is until every one taking it has returned (finish waits for that).
    job(worker);
    if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::lock_guard<std::mutex> lock(mutex);
      idle.notify_one();
    }
  }
}

} // namespace crossweave
