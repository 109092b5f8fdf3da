// The exact arrangement: proper crossings from the search with the exact test, nodes found
// exactly inside edges, and per edge the exact order of its points, which also tells which
// points coincide.
//
// Every point where an edge must be split is either a proper crossing of two edges or the
// position of a node that lies strictly inside it; the ends of a collinear overlap are end
// nodes of one edge inside the other, so overlaps need nothing else. Each such point is an
// element: a crossing record, or a node point (one node per distinct position, the one of
// smallest id). Along one edge the elements are sorted by their exact coordinate on the axis the
// edge extends most along, which is monotone along it; elements that compare equal there are
// the same point and are united. Two records at one point always share an edge or meet through
// a chain of records that do (two edges through a point cross there unless collinear, and the
// search finds rows in order), so the union gives one class per point, and a class holds at
// most one node point. A class gets the node of its node point, or else one new node.
#include "ExactArrangement.h"

#include "CrossingMap.h"
#include "ExactGeometry.h"
#include "FastSearch.h"
#include "Replay.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace crossweave {

namespace {

// A node found strictly inside a segment.
struct Incidence {
  brm::node theNode;
  brm::Coord position;
  std::uint32_t segment;
};

// The node points and where they lie inside segments: per position the node of smallest id.
std::vector<Incidence> findIncidences(brm::Graph &graph, const brm::LayoutProperty &layout,
                                      const std::vector<Segment> &segments,
                                      CrossingSearch &search) {
  std::vector<Incidence> found;
  std::vector<std::uint32_t> candidates;
  const std::unique_ptr<brm::Iterator<brm::node>> nodes(graph.getAllNodes());
  while (nodes->hasNext()) {
    const brm::node n = nodes->next();
    const brm::Coord p = layout.getNodeValue(n);
    if (!std::isfinite(p.getX()) || !std::isfinite(p.getY()))
      continue;
    candidates.clear();
    search.segmentsNear(p, candidates);
    for (const std::uint32_t s : candidates) {
      const Segment &segment = segments[s];
      if (!std::isfinite(segment.source.getX()) || !std::isfinite(segment.source.getY()) ||
          !std::isfinite(segment.target.getX()) || !std::isfinite(segment.target.getY()))
        continue;
      if (segment.source.getX() == segment.target.getX() &&
          segment.source.getY() == segment.target.getY())
        continue;
      if (exact::strictlyInside(p, segment.source, segment.target))
        found.push_back(Incidence{n, p, s});
    }
  }
  // Nodes at one position lie inside the same segments: keep the one of smallest id.
  auto samePlace = [](const Incidence &a, const Incidence &b) {
    return a.position.getX() == b.position.getX() && a.position.getY() == b.position.getY();
  };
  std::sort(found.begin(), found.end(), [](const Incidence &a, const Incidence &b) {
    if (a.position.getX() != b.position.getX())
      return a.position.getX() < b.position.getX();
    if (a.position.getY() != b.position.getY())
      return a.position.getY() < b.position.getY();
    if (a.theNode.id != b.theNode.id)
      return a.theNode.id < b.theNode.id;
    return a.segment < b.segment;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < found.size();) {
    std::size_t end = i;
    while (end < found.size() && samePlace(found[i], found[end]))
      ++end;
    for (std::size_t j = i; j < end && found[j].theNode == found[i].theNode; ++j)
      found[kept++] = found[j];
    i = end;
  }
  found.resize(kept);
  return found;
}

// Classes of elements that are one point, by union with path halving.
class PointClasses {
public:
  explicit PointClasses(std::size_t count) : parent(count) {
    for (std::size_t i = 0; i < count; ++i)
      parent[i] = static_cast<std::uint32_t>(i);
  }
  std::uint32_t find(std::uint32_t e) {
    while (parent[e] != e) {
      parent[e] = parent[parent[e]];
      e = parent[e];
    }
    return e;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b)
      parent[std::max(a, b)] = std::min(a, b);
  }

private:
  std::vector<std::uint32_t> parent;
};

// An element on one segment with its coordinate along the segment's main axis.
struct AxisItem {
  double key, error;
  std::uint32_t element;
};

class Arrangement {
public:
  Arrangement(const std::vector<Segment> &segments, const std::vector<CrossingPair> &pairs,
              const std::vector<Incidence> &incidences)
      : segments(segments), pairs(pairs), incidences(incidences) {}

  // The elements on segment s: its crossings (map records) and its incidences, sorted along
  // its axis from its source to its target; elements at one point are united in `classes`.
  void orderAlong(std::uint32_t s, const std::uint32_t *crossingsBegin,
                  const std::uint32_t *crossingsEnd, const std::uint32_t *incidenceBegin,
                  const std::uint32_t *incidenceEnd, PointClasses &classes,
                  std::vector<std::uint32_t> &ordered);

private:
  // The exact coordinate of an element along axis `alongX` of segment s.
  mpq_class exactKey(std::uint32_t s, std::uint32_t element, bool alongX) const {
    if (element >= pairs.size()) {
      const brm::Coord &p = incidences[element - pairs.size()].position;
      return mpq_class(double(alongX ? p.getX() : p.getY()));
    }
    const Segment &here = segments[s], &other = segments[otherOf(s, element)];
    const exact::ExactPoint point =
        exact::exactCrossing(here.source, here.target, other.source, other.target);
    return alongX ? point.x : point.y;
  }
  std::uint32_t otherOf(std::uint32_t s, std::uint32_t crossing) const {
    return pairs[crossing].outer == s ? pairs[crossing].inner : pairs[crossing].outer;
  }
  // -1, 0, 1 as a's coordinate is below, equal to or above b's, exactly.
  int compare(std::uint32_t s, const AxisItem &a, const AxisItem &b, bool alongX) const {
    const double gap = b.key - a.key, margin = 2 * (a.error + b.error);
    if (gap > margin)
      return -1;
    if (-gap > margin)
      return 1;
    return cmp(exactKey(s, a.element, alongX), exactKey(s, b.element, alongX));
  }

  const std::vector<Segment> &segments;
  const std::vector<CrossingPair> &pairs;
  const std::vector<Incidence> &incidences;
  std::vector<AxisItem> items;
};

void Arrangement::orderAlong(std::uint32_t s, const std::uint32_t *crossingsBegin,
                             const std::uint32_t *crossingsEnd,
                             const std::uint32_t *incidenceBegin,
                             const std::uint32_t *incidenceEnd, PointClasses &classes,
                             std::vector<std::uint32_t> &ordered) {
  const Segment &here = segments[s];
  const double dx = double(here.target.getX()) - here.source.getX();
  const double dy = double(here.target.getY()) - here.source.getY();
  const bool alongX = std::abs(dx) >= std::abs(dy); // then dx != 0: the segment has length
  items.clear();
  for (const std::uint32_t *k = crossingsBegin; k != crossingsEnd; ++k) {
    const Segment &other = segments[otherOf(s, *k)];
    const exact::ApproxPoint p =
        exact::approximateCrossing(here.source, here.target, other.source, other.target);
    const exact::Bounded &b = alongX ? p.x : p.y;
    items.push_back(AxisItem{b.value, b.error, *k});
  }
  for (const std::uint32_t *i = incidenceBegin; i != incidenceEnd; ++i) {
    const brm::Coord &p = incidences[*i].position;
    items.push_back(
        AxisItem{double(alongX ? p.getX() : p.getY()), 0, std::uint32_t(pairs.size() + *i)});
  }
  std::sort(items.begin(), items.end(), [&](const AxisItem &a, const AxisItem &b) {
    return compare(s, a, b, alongX) < 0;
  });
  for (std::size_t k = 1; k < items.size(); ++k)
    if (compare(s, items[k - 1], items[k], alongX) == 0)
      classes.unite(items[k - 1].element, items[k].element);
  const std::size_t from = ordered.size();
  for (const AxisItem &item : items)
    ordered.push_back(item.element);
  const bool descending = alongX ? dx < 0 : dy < 0;
  if (descending)
    std::reverse(ordered.begin() + std::ptrdiff_t(from), ordered.end());
}

} // namespace

void planarizeExactly(brm::Graph &graph, brm::LayoutProperty &layout,
                      brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                      const std::vector<Segment> &segments, ProgressCounter &progress) {
  const auto n = static_cast<std::uint32_t>(segments.size());
  std::unique_ptr<CrossingSearch> search = makeFastSearch(segments, exactCrossingTest());
  const std::vector<Incidence> incidences = findIncidences(graph, layout, segments, *search);
  progress.raiseBound(static_cast<std::uint32_t>(incidences.size()));

  std::vector<CrossingPair> pairs;
  std::vector<std::pair<float, float>> positions;
  replaySearch(*search, n, progress, [&](const Crossing &c) {
    pairs.push_back(CrossingPair{c.outer, c.inner});
    positions.emplace_back(c.position.getX(), c.position.getY());
    progress.raiseBound(2);
  });
  search.reset();

  const CrossingMap crossingPoints(n, pairs);
  // Incidences by segment, in the same back-to-back layout as the map.
  std::vector<std::uint32_t> incidenceStarts(std::size_t(n) + 1, 0), incidenceOrder(incidences.size());
  for (const Incidence &i : incidences)
    ++incidenceStarts[i.segment + 1];
  for (std::uint32_t s = 0; s < n; ++s)
    incidenceStarts[s + 1] += incidenceStarts[s];
  {
    std::vector<std::uint32_t> fill(incidenceStarts.begin(), incidenceStarts.end() - 1);
    for (std::uint32_t i = 0; i < incidences.size(); ++i)
      incidenceOrder[fill[incidences[i].segment]++] = i;
  }

  // The split segments in ascending edge id, each with its elements in order along it.
  std::vector<std::uint32_t> split;
  for (std::uint32_t s = 0; s < n; ++s)
    if (crossingPoints.hasEntry(s) || incidenceStarts[s] != incidenceStarts[s + 1])
      split.push_back(s);
  std::sort(split.begin(), split.end(),
            [&](std::uint32_t a, std::uint32_t b) { return edges[a] < edges[b]; });
  PointClasses classes(pairs.size() + incidences.size());
  Arrangement arrangement(segments, pairs, incidences);
  std::vector<std::uint64_t> orderStarts;
  std::vector<std::uint32_t> ordered;
  orderStarts.reserve(split.size() + 1);
  for (const std::uint32_t s : split) {
    orderStarts.push_back(ordered.size());
    arrangement.orderAlong(s, crossingPoints.begin(s), crossingPoints.end(s),
                           incidenceOrder.data() + incidenceStarts[s],
                           incidenceOrder.data() + incidenceStarts[s + 1], classes, ordered);
  }
  orderStarts.push_back(ordered.size());

  // One node per class: its node point's, or a new one in the order the classes were found.
  constexpr std::uint32_t none = UINT32_MAX;
  std::vector<std::uint32_t> nodeOfClass(pairs.size() + incidences.size(), none);
  for (std::uint32_t i = 0; i < incidences.size(); ++i)
    nodeOfClass[classes.find(std::uint32_t(pairs.size() + i))] = incidences[i].theNode.id;
  for (std::uint32_t k = 0; k < pairs.size(); ++k) {
    const std::uint32_t c = classes.find(k);
    if (nodeOfClass[c] != none)
      continue;
    const brm::node crossingPoint = graph.createNode();
    layout.setNodeValue(crossingPoint, brm::Coord(positions[k].first, positions[k].second, 0));
    if (originalElemProp != nullptr)
      originalElemProp->setNodeValue(crossingPoint, -1);
    nodeOfClass[c] = crossingPoint.id;
  }
  positions = std::vector<std::pair<float, float>>();

  std::vector<brm::node> chain;
  for (std::size_t k = 0; k < split.size(); ++k) {
    const brm::edge e = edges[split[k]];
    chain.clear();
    for (std::uint64_t i = orderStarts[k]; i < orderStarts[k + 1]; ++i) {
      const brm::node point(nodeOfClass[classes.find(ordered[i])]);
      if (chain.empty() || chain.back() != point)
        chain.push_back(point);
    }
    const std::pair<brm::node, brm::node> eEnds = graph.getEnds(e);
    graph.removeEdge(e, false);
    auto chainEdge = [&](brm::node from, brm::node to) {
      const brm::edge sEdge = graph.createEdge(from, to);
      if (originalElemProp != nullptr)
        originalElemProp->setEdgeValue(sEdge, static_cast<int>(e.id));
    };
    chainEdge(eEnds.first, chain.front());
    progress.count();
    for (std::size_t j = 0; j + 1 < chain.size(); ++j) {
      chainEdge(chain[j], chain[j + 1]);
      progress.countAndCheck();
    }
    chainEdge(chain.back(), eEnds.second);
    progress.count();
  }
}

} // namespace crossweave
