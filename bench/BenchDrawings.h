// SPDX-License-Identifier: MIT
// Generated drawings for the benchmarks: sparse nearest-neighbour drawings with a few long
// edges, dense drawings of long random edges, axis-parallel lattices, stars, fans and clusters.
#pragma once

#include "CrossingSearch.h"

#include <brimel/Graph.h>
#include <brimel/LayoutProperty.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace crossweave_bench {

/// The kinds of drawing the benchmarks run on: the three of every size, and those where long
/// segments crowd cells (a star, rays without a hub), a few dense clusters in a large empty box,
/// one node at a huge coordinate, and the local edges they compare with.
enum class Workload { Sparse, Dense, Lattice, Local, Star, Radial, Clustered, Huge };

/// The workload's name in benchmark names.
std::string nameOf(Workload w);

/// A drawing as node positions and edges between them.
struct BenchDrawing {
  std::vector<brm::Coord> nodes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
};

/// The drawing of `workload` with about `edges` edges, generated once and then kept.
const BenchDrawing &drawingOf(Workload workload, std::size_t edges);

/// The segments of `d` as a run collects them (edge ids in creation order).
std::vector<crossweave::Segment> segmentsOf(const BenchDrawing &d);

/// A graph holding `d` with its positions in "viewLayout".
std::unique_ptr<brm::Graph> graphOf(const BenchDrawing &d);

} // namespace crossweave_bench
