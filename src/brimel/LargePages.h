// SPDX-License-Identifier: MIT
// Growing the host's large arrays: a run that adds millions of elements otherwise spends much of
// its time faulting in and clearing small pages, one at a time, on the thread that adds them.
// Arrays grown by steps get large pages; room reserved ahead is faulted in on a few threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

/// Faults in the pages of [begin, begin + bytes) ahead of their first write, on a few threads,
/// without changing what they hold. The system clears a fresh page on the thread that first
/// touches it, so an array of hundreds of megabytes filled by one thread otherwise spends much
/// of its filling in that clearing, one page at a time. Only a hint: nothing happens where the
/// system cannot do it.
inline void populateAhead(const void *begin, std::size_t bytes) {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  constexpr std::uintptr_t page = 4096;
  // Below this a thread costs about what it saves.
  constexpr std::size_t worthThreads = std::size_t(32) << 20;
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(page - 1);
  if (last <= first || last - first < worthThreads)
    return;
  // More threads than a few contend for the process's page tables.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const std::uintptr_t part = ((last - first) / threads + page - 1) & ~(page - 1);
  auto populate = [](std::uintptr_t from, std::uintptr_t to) {
    if (to > from)
      madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) {
    const std::uintptr_t from = std::min(last, first + t * part), to = std::min(last, from + part);
    try {
      workers.emplace_back(populate, from, to);
    } catch (const std::system_error &) {
      populate(from, to); // no room for another thread: this one does that part too
    }
  }
  populate(first, std::min(last, first + part));
  for (std::thread &w : workers)
    w.join();
#else
  (void)begin;
  (void)bytes;
#endif
}

/// Grows `values` geometrically ahead of a push_back that would, so the new array gets the hint.
template <typename T> void growForOneMore(std::vector<T> &values) {
  if (values.size() == values.capacity()) {
    values.reserve(values.empty() ? 16 : 2 * values.size());
    adviseLargePages(values);
  }
}

} // namespace brm
