// SPDX-License-Identifier: MIT
// Counting from the result's arrays: crossing nodes are those of origin -1; a chain's inner
// nodes of another origin lie inside its edge; two edges with a piece between the same two nodes
// overlap.
#include "Count.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace crossweave::app {

namespace {

// Gives one key for an unordered pair: the smaller number takes the high 32 bits, so (7, 3) and
// (3, 7) both become 3 << 32 | 7. It serves for node pairs and for input edge pairs alike, which
// are kept in separate containers.
std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) {
  if (a > b)
    std::swap(a, b);
  return std::uint64_t(a) << 32 | b;
}

// "1 crossing point", "2 crossing points"; `many` where the plural is not `what` and "s".
std::string plural(std::size_t n, const char *what, const char *many = nullptr) {
  // Only exactly 1 takes the singular, so zero reads "0 nodes".
  const std::string name = n == 1 ? what : many ? many : std::string(what) + "s";
  return std::to_string(n) + ' ' + name;
}

} // namespace

// Walks the result's pieces once to gather crossings, node-in-edge incidences and shared pieces,
// then derives the pair counts from these. The mode name is not filled in here and keeps its
// default until a caller sets it.
MeetingCounts countMeetings(const DrawingView &input, const PlanarDrawing &result, bool exact) {
  MeetingCounts counts;
  counts.exact = exact;
  counts.stopped = result.stopped;
  counts.nodes = input.nodeCount;
  counts.edges = input.edgeCount;
  const std::size_t nodes = result.nodeCount();
  // Input edges through each crossing node, and where it sits.
  std::vector<std::uint32_t> through(nodes, 0);
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> pieceEdges;
  std::unordered_set<std::uint64_t> incidences; // (node, input edge)
  // Each round takes one run of consecutive pieces with the same origin. This needs the pieces of
  // an input edge to be adjacent and in chain order.
  for (std::size_t j = 0; j < result.edgeCount();) {
    const std::int32_t origin = result.edgeOrigin[j];
    std::size_t end = j + 1;
    while (end < result.edgeCount() && result.edgeOrigin[end] == origin)
      ++end;
    // Every piece, also an edge left whole: two edges between the same two nodes overlap.
    for (std::size_t k = j; k < end; ++k)
      if (result.edges[2 * k] != result.edges[2 * k + 1])
        pieceEdges[pairKey(result.edges[2 * k], result.edges[2 * k + 1])].push_back(
            static_cast<std::uint32_t>(origin));
    // The start of every piece but the first is an inner node: the pieces (4, 9), (9, 6) give 9. A
    // run of one piece has none.
    if (end - j > 1) {
      for (std::size_t k = j + 1; k < end; ++k) {
        const std::uint32_t inner = result.edges[2 * k];
        if (result.nodeOrigin[inner] < 0)
          ++through[inner];
        else
          incidences.insert(std::uint64_t(inner) << 32 | static_cast<std::uint32_t>(origin));
      }
    }
    j = end;
  }
  // Crossing nodes on a node of the drawing, found by position.
  std::set<std::pair<double, double>> nodePositions;
  // Positions are compared for exact equality, without a tolerance.
  const auto positionKey = [&](std::size_t n) {
    return std::make_pair(result.xy[2 * n] + 0.0, result.xy[2 * n + 1] + 0.0); // -0 is 0
  };
  for (std::size_t n = 0; n < nodes; ++n)
    if (result.nodeOrigin[n] >= 0)
      nodePositions.insert(positionKey(n));
  for (std::size_t n = 0; n < nodes; ++n) {
    if (result.nodeOrigin[n] >= 0)
      continue;
    ++counts.crossingNodes;
    // Three edges through one point make 3 * 2 / 2 = 3 pairs. Widening before the multiplication
    // keeps large products from wrapping at 32 bits, and a node with no edge through it adds 0.
    counts.crossingPairs += std::size_t(through[n]) * (through[n] - 1) / 2;
    counts.crossingsOnNodes += nodePositions.count(positionKey(n));
  }
  counts.nodesOnEdges = incidences.size();

  // Edges with an end inside another: the input edges at each node that lies inside one.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> endsAt;
  // Only nodes inside some edge get an entry, so the scan below passes over all other ends. The
  // lookup relies on the drawing's nodes having the same numbers in the result.
  for (const std::uint64_t incidence : incidences)
    endsAt.emplace(static_cast<std::uint32_t>(incidence >> 32), std::vector<std::uint32_t>());
  if (!endsAt.empty())
    for (std::size_t e = 0; e < input.edgeCount; ++e)
      for (const std::uint32_t end : {input.edges[2 * e], input.edges[2 * e + 1]}) {
        const auto found = endsAt.find(end);
        // Edges are visited in ascending order, so comparing with the last entry is enough to keep
        // an edge whose two ends are the same node from being listed twice.
        if (found != endsAt.end() &&
            (found->second.empty() || found->second.back() != static_cast<std::uint32_t>(e)))
          found->second.push_back(static_cast<std::uint32_t>(e));
      }
  // A set, because one pair can turn up through several incidences: if both ends of edge 5 lie
  // inside edge 2, the pair (2, 5) still counts once.
  std::unordered_set<std::uint64_t> touching;
  for (const std::uint64_t incidence : incidences) {
    const auto inside = static_cast<std::uint32_t>(incidence);
    for (const std::uint32_t e : endsAt[static_cast<std::uint32_t>(incidence >> 32)])
      if (e != inside)
        touching.insert(pairKey(e, inside));
  }
  counts.touchingPairs = touching.size();

  std::unordered_set<std::uint64_t> overlapping;
  for (auto &[piece, edges] : pieceEdges) {
    // Duplicates must go first, or an edge that runs over the same piece twice would be paired
    // with itself. Edges that share several pieces are merged by the set.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (std::size_t a = 0; a < edges.size(); ++a)
      for (std::size_t b = a + 1; b < edges.size(); ++b)
        overlapping.insert(pairKey(edges[a], edges[b]));
  }
  counts.overlappingPairs = overlapping.size();
  return counts;
}

std::string countLine(const MeetingCounts &c) {
  std::string line = plural(c.nodes, "node") + ", " + plural(c.edges, "edge") + ": ";
  // Touching and overlapping pairs and nodes on edges are told only in the exact mode; the other
  // wording leaves out the pair count, as each crossing node stands for one pair.
  if (c.exact)
    line += plural(c.crossingNodes, "crossing point") + " (" +
            plural(c.crossingPairs, "crossing pair") + "), " +
            plural(c.touchingPairs, "touching pair") + ", " +
            plural(c.overlappingPairs, "overlapping pair") + ", " +
            plural(c.nodesOnEdges, "node on an edge", "nodes on edges") + "; " +
            std::to_string(c.crossingsOnNodes) + " of the crossing points at a node's position";
  else
    line += plural(c.crossingNodes, "crossing node") + ", one per crossing pair; " +
            std::to_string(c.crossingsOnNodes) + " of them at a node's position";
  if (c.stopped)
    line += "; stopped before the end: more may remain";
  return line;
}

std::string countJson(const MeetingCounts &c) {
  // Each field brings its own leading comma, so the mode has to stay first in the object.
  const auto field = [](const char *name, std::size_t value) {
    return std::string(",\"") + name + "\":" + std::to_string(value);
  };
  std::string json = std::string("{\"mode\":\"") + c.mode + '"';
  json += field("nodes", c.nodes) + field("edges", c.edges);
  json += field("crossing_nodes", c.crossingNodes) + field("crossing_pairs", c.crossingPairs);
  // Outside the exact mode these keys are absent rather than zero, so a reader can't mistake them
  // for a count of none.
  if (c.exact)
    json += field("touching_pairs", c.touchingPairs) +
            field("overlapping_pairs", c.overlappingPairs) +
            field("nodes_on_edges", c.nodesOnEdges);
  json += field("crossings_at_nodes", c.crossingsOnNodes);
  json += std::string(",\"stopped\":") + (c.stopped ? "true" : "false") + '}';
  return json;
}

} // namespace crossweave::app
