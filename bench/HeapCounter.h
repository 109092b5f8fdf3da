// SPDX-License-Identifier: MIT
// Heap accounting for the benchmarks: the process's operator new and delete, counted.
#pragma once

#include <cstddef>

namespace crossweave_bench {

/// Bytes held through operator new right now.
std::size_t heapInUse();
/// The most bytes held since the last resetHeapPeak().
std::size_t heapPeak();
/// Starts a new peak from the bytes held now.
void resetHeapPeak();

} // namespace crossweave_bench
