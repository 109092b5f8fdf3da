// SPDX-License-Identifier: MIT
// The room the host's graph has made for its elements, for the properties attached to it: an
// array that must grow takes that much at once rather than doubling its way there.
#pragma once

#include <cstddef>

namespace brm {

class Graph;

/// The nodes `graph` has room for (its reserve included); 0 for a graph of another kind.
std::size_t nodeRoom(const Graph *graph);
/// The edge ids `graph` has room for (its reserve included); 0 for a graph of another kind.
std::size_t edgeRoom(const Graph *graph);

} // namespace brm
