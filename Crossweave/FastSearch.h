// SPDX-License-Identifier: MIT
// The output-sensitive crossing search.
#pragma once

#include "CrossingSearch.h"

namespace crossweave {

/// A search with the results of makePlainScan, found through a candidate filter.
std::unique_ptr<CrossingSearch> makeFastSearch(const std::vector<Segment> &segments,
                                               const CrossingTest &test);
/// The same search, its index built on `threads` threads (the same index on any number).
std::unique_ptr<CrossingSearch> makeFastSearch(const std::vector<Segment> &segments,
                                               const CrossingTest &test, unsigned threads);

} // namespace crossweave
