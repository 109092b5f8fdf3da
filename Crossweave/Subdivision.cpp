// SPDX-License-Identifier: MIT
// Chains through the crossing nodes, one per crossed edge, in ascending edge id.
#include "Subdivision.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace crossweave {

namespace {

// A crossing node with its position as one integer in position order.
struct KeyedPoint {
  std::uint64_t key;
  brm::node theNode;
};

// An unsigned key in the order of the float values (an exact comparison), -0 as +0; NaN, which
// that comparison does not order, lands beyond the infinities.
std::uint32_t orderKey(float f) {
  if (f == 0)
    f = 0;
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

bool keyThenNode(const KeyedPoint &a, const KeyedPoint &b) {
  return a.key < b.key || (a.key == b.key && a.theNode.id < b.theNode.id);
}

// A stable least-significant-digit radix sort of points[0, count) on bytes [from, to) of the
// key, leaving out the bytes that all of them share; `scratch` holds at least `count`.
void radixOnBytes(KeyedPoint *points, std::size_t count, KeyedPoint *scratch, unsigned from,
                  unsigned to) {
  std::uint32_t counts[8][256] = {};
  for (std::size_t k = 0; k < count; ++k)
    for (unsigned d = from; d < to; ++d)
      ++counts[d][(points[k].key >> (8 * d)) & 0xff];
  KeyedPoint *source = points, *target = scratch;
  for (unsigned d = from; d < to; ++d) {
    std::uint32_t *bucket = counts[d];
    if (bucket[(points[0].key >> (8 * d)) & 0xff] == count)
      continue;
    std::uint32_t sum = 0;
    for (unsigned b = 0; b < 256; ++b) {
      const std::uint32_t c = bucket[b];
      bucket[b] = sum;
      sum += c;
    }
    for (std::size_t k = 0; k < count; ++k)
      target[bucket[(source[k].key >> (8 * d)) & 0xff]++] = source[k];
    std::swap(source, target);
  }
  if (source != points)
    std::copy(source, source + count, points);
}

// Sorts `points`, which come in ascending node id, by key, equal keys in ascending node id.
// Short lists go by comparison. Long ones are spread into buckets by x; when all their points
// share x they go by a stable radix sort on x and then on y.
void sortByKey(std::vector<KeyedPoint> &points, std::vector<KeyedPoint> &scratch,
               std::vector<std::uint32_t> &buckets) {
  constexpr std::size_t shortList = 64;
  if (points.size() < shortList) {
    std::sort(points.begin(), points.end(), keyThenNode);
    return;
  }
  // Spread over about one bucket a point by x's key, scaled: the bucket is monotone in the
  // key, so a pass of counting and one of moving leave only the buckets to sort, most of them
  // holding a point or two.
  std::uint32_t low = UINT32_MAX, high = 0;
  for (const KeyedPoint &p : points) {
    const std::uint32_t x = static_cast<std::uint32_t>(p.key >> 32);
    low = std::min(low, x);
    high = std::max(high, x);
  }
  if (low != high) {
    const std::size_t count = points.size();
    const std::uint64_t scale = (std::uint64_t(count) << 32) / (std::uint64_t(high - low) + 1);
    auto bucketOf = [&](const KeyedPoint &p) {
      return static_cast<std::uint32_t>(((p.key >> 32) - low) * scale >> 32);
    };
    buckets.assign(count + 1, 0);
    for (const KeyedPoint &p : points)
      ++buckets[bucketOf(p) + 1];
    for (std::size_t b = 0; b < count; ++b)
      buckets[b + 1] += buckets[b];
    scratch.resize(count);
    for (const KeyedPoint &p : points)
      scratch[buckets[bucketOf(p)]++] = p;
    // Each bucket's end is now the next one's start.
    std::size_t start = 0;
    for (std::size_t b = 0; b < count; ++b) {
      const std::size_t end = buckets[b];
      if (end - start > 32)
        std::sort(scratch.begin() + std::ptrdiff_t(start), scratch.begin() + std::ptrdiff_t(end),
                  keyThenNode);
      else
        for (std::size_t k = start + 1; k < end; ++k) {
          const KeyedPoint p = scratch[k];
          std::size_t j = k;
          for (; j > start && keyThenNode(p, scratch[j - 1]); --j)
            scratch[j] = scratch[j - 1];
          scratch[j] = p;
        }
      start = end;
    }
    points.swap(scratch);
    return;
  }
  scratch.resize(points.size());
  radixOnBytes(points.data(), points.size(), scratch.data(), 4, 8);
  for (std::size_t run = 0; run < points.size();) {
    std::size_t end = run + 1;
    while (end < points.size() && points[end].key >> 32 == points[run].key >> 32)
      ++end;
    if (end - run >= shortList)
      radixOnBytes(points.data() + run, end - run, scratch.data(), 0, 4);
    else if (end - run > 1)
      std::sort(points.begin() + std::ptrdiff_t(run), points.begin() + std::ptrdiff_t(end),
                keyThenNode);
    run = end;
  }
}

// Crossing k is node nodes[k], or node firstNode + k when `nodes` is null.
void subdivide(brm::Graph &graph, const brm::LayoutProperty &layout,
               brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
               const CrossingMap &crossingPoints, const brm::node *nodes, std::uint32_t firstNode,
               ProgressCounter &progress) {
  std::vector<std::uint32_t> crossed;
  for (std::uint32_t s = 0; s < edges.size(); ++s)
    if (crossingPoints.hasEntry(s))
      crossed.push_back(s);
  // The host usually yields edges in ascending id already; the sort only guards the order.
  if (!std::is_sorted(crossed.begin(), crossed.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return edges[a] < edges[b]; }))
    std::sort(crossed.begin(), crossed.end(),
              [&](std::uint32_t a, std::uint32_t b) { return edges[a] < edges[b]; });

  // Every crossing's key, read from the layout in crossing order, once: the chains then read
  // them out of order from a smaller array that can be fetched ahead.
  std::vector<std::uint64_t> keys(crossingPoints.crossingCount());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const brm::Coord c =
        layout.getNodeValue(nodes == nullptr ? brm::node(firstNode + std::uint32_t(k)) : nodes[k]);
    keys[k] = std::uint64_t(orderKey(c.getX())) << 32 | orderKey(c.getY());
  }
  constexpr std::ptrdiff_t keyLookahead = 16;
  std::vector<KeyedPoint> edgePoints, scratch;
  std::vector<std::uint32_t> buckets;
  for (const std::uint32_t s : crossed) {
    const brm::edge e = edges[s];
    // Keys compare exactly (so -0 ties with +0); crossings at one position chain in discovery
    // order, the order of their node ids, which the map keeps.
    edgePoints.clear();
    const std::pair<brm::node, brm::node> eEnds = graph.getEnds(e);
    const brm::Coord c1 = layout.getNodeValue(eEnds.first);
    const brm::Coord c2 = layout.getNodeValue(eEnds.second);
    // Crossings go in order along the axis the edge extends most along: x then y for an edge
    // at most 45 degrees from horizontal, y then x for a steeper one, whose x steps can be
    // below the float rounding of the crossing positions and would put them out of order.
    const bool steep =
        std::abs(double(c2.getX()) - c1.getX()) < std::abs(double(c2.getY()) - c1.getY());
    const std::uint32_t *const first = crossingPoints.begin(s), *const last = crossingPoints.end(s);
    for (const std::uint32_t *k = first; k != last; ++k) {
      // The crossings where the edge is the inner segment are spread over all of them.
      if (last - k > keyLookahead)
        __builtin_prefetch(&keys[k[keyLookahead]]);
      const brm::node n = nodes == nullptr ? brm::node(firstNode + *k) : nodes[*k];
      const std::uint64_t key = keys[*k];
      edgePoints.push_back(KeyedPoint{steep ? key << 32 | key >> 32 : key, n});
    }
    sortByKey(edgePoints, scratch, buckets);

    graph.removeEdge(e, false);
    // The chain always leaves the source and enters the target; it meets the crossings in
    // that order from whichever end comes first in it.
    // (A steep edge's ends differ in y.)
    const bool targetFirst = steep ? c2.getY() < c1.getY() : CrossingPointData::compare(c2, c1);
    if (targetFirst)
      std::reverse(edgePoints.begin(), edgePoints.end());

    auto chainEdge = [&](brm::node from, brm::node to) {
      const brm::edge sEdge = graph.createEdge(from, to);
      if (originalElemProp != nullptr)
        originalElemProp->setEdgeValue(sEdge, static_cast<int>(e.id));
    };
    chainEdge(eEnds.first, edgePoints.front().theNode);
    progress.count();
    for (std::size_t k = 0; k + 1 < edgePoints.size(); ++k) {
      chainEdge(edgePoints[k].theNode, edgePoints[k + 1].theNode);
      progress.countAndCheck();
    }
    chainEdge(edgePoints.back().theNode, eEnds.second);
    progress.count();
  }
}

} // namespace

void subdivideEdges(brm::Graph &graph, const brm::LayoutProperty &layout,
                    brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                    const CrossingMap &crossingPoints, const std::vector<brm::node> &crossingNodes,
                    ProgressCounter &progress) {
  // The run creates the crossing nodes one after the other, so their ids are usually a range:
  // then a record's node is found without a look-up in crossingNodes.
  assert(std::is_sorted(crossingNodes.begin(), crossingNodes.end()) &&
         "crossing node ids ascend with their index");
  const std::uint32_t firstNode = crossingNodes.empty() ? 0 : crossingNodes.front().id;
  bool consecutive = true;
  for (std::size_t k = 0; k < crossingNodes.size() && consecutive; ++k)
    consecutive = crossingNodes[k].id == firstNode + k;
  subdivide(graph, layout, originalElemProp, edges, crossingPoints,
            consecutive ? nullptr : crossingNodes.data(), firstNode, progress);
}

void subdivideEdges(brm::Graph &graph, const brm::LayoutProperty &layout,
                    brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                    const CrossingMap &crossingPoints, brm::node firstCrossingNode,
                    ProgressCounter &progress) {
  subdivide(graph, layout, originalElemProp, edges, crossingPoints, nullptr, firstCrossingNode.id,
            progress);
}

} // namespace crossweave
