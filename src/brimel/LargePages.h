// SPDX-License-Identifier: MIT
// Growing the host's large arrays: a run that adds millions of elements otherwise spends much of
// its time faulting in and clearing small pages, one at a time, on the thread that adds them.
// Arrays grown by steps get large pages; room reserved ahead is faulted in on the machine's
// threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace brm {

/// Asks the system for large pages under the storage of `values`; only a hint, no value changes.
template <typename T> void adviseLargePages(const std::vector<T> &values) {
#ifdef __linux__
  constexpr std::uintptr_t page = std::uintptr_t(1) << 21;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(values.data());
  const std::uintptr_t end = begin + values.capacity() * sizeof(T);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
  if (last > first)
    madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
  (void)values;
#endif
}

/// Faults in the pages of [begin, begin + bytes), storage that holds no element yet, ahead of
/// its first write, on the machine's threads: the system clears a fresh page on the thread that
/// first touches it, one page at a time, so an array of hundreds of megabytes filled by one
/// thread otherwise spends much of its filling in that clearing. The threads write zeros in
/// parts of whole page tables (2 MB of pages each, aligned), so that no two of them fault pages
/// in under one table's lock.
inline void populateAhead(void *begin, std::size_t bytes) {
  constexpr std::uintptr_t part = std::uintptr_t(4) << 20;
  // Below a few parts a thread costs about what it saves.
  if (bytes < 8 * part)
    return;
  auto *at = static_cast<unsigned char *>(begin);
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t to = from + bytes, first = from & ~(part - 1);
  const std::uintptr_t parts = (to - first + part - 1) / part;
  const auto threads = static_cast<unsigned>(
      std::min<std::uintptr_t>(parts, std::clamp(std::thread::hardware_concurrency(), 1u, 16u)));
  auto touch = [&](unsigned t) {
    for (std::uintptr_t k = t; k < parts; k += threads) {
      const std::uintptr_t a = std::max(from, first + k * part);
      const std::uintptr_t b = std::min(to, first + (k + 1) * part);
      std::memset(at + (a - from), 0, b - a);
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(touch, t);
    } catch (const std::system_error &) {
      touch(t); // no room for another thread: this one does its parts too
    }
  }
  touch(0);
  for (std::thread &w : workers)
    w.join();
}

/// Grows `values` geometrically ahead of a push_back that would, so the new array gets the hint.
template <typename T> void growForOneMore(std::vector<T> &values) {
  if (values.size() == values.capacity()) {
    values.reserve(values.empty() ? 16 : 2 * values.size());
    adviseLargePages(values);
  }
}

} // namespace brm
