// SPDX-License-Identifier: MIT
// Work done in numbered pieces on several threads and used in order of the pieces: a writer's
// text made a run of elements at a time, a reader's parsed batches taken into the drawing.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace crossweave::io {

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
