// SPDX-License-Identifier: MIT
// The replay of a crossing search as the plain scan of all ordered pairs would meet its
// crossings: one progress unit per pair, a check after each, and an early end that cuts it short.
#pragma once

#include "CrossingMap.h"
#include "CrossingSearch.h"
#include "ProgressCounter.h"

#include <brimel/Edge.h>
#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include <cassert>
#include <cstdint>
#include <vector>

namespace crossweave {

/// Asks `search` for its rows in order and hands every crossing to found(crossing) in scan order,
/// counting the n * n pair units of `segmentCount` segments with a check after each, the pair's
/// own unit after found() (which may raise the bound). Once a check ends the run no further
/// crossing is handed out and nothing more is reported.
template <typename Found>
void replaySearch(CrossingSearch &search, std::uint32_t segmentCount, ProgressCounter &progress,
                  Found &&found) {
  const std::uint64_t n = segmentCount;
  std::vector<Crossing> row;
  std::uint64_t pairsCounted = 0;
  for (std::uint32_t outer = 0; outer < n && !progress.hasEnded(); ++outer) {
    row.clear();
    search.crossingsOf(outer, row);
    for (const Crossing &c : row) {
      const std::uint64_t pair = outer * n + c.inner;
      assert(c.outer == outer && pair >= pairsCounted && "rows come in ascending inner order");
      if (!progress.countAndCheck(pair - pairsCounted))
        break;
      found(c);
      pairsCounted = pair + 1;
      if (!progress.countAndCheck())
        break;
    }
    if (!progress.hasEnded()) {
      progress.countAndCheck((outer + 1) * n - pairsCounted);
      pairsCounted = (outer + 1) * n;
    }
  }
}

/// The crossings that a replay applied to the graph, one node each, grouped by outer segment.
struct ReplayedCrossings {
  /// Crossings of outer segment r are inners[rowStarts[r], rowStarts[r + 1]).
  std::vector<std::uint64_t> rowStarts;
  std::vector<std::uint32_t> inners;
  /// Crossing k's node is firstCrossingNode.id + k while `consecutive`, else crossingNodes[k].
  brm::node firstCrossingNode;
  bool consecutive = true;
  std::vector<brm::node> crossingNodes;
};

/// Replays `search` over `segmentCount` segments, adding a crossing node for every crossing at
/// its position in `layout`, with origin id -1 in `originalElemProp` when given, and raising the
/// bound by 2 for each.
ReplayedCrossings replayCrossings(brm::Graph &graph, brm::LayoutProperty &layout,
                                  brm::IntegerProperty *originalElemProp, CrossingSearch &search,
                                  std::uint32_t segmentCount, ProgressCounter &progress);

/// subdivideEdges() over what a replay applied, in the form its crossing nodes allow.
void subdivideReplayed(brm::Graph &graph, const brm::LayoutProperty &layout,
                       brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                       const CrossingMap &crossingPoints, const ReplayedCrossings &found,
                       ProgressCounter &progress);

} // namespace crossweave
