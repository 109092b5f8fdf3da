// SPDX-License-Identifier: MIT
// Independent checks of a planarized drawing: exact crossing tests on float positions, and the
// consistency of chains and crossing nodes.
#pragma once

#include "PluginHarness.h"

#include <map>
#include <set>

namespace crossweave_test {

__extension__ using Wide = __int128;

/// Exact orientation of c against the line a-b, for coordinates that are multiples of 2^-23
/// below 2^40 (every float in [1, 1e6] is): scaled to integers, the products fit in 128 bits.
inline int orientation(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c) {
  auto fixed = [](float v) { return static_cast<Wide>(static_cast<double>(v) * 8388608.0); };
  const Wide d = (fixed(b.getX()) - fixed(a.getX())) * (fixed(c.getY()) - fixed(a.getY())) -
                 (fixed(b.getY()) - fixed(a.getY())) * (fixed(c.getX()) - fixed(a.getX()));
  return (d > 0) - (d < 0);
}

/// Whether segments p1-p2 and q1-q2 cross at a point inside both (touching does not count).
inline bool properlyCross(const brm::Coord &p1, const brm::Coord &p2, const brm::Coord &q1,
                          const brm::Coord &q2) {
  return orientation(p1, p2, q1) * orientation(p1, p2, q2) < 0 &&
         orientation(q1, q2, p1) * orientation(q1, q2, p2) < 0;
}

/// Checks that the planarized `g` is a consistent drawing: every input edge (ids below
/// `inputEdges`, with ends `inputEnds`) is either present unchanged or gone and replaced by a
/// chain of edges with its origin id, leading from its source to its target through crossing
/// nodes; every crossing node (ids from `inputNodes` on) lies on exactly two such chains.
inline void expectConsistent(const brm::Graph &g, const brm::IntegerProperty &origin,
                             unsigned inputNodes,
                             const std::vector<std::pair<brm::node, brm::node>> &inputEnds) {
  std::map<int, std::vector<brm::edge>> chains;
  std::unique_ptr<brm::Iterator<brm::edge>> it(g.getAllEdges());
  while (it->hasNext()) {
    const brm::edge e = it->next();
    if (e.id >= inputEnds.size())
      chains[origin.getEdgeValue(e)].push_back(e);
  }
  for (unsigned id = 0; id < inputEnds.size(); ++id) {
    const brm::edge e(id);
    const bool present = g.isElement(e);
    ASSERT_NE(present, chains.count(static_cast<int>(id)) != 0) << "edge " << id;
    if (present)
      continue;
    // Walk the chain: consecutive chain edges, created in order along it.
    brm::node at = inputEnds[id].first;
    for (const brm::edge c : chains[static_cast<int>(id)]) {
      ASSERT_EQ(g.source(c), at) << "chain of edge " << id << " is broken";
      at = g.target(c);
    }
    EXPECT_EQ(at, inputEnds[id].second) << "chain of edge " << id << " misses its target";
  }
  for (unsigned n = inputNodes; n < g.getNodeCount(); ++n) {
    EXPECT_EQ(g.indeg(brm::node(n)), 2u) << "crossing node " << n;
    EXPECT_EQ(g.outdeg(brm::node(n)), 2u) << "crossing node " << n;
  }
}

} // namespace crossweave_test
