// SPDX-License-Identifier: MIT
// Work done in numbered pieces on several threads and used in order of the pieces: a writer's
// text made a run of elements at a time, a reader's parsed batches taken into the drawing.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace crossweave::io {

/// Gives the system back what freed memory it can, of every thread's heap: what threads of a
/// reader or writer freed stays in their heaps otherwise, and adds to what the program holds
/// after them.
inline void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

/// The threads a reader or writer asked for `threads` works on (0: one per core).
inline unsigned workThreads(unsigned threads) {
  return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

/// Makes pieces 0 to count - 1 with `make(worker, k, piece)` on up to `threads` threads (0: one
/// per core; `worker`, from 0, tells the threads apart for their own scratch), and hands each to
/// `take(k, piece)` on the calling thread in order of k, with at most `ahead` pieces made and not
/// taken yet, which bounds the memory they hold. A piece whose making throws is still taken, as
/// far as it was made, and then its exception is thrown, as a loop over the pieces would stop
/// there; an exception of `take` stops the work too. With one thread or one piece, everything
/// runs on the calling thread.
template <typename Piece>
void inOrder(std::size_t count, unsigned threads, std::size_t ahead,
             const std::function<void(unsigned, std::size_t, Piece &)> &make,
             const std::function<void(std::size_t, Piece &)> &take) {
  const std::size_t workers = std::min<std::size_t>(workThreads(threads), count);
  if (workers <= 1) {
    for (std::size_t k = 0; k < count; ++k) {
      Piece piece{};
      std::exception_ptr error;
      try {
        make(0, k, piece);
      } catch (...) {
        error = std::current_exception();
      }
      take(k, piece);
      if (error)
        std::rethrow_exception(error);
    }
    return;
  }
  ahead = std::max(ahead, workers);
  struct Slot {
    Piece piece{};
    std::exception_ptr error;
    bool made = false;
  };
  std::vector<Slot> slots(ahead);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, taken = 0;
  bool stop = false;
  const auto work = [&](unsigned worker) {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || next < taken + ahead; });
        if (stop || next >= count)
          return;
        k = next++;
      }
      Piece piece{};
      std::exception_ptr error;
      try {
        make(worker, k, piece);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      Slot &slot = slots[k % ahead];
      slot.piece = std::move(piece);
      slot.error = error;
      slot.made = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  const auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (std::thread &t : pool)
      t.join();
  };
  try {
    for (unsigned w = 0; w < workers; ++w)
      pool.emplace_back(work, w);
    for (std::size_t k = 0; k < count; ++k) {
      Piece piece{};
      std::exception_ptr error;
      {
        std::unique_lock<std::mutex> lock(mutex);
        Slot &slot = slots[k % ahead];
        changed.wait(lock, [&] { return slot.made; });
        piece = std::move(slot.piece);
        slot.piece = Piece{};
        error = slot.error;
        slot.error = nullptr;
        slot.made = false;
        taken = k + 1;
      }
      changed.notify_all();
      take(k, piece);
      if (error)
        std::rethrow_exception(error);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

} // namespace crossweave::io

namespace crossweave::io {

/// Jobs handed on one at a time by one thread (a reader cutting its input into batches), made
/// into results on up to `threads` threads, and taken in the order they were handed on, one at a
/// time, by whichever thread is free (so the handing on never waits for the taking). At most
/// `ahead` jobs are handed on and not taken yet: submit waits for the taking to catch up. The
/// first job whose making or taking throws stops the work: its exception is thrown by the next
/// submit or by finish, and nothing after it is taken. With one thread, each job is made and
/// taken by submit itself.
template <typename Job, typename Result> class InOrderPipeline {
public:
  InOrderPipeline(unsigned threads, std::size_t ahead,
                  std::function<void(unsigned, Job &, Result &)> make,
                  std::function<void(Result &)> take)
      : threads(workThreads(threads)), ahead(std::max<std::size_t>(ahead, 1)),
        make(std::move(make)), take(std::move(take)) {}
  InOrderPipeline(const InOrderPipeline &) = delete;
  InOrderPipeline &operator=(const InOrderPipeline &) = delete;
  ~InOrderPipeline() { stopAll(); }

  void submit(Job job) {
    if (threads <= 1) {
      Result result{};
      make(0, job, result);
      take(result);
      return;
    }
    // A thread a job until all are there: a small input starts few.
    if (pool.size() < threads) {
      const auto w = static_cast<unsigned>(pool.size());
      pool.emplace_back([this, w] { work(w); });
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return failure || submitted - turn < ahead; });
    if (failure)
      std::rethrow_exception(failure);
    jobs.push_back({submitted++, std::move(job)});
    changed.notify_all();
  }

  /// Waits until every job handed on is taken.
  void finish() {
    if (threads <= 1)
      return;
    std::exception_ptr error;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return failure || turn == submitted; });
      error = failure;
    }
    stopAll();
    if (error)
      std::rethrow_exception(error);
  }

private:
  struct Made {
    Result result{};
    std::exception_ptr error;
  };

  void work(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || !jobs.empty(); });
      if (stop)
        return;
      auto [k, job] = std::move(jobs.front());
      jobs.pop_front();
      const bool skip = failure != nullptr;
      lock.unlock();
      Made done;
      if (!skip) {
        try {
          make(worker, job, done.result);
        } catch (...) {
          done.error = std::current_exception();
        }
      }
      job = Job();
      lock.lock();
      made.emplace(k, std::move(done));
      // One thread at a time takes what is made, in order.
      if (draining)
        continue;
      draining = true;
      for (auto next = made.find(turn); next != made.end() && !failure; next = made.find(turn)) {
        Made taken = std::move(next->second);
        made.erase(next);
        lock.unlock();
        std::exception_ptr error = taken.error;
        if (!error) {
          try {
            take(taken.result);
          } catch (...) {
            error = std::current_exception();
          }
        }
        taken = Made();
        lock.lock();
        if (error)
          failure = error;
        else
          ++turn;
        changed.notify_all();
      }
      draining = false;
    }
  }

  void stopAll() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (std::thread &t : pool)
      t.join();
    pool.clear();
  }

  const unsigned threads;
  const std::size_t ahead;
  const std::function<void(unsigned, Job &, Result &)> make;
  const std::function<void(Result &)> take;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::size_t, Job>> jobs;
  std::map<std::size_t, Made> made;
  std::size_t submitted = 0, turn = 0;
  bool draining = false, stop = false;
  std::exception_ptr failure;
  std::vector<std::thread> pool;
};

} // namespace crossweave::io
