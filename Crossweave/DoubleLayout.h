// SPDX-License-Identifier: MIT
// Node positions in double precision, which a host may hand the plug-in beside its own
// single-precision layout so that a run decides on the numbers the host really holds.
#pragma once

#include <cstddef>
#include <vector>

namespace crossweave {

/// x and y of node id i at xy[2i] and xy[2i + 1]. A run reads the positions of the graph's
/// nodes from it and writes those of the nodes it adds or moves; every node id of the graph
/// must have its two values.
struct DoubleLayout {
  std::vector<double> xy;

  /// Whether node id `id` has its two values.
  bool holds(std::size_t id) const { return 2 * id + 1 < xy.size(); }
};

} // namespace crossweave
