// SPDX-License-Identifier: MIT
// Growing the host's large arrays under large pages: a run that adds millions of elements
// otherwise spends much of its time faulting in and clearing small pages.
#pragma once

#include <cstdint>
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

/// Grows `values` geometrically ahead of a push_back that would, so the new array gets the hint.
template <typename T> void growForOneMore(std::vector<T> &values) {
  if (values.size() == values.capacity()) {
    values.reserve(values.empty() ? 16 : 2 * values.size());
    adviseLargePages(values);
  }
}

} // namespace brm
