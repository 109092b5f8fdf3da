// SPDX-License-Identifier: MIT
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
#include "Parallel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>

namespace crossweave {

namespace {

// Spreads the low 16 bits of v over the even bits of the result.
std::uint32_t spread(std::uint32_t v) {
  v &= 0xffff;
  v = (v | (v << 8)) & 0x00ff00ff;
  v = (v | (v << 4)) & 0x0f0f0f0f;
  v = (v | (v << 2)) & 0x33333333;
  v = (v | (v << 1)) & 0x55555555;
  return v;
}

// `nodes` in an order along the plane: by square of a coarse grid over their box (a few nodes
// a square), the squares in Z order, each square's nodes in their own order. Consecutive
// look-ups then meet the same cells and segments, in the cache, where the graph's order of a
// large drawing meets them anywhere.
std::vector<brm::node> inPlaneOrder(const std::vector<brm::node> &nodes,
                                    const PositionSource &positions, unsigned threads) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const brm::node n : nodes) {
    const Point p = positions.at(n);
    if (std::isfinite(p.x) && std::isfinite(p.y)) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  }
  unsigned bits = 1;
  while (bits < 11 && (std::uint64_t(1) << (2 * bits)) * 4 < nodes.size())
    ++bits;
  const double side = double(std::uint32_t(1) << bits);
  // Squares from the box's own scale; a box of no extent, or one too wide for doubles, is one
  // square along that axis.
  const double sx = x1 > x0 && std::isfinite(x1 - x0) ? side / (x1 - x0) : 0;
  const double sy = y1 > y0 && std::isfinite(y1 - y0) ? side / (y1 - y0) : 0;
  auto squareOf = [&](std::uint64_t i) -> std::uint32_t {
    const Point p = positions.at(nodes[i]);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      return 0;
    const auto column = static_cast<std::uint32_t>(std::min(side - 1, (p.x - x0) * sx));
    const auto row = static_cast<std::uint32_t>(std::min(side - 1, (p.y - y0) * sy));
    return spread(column) | (spread(row) << 1);
  };
  std::vector<std::uint32_t> squares(nodes.size());
  forEachElement(threads, nodes.size(), [&](std::uint64_t i) { squares[i] = squareOf(i); });
  std::vector<std::uint32_t> starts((std::size_t(1) << (2 * bits)) + 1, 0);
  for (const std::uint32_t q : squares)
    ++starts[q + 1];
  for (std::size_t q = 1; q < starts.size(); ++q)
    starts[q] += starts[q - 1];
  std::vector<brm::node> ordered(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    ordered[starts[squares[i]]++] = nodes[i];
  return ordered;
}

} // namespace

std::vector<Incidence> findIncidences(const brm::Graph &graph, const PositionSource &positions,
                                      const std::vector<Segment> &segments, CrossingSearch &search,
                                      unsigned threads) {
  std::vector<Incidence> found;
  auto lookUp = [&](brm::node n, std::vector<std::uint32_t> &candidates,
                    std::vector<Incidence> &into) {
    const Point p = positions.at(n);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      return;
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
        into.push_back(Incidence{n, p, s});
    }
  };
  // The order the nodes are looked up in does not matter, since the incidences are sorted below
  // into one order of their own: they are looked up in an order along the plane.
  std::vector<brm::node> all;
  {
    const std::unique_ptr<brm::Iterator<brm::node>> nodes(graph.getAllNodes());
    all.reserve(graph.getNodeCount());
    while (nodes->hasNext())
      all.push_back(nodes->next());
  }
  all = inPlaneOrder(all, positions, threads);
  if (threads > 1 && search.makeCursor() != nullptr) {
    // The search answers many threads at once.
    const Chunks chunks(all.size(), threads);
    ChunkOutputs<Incidence> foundIn(threads, chunks.chunks());
    std::vector<std::vector<std::uint32_t>> candidatesOf(threads);
    runChunks(threads, chunks, nullptr, [&](unsigned worker, std::uint64_t chunk, WorkerSignals &) {
      std::vector<Incidence> &into = foundIn.open(worker, chunk);
      for (std::uint64_t i = chunks.begin(chunk); i < chunks.end(chunk); ++i)
        lookUp(all[i], candidatesOf[worker], into);
      foundIn.close(chunk);
      return chunks.end(chunk) - chunks.begin(chunk);
    });
    std::size_t total = 0;
    for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk)
      total += foundIn.size(chunk);
    found.reserve(total);
    for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk)
      found.insert(found.end(), foundIn.begin(chunk), foundIn.end(chunk));
  } else {
    std::vector<std::uint32_t> candidates;
    for (const brm::node n : all)
      lookUp(n, candidates, found);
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

namespace {

// Classes of elements that are one point, by union with path halving.
class PointClasses {
public:
  // Every element its own class, written on `threads` threads.
  PointClasses(std::size_t count, unsigned threads) {
    resizeOnThreads(parent, count, threads);
    forEachElement(threads, count,
                   [&](std::uint64_t i) { parent[i] = static_cast<std::uint32_t>(i); });
  }
  std::uint32_t find(std::uint32_t e) {
    while (parent[e] != e) {
      parent[e] = parent[parent[e]];
      e = parent[e];
    }
    return e;
  }
  // find without shortening paths, so that threads may ask it at once.
  std::uint32_t rootOf(std::uint32_t e) const {
    while (parent[e] != e)
      e = parent[e];
    return e;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b)
      parent[std::max(a, b)] = std::min(a, b);
  }

private:
  LeftAsIsVector<std::uint32_t> parent;
};

// Half the distance from |f| to the next value of F above it: at least the distance from a
// value rounded to nearest in F to the value it was rounded from.
template <typename F> double halfStepAbove(F f) {
  const F magnitude = std::abs(f);
  const F above = std::nextafter(magnitude, std::numeric_limits<F>::infinity());
  if (std::isfinite(above))
    return (double(above) - double(magnitude)) / 2;
  return (double(magnitude) - double(std::nextafter(magnitude, F(0)))) / 2;
}

double halfStepAbove(double v, Precision precision) {
  return precision == Precision::Single ? halfStepAbove(static_cast<float>(v)) : halfStepAbove(v);
}

// Two elements, by index.
using ElementPair = std::pair<std::uint32_t, std::uint32_t>;

// An element on one segment with its coordinate along the segment's main axis.
struct AxisItem {
  double key, error;
  std::uint32_t element;
};

class PointOrder {
public:
  PointOrder(const std::vector<Segment> &segments, const LeftAsIsVector<CrossingPair> &pairs,
             const LeftAsIsVector<Point> &positions, const std::vector<Incidence> &incidences,
             Precision precision)
      : segments(segments), pairs(pairs), positions(positions), incidences(incidences),
        precision(precision) {}

  // The elements on segment s: its crossings (map records) and its incidences, sorted along
  // its axis from its source to its target; pairs of elements at one point are added to
  // `same`, for their classes to be united (in any order: a class's root is its least element).
  void orderAlong(std::uint32_t s, const std::uint32_t *crossingsBegin,
                  const std::uint32_t *crossingsEnd, const std::uint32_t *incidenceBegin,
                  const std::uint32_t *incidenceEnd, std::vector<ElementPair> &same,
                  std::vector<std::uint32_t> &ordered);

private:
  std::uint32_t otherOf(std::uint32_t s, std::uint32_t crossing) const {
    return pairs[crossing].outer == s ? pairs[crossing].inner : pairs[crossing].outer;
  }
  bool isNode(std::uint32_t element) const { return element >= pairs.size(); }
  // Sorts the items by their approximate keys.
  void sortByKey();
  // Sorts items[from, to), whose intervals may overlap, exactly, and unites equal neighbours.
  void settle(std::uint32_t s, std::size_t from, std::size_t to, bool alongX, bool descending,
              std::vector<ElementPair> &same);

  const std::vector<Segment> &segments;
  const LeftAsIsVector<CrossingPair> &pairs;
  const LeftAsIsVector<Point> &positions;
  const std::vector<Incidence> &incidences;
  const Precision precision;
  std::vector<AxisItem> items, spread;
  std::vector<exact::Bounded> refined;
  std::vector<std::uint32_t> buckets;
  std::vector<double> lowestAfter;
  std::vector<mpq_class> exactKeys;
  std::vector<std::uint8_t> known;
};

void PointOrder::sortByKey() {
  auto byKey = [](const AxisItem &a, const AxisItem &b) { return a.key < b.key; };
  const std::size_t count = items.size();
  if (count < 64) {
    std::sort(items.begin(), items.end(), byKey);
    return;
  }
  // Points spread along a segment fairly evenly: one bucket a point, by a key scaled into
  // [0, count), monotone in the key, leaves a few points a bucket to sort by insertion.
  double low = items[0].key, high = items[0].key;
  for (const AxisItem &item : items) {
    low = std::min(low, item.key);
    high = std::max(high, item.key);
  }
  if (!(high > low)) {
    std::sort(items.begin(), items.end(), byKey);
    return;
  }
  const double scale = double(count) / (high - low);
  auto bucketOf = [&](const AxisItem &item) {
    const double b = (item.key - low) * scale;
    return b < double(count - 1) ? static_cast<std::uint32_t>(b) : std::uint32_t(count - 1);
  };
  buckets.assign(count + 1, 0);
  for (const AxisItem &item : items)
    ++buckets[bucketOf(item) + 1];
  for (std::size_t b = 0; b < count; ++b)
    buckets[b + 1] += buckets[b];
  spread.resize(count);
  for (const AxisItem &item : items)
    spread[buckets[bucketOf(item)]++] = item;
  // Each bucket's end is now the next one's start.
  std::size_t start = 0;
  for (std::size_t b = 0; b < count; ++b) {
    const std::size_t end = buckets[b];
    if (end - start > 32)
      std::sort(spread.begin() + std::ptrdiff_t(start), spread.begin() + std::ptrdiff_t(end),
                byKey);
    else
      for (std::size_t k = start + 1; k < end; ++k) {
        const AxisItem item = spread[k];
        std::size_t j = k;
        for (; j > start && item.key < spread[j - 1].key; --j)
          spread[j] = spread[j - 1];
        spread[j] = item;
      }
    start = end;
  }
  items.swap(spread);
}

void PointOrder::settle(std::uint32_t s, std::size_t from, std::size_t to, bool alongX,
                        bool descending, std::vector<ElementPair> &same) {
  const Segment &here = segments[s];
  const std::size_t count = to - from;
  exactKeys.resize(std::max(exactKeys.size(), count));
  known.assign(count, 0);
  // The rounded positions were too coarse to tell these apart: double approximations next.
  refined.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    if (!isNode(items[from + i].element)) {
      const Segment &other = segments[otherOf(s, items[from + i].element)];
      const exact::ApproxPoint p =
          exact::approximateCrossing(here.source, here.target, other.source, other.target);
      refined[i] = alongX ? p.x : p.y;
    }
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i)
    order[i] = i;
  auto exactKey = [&](std::size_t i) -> const mpq_class & {
    if (!known[i]) {
      const Segment &other = segments[otherOf(s, items[from + i].element)];
      const exact::ExactPoint p =
          exact::exactCrossing(here.source, here.target, other.source, other.target);
      exactKeys[i] = alongX ? p.x : p.y;
      known[i] = 1;
    }
    return exactKeys[i];
  };
  // -1, 0, 1 as item i lies below, at or above item j on the axis, exactly.
  auto compare = [&](std::size_t i, std::size_t j) {
    const AxisItem &a = items[from + i], &b = items[from + j];
    if (isNode(a.element) && isNode(b.element))
      return a.key < b.key ? -1 : (b.key < a.key ? 1 : 0);
    if (isNode(a.element) || isNode(b.element)) {
      // A node on the segment against a crossing with another segment: the node comes before
      // the crossing, from the source, when it lies on the source's side of the other line.
      const bool nodeFirst = isNode(a.element);
      const AxisItem &node = nodeFirst ? a : b, &crossing = nodeFirst ? b : a;
      const Segment &other = segments[otherOf(s, crossing.element)];
      const int side = exact::orientation(other.source, other.target,
                                          incidences[node.element - pairs.size()].position);
      if (side == 0)
        return 0;
      const bool beforeFromSource =
          side == exact::orientation(other.source, other.target, here.source);
      const int nodeBelow = beforeFromSource != descending ? -1 : 1;
      return nodeFirst ? nodeBelow : -nodeBelow;
    }
    const double gap = refined[j].value - refined[i].value,
                 margin = 2 * (refined[i].error + refined[j].error);
    if (gap > margin)
      return -1;
    if (-gap > margin)
      return 1;
    // Two crossings with collinear segments (overlapping edges crossed together) are one point.
    const Segment &first = segments[otherOf(s, a.element)];
    const Segment &second = segments[otherOf(s, b.element)];
    if (exact::orientation(first.source, first.target, second.source) == 0 &&
        exact::orientation(first.source, first.target, second.target) == 0)
      return 0;
    return cmp(exactKey(i), exactKey(j));
  };
  std::sort(order.begin(), order.end(),
            [&](std::size_t i, std::size_t j) { return compare(i, j) < 0; });
  for (std::size_t k = 1; k < count; ++k)
    if (compare(order[k - 1], order[k]) == 0)
      same.emplace_back(items[from + order[k - 1]].element, items[from + order[k]].element);
  std::vector<AxisItem> sorted(count);
  for (std::size_t k = 0; k < count; ++k)
    sorted[k] = items[from + order[k]];
  std::copy(sorted.begin(), sorted.end(), items.begin() + std::ptrdiff_t(from));
}

void PointOrder::orderAlong(std::uint32_t s, const std::uint32_t *crossingsBegin,
                            const std::uint32_t *crossingsEnd, const std::uint32_t *incidenceBegin,
                            const std::uint32_t *incidenceEnd, std::vector<ElementPair> &same,
                            std::vector<std::uint32_t> &ordered) {
  const Segment &here = segments[s];
  const double dx = double(here.target.getX()) - here.source.getX();
  const double dy = double(here.target.getY()) - here.source.getY();
  const bool alongX = std::abs(dx) >= std::abs(dy); // then dx != 0: the segment has length
  assert((alongX ? dx : dy) != 0 && "a split segment has length");
  const bool descending = alongX ? dx < 0 : dy < 0;
  items.clear();
  // Crossings first by their positions, the exact points rounded: each lies within half a step
  // of its exact point (the step above its magnitude, the larger one).
  constexpr std::ptrdiff_t lookahead = 16;
  for (const std::uint32_t *k = crossingsBegin; k != crossingsEnd; ++k) {
    // The crossings where the segment is the inner one are spread over all of them.
    if (crossingsEnd - k > lookahead)
      __builtin_prefetch(&positions[k[lookahead]]);
    const double key = alongX ? positions[*k].x : positions[*k].y;
    items.push_back(AxisItem{key, halfStepAbove(key, precision), *k});
  }
  for (const std::uint32_t *i = incidenceBegin; i != incidenceEnd; ++i) {
    const Point &p = incidences[*i].position;
    items.push_back(AxisItem{alongX ? p.x : p.y, 0, std::uint32_t(pairs.size() + *i)});
  }
  // By the approximations first; then the stretches whose intervals reach into one another
  // are settled exactly. An item's exact key lies within its error of its approximation, so
  // a boundary behind which every interval ends before every interval after it begins is a
  // boundary of the exact order too (doubling the error covers the rounding of the bounds).
  sortByKey();
  const std::size_t count = items.size();
  lowestAfter.resize(count + 1);
  lowestAfter[count] = std::numeric_limits<double>::infinity();
  for (std::size_t k = count; k-- > 0;)
    lowestAfter[k] = std::min(lowestAfter[k + 1], items[k].key - 2 * items[k].error);
  double highest = -std::numeric_limits<double>::infinity();
  std::size_t start = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > start && highest < lowestAfter[k]) {
      if (k - start > 1)
        settle(s, start, k, alongX, descending, same);
      start = k;
    }
    highest = std::max(highest, items[k].key + 2 * items[k].error);
  }
  if (count - start > 1)
    settle(s, start, count, alongX, descending, same);

  const std::size_t from = ordered.size();
  for (const AxisItem &item : items)
    ordered.push_back(item.element);
  if (descending)
    std::reverse(ordered.begin() + std::ptrdiff_t(from), ordered.end());
}

} // namespace

Arrangement findArrangement(const brm::Graph &graph, const PositionSource &positions,
                            const std::vector<brm::edge> &edges,
                            const std::vector<Segment> &segments, Precision precision,
                            WorkProgress &progress, unsigned threads) {
  std::unique_ptr<CrossingSearch> search =
      makeFastSearch(segments, exactCrossingTest(precision), threads);
  const std::vector<Incidence> incidences =
      findIncidences(graph, positions, segments, *search, threads);
  progress.countAndCheck(graph.getNodeCount());
  ExactCrossings found =
      findCrossings(*search, static_cast<std::uint32_t>(segments.size()), threads, progress);
  search.reset();
  return computeArrangement(edges, segments, incidences, std::move(found), precision, threads);
}

namespace {

// The rows of `search` on `threads` threads (more than one), when the search makes cursors: the
// crossings of each run of rows in `foundIn`, and the number of rows of the prefix finished.
// False, with nothing found, for a search that does not make cursors.
bool rowsOnThreads(CrossingSearch &search, std::uint32_t count, unsigned threads,
                   WorkProgress &progress, const Chunks &chunks, ChunkOutputs<Crossing> &foundIn,
                   std::uint64_t &rows) {
  std::vector<std::unique_ptr<SearchCursor>> cursors(threads);
  if (count < 2 || (cursors[0] = search.makeCursor()) == nullptr)
    return false;
  rows =
      runChunks(threads, chunks, &progress,
                [&](unsigned worker, std::uint64_t chunk, WorkerSignals &signals) -> std::uint64_t {
                  if (cursors[worker] == nullptr)
                    cursors[worker] = search.makeCursor();
                  const std::uint64_t begin = chunks.begin(chunk), end = chunks.end(chunk);
                  std::vector<Crossing> &out = foundIn.open(worker, chunk);
                  FinishedItems finished(signals);
                  for (std::uint64_t outer = begin; outer < end; ++outer) {
                    if (signals.stopping()) {
                      foundIn.close(chunk);
                      return outer - begin;
                    }
                    search.crossingsWith(*cursors[worker], static_cast<std::uint32_t>(outer), out);
                    finished.one();
                  }
                  foundIn.close(chunk);
                  return end - begin;
                });
  // Crossings of rows past the prefix (a stop) are left out; a chunk's are in row order.
  for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk)
    if (chunks.end(chunk) > rows)
      foundIn.cut(chunk, std::lower_bound(
                             foundIn.begin(chunk), foundIn.end(chunk), rows,
                             [](const Crossing &c, std::uint64_t row) { return c.outer < row; }));
  return true;
}

} // namespace

ExactCrossings findCrossings(CrossingSearch &search, std::uint32_t count, unsigned threads,
                             WorkProgress &progress) {
  // Runs of rows on every thread, copied into place on every thread.
  ExactCrossings found;
  const Chunks chunks(count, threads);
  ChunkOutputs<Crossing> foundIn(threads, chunks.chunks());
  std::uint64_t rows = 0;
  if (threads < 2 || !rowsOnThreads(search, count, threads, progress, chunks, foundIn, rows)) {
    std::vector<Crossing> row;
    for (std::uint32_t outer = 0; outer < count && !progress.hasEnded(); ++outer) {
      row.clear();
      search.crossingsOf(outer, row);
      for (const Crossing &c : row) {
        found.pairs.push_back(CrossingPair{c.outer, c.inner});
        found.positions.push_back(c.position);
      }
      progress.countAndCheck();
    }
    return found;
  }
  std::vector<std::uint64_t> at(chunks.chunks() + 1, 0);
  for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk)
    at[chunk + 1] = at[chunk] + foundIn.size(chunk);
  resizeOnThreads(found.pairs, at.back(), threads);
  resizeOnThreads(found.positions, at.back(), threads);
  const Chunks copies(chunks.chunks(), threads);
  runChunks(threads, copies, nullptr,
            [&](unsigned, std::uint64_t run, WorkerSignals &) -> std::uint64_t {
              for (std::uint64_t chunk = copies.begin(run); chunk < copies.end(run); ++chunk) {
                std::uint64_t k = at[chunk];
                for (const Crossing *c = foundIn.begin(chunk); c != foundIn.end(chunk); ++c) {
                  found.pairs[k] = CrossingPair{c->outer, c->inner};
                  found.positions[k++] = c->position;
                }
              }
              return copies.end(run) - copies.begin(run);
            });
  return found;
}

std::vector<Crossing> searchRows(CrossingSearch &search, std::uint32_t count, unsigned threads,
                                 WorkProgress &progress, bool checkFirst) {
  std::vector<Crossing> all;
  const Chunks chunks(count, threads);
  ChunkOutputs<Crossing> foundIn(threads, chunks.chunks());
  std::uint64_t rows = 0;
  if (threads > 1 && rowsOnThreads(search, count, threads, progress, chunks, foundIn, rows)) {
    // Runs of rows on every thread, each run's crossings apart, joined in row order: the order
    // of rows found one after another.
    std::size_t total = 0;
    for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk)
      total += foundIn.size(chunk);
    all.reserve(total);
    for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk)
      all.insert(all.end(), foundIn.begin(chunk), foundIn.end(chunk));
    return all;
  }
  for (std::uint32_t outer = 0; outer < count; ++outer) {
    if (checkFirst ? !progress.countAndCheck() : progress.hasEnded())
      break;
    search.crossingsOf(outer, all);
    if (!checkFirst)
      progress.countAndCheck();
  }
  return all;
}

namespace {

// Each element's vertex, the classes' roots found on every thread: the class of a node point
// has its node, the others a new point each, made in the order of their first crossing.
LeftAsIsVector<VertexRef> vertexOfEveryElement(const PointClasses &classes, std::size_t crossings,
                                               const std::vector<Incidence> &incidences,
                                               const LeftAsIsVector<Point> &positions,
                                               unsigned threads, LeftAsIsVector<Point> &newPoints) {
  constexpr VertexRef none = ~VertexRef(0);
  const std::size_t count = crossings + incidences.size();
  // Arrays of every element, written whole on the threads (not cleared by this one first).
  LeftAsIsVector<std::uint32_t> rootOf;
  resizeOnThreads(rootOf, count, threads);
  const Chunks chunks(count, threads, elementRun);
  runChunks(threads, chunks, nullptr, [&](unsigned, std::uint64_t chunk, WorkerSignals &) {
    for (std::uint64_t e = chunks.begin(chunk); e < chunks.end(chunk); ++e)
      rootOf[e] = classes.rootOf(static_cast<std::uint32_t>(e));
    return chunks.end(chunk) - chunks.begin(chunk);
  });
  LeftAsIsVector<VertexRef> vertexOf;
  resizeOnThreads(vertexOf, count, threads);
  forEachElement(threads, count, [&](std::uint64_t e) { vertexOf[e] = none; });
  for (std::size_t i = 0; i < incidences.size(); ++i)
    vertexOf[rootOf[crossings + i]] = incidences[i].theNode.id;
  // A class's root is its least element, so a class with crossings and no node point has its
  // least crossing for root: the classes get their new points in the order of their roots,
  // the k-th such root the k-th point. Counted per run of crossings, then numbered in place.
  const Chunks runs(crossings, threads, elementRun);
  std::vector<std::uint64_t> firstPoint(runs.chunks() + 1, 0);
  auto isNew = [&](std::uint64_t k) { return rootOf[k] == k && vertexOf[k] == none; };
  runChunks(threads, runs, nullptr, [&](unsigned, std::uint64_t run, WorkerSignals &) {
    std::uint64_t made = 0;
    for (std::uint64_t k = runs.begin(run); k < runs.end(run); ++k)
      made += isNew(k) ? 1 : 0;
    firstPoint[run + 1] = made;
    return runs.end(run) - runs.begin(run);
  });
  for (std::size_t run = 0; run < runs.chunks(); ++run)
    firstPoint[run + 1] += firstPoint[run];
  resizeOnThreads(newPoints, firstPoint.back(), threads);
  runChunks(threads, runs, nullptr, [&](unsigned, std::uint64_t run, WorkerSignals &) {
    std::uint64_t at = firstPoint[run];
    for (std::uint64_t k = runs.begin(run); k < runs.end(run); ++k)
      if (isNew(k)) {
        vertexOf[k] = newPointBase + at;
        newPoints[at++] = positions[k];
      }
    return runs.end(run) - runs.begin(run);
  });
  // Roots keep theirs, and are the only entries read: no entry is read and written at once.
  runChunks(threads, chunks, nullptr, [&](unsigned, std::uint64_t chunk, WorkerSignals &) {
    for (std::uint64_t e = chunks.begin(chunk); e < chunks.end(chunk); ++e)
      if (rootOf[e] != e)
        vertexOf[e] = vertexOf[rootOf[e]];
    return chunks.end(chunk) - chunks.begin(chunk);
  });
  return vertexOf;
}

// The chains of the split segments, each its ordered elements' vertices with repeats dropped:
// their lengths counted on every thread, then written in place on every thread. The elements
// of split segment k, in order, are [elementsOf(k).first, elementsOf(k).second).
template <typename ElementsOf>
void chainsOnThreads(const ElementsOf &elementsOf, const LeftAsIsVector<VertexRef> &vertexOf,
                     unsigned threads, Arrangement &result) {
  const std::size_t split = result.split.size();
  // A chain is a few vertices on most drawings, thousands on dense ones: runs of a few dozen.
  const Chunks chunks(split, threads, 64);
  // Walks chain k, handing each vertex to `put`.
  auto walk = [&](std::size_t k, auto &&put) {
    VertexRef previous = ~VertexRef(0);
    const std::pair<const std::uint32_t *, const std::uint32_t *> elements = elementsOf(k);
    for (const std::uint32_t *e = elements.first; e != elements.second; ++e) {
      const VertexRef point = vertexOf[*e];
      if (point != previous)
        put(point);
      previous = point;
    }
  };
  result.chainStarts.assign(split + 1, 0);
  runChunks(threads, chunks, nullptr, [&](unsigned, std::uint64_t chunk, WorkerSignals &) {
    for (std::uint64_t k = chunks.begin(chunk); k < chunks.end(chunk); ++k) {
      std::uint64_t length = 0;
      walk(k, [&](VertexRef) { ++length; });
      result.chainStarts[k + 1] = length;
    }
    return chunks.end(chunk) - chunks.begin(chunk);
  });
  for (std::size_t k = 0; k < split; ++k)
    result.chainStarts[k + 1] += result.chainStarts[k];
  resizeOnThreads(result.chainVertices, result.chainStarts.back(), threads);
  runChunks(threads, chunks, nullptr, [&](unsigned, std::uint64_t chunk, WorkerSignals &) {
    for (std::uint64_t k = chunks.begin(chunk); k < chunks.end(chunk); ++k) {
      std::uint64_t at = result.chainStarts[k];
      walk(k, [&](VertexRef v) { result.chainVertices[at++] = v; });
    }
    return chunks.end(chunk) - chunks.begin(chunk);
  });
}

} // namespace

Arrangement computeArrangement(const std::vector<brm::edge> &edges,
                               const std::vector<Segment> &segments,
                               const std::vector<Incidence> &incidences, ExactCrossings &&found,
                               Precision precision, unsigned threads) {
  const auto n = static_cast<std::uint32_t>(segments.size());
  const LeftAsIsVector<CrossingPair> pairs = std::move(found.pairs);
  LeftAsIsVector<Point> positions = std::move(found.positions);
  const CrossingMap crossingPoints(n, pairs.data(), pairs.size(), threads);
  // Incidences by segment, in the same back-to-back layout as the map.
  std::vector<std::uint32_t> incidenceStarts(std::size_t(n) + 1, 0);
  std::vector<std::uint32_t> incidenceOrder(incidences.size());
  for (const Incidence &i : incidences)
    ++incidenceStarts[i.segment + 1];
  for (std::uint32_t s = 0; s < n; ++s)
    incidenceStarts[s + 1] += incidenceStarts[s];
  {
    std::vector<std::uint32_t> fill(incidenceStarts.begin(), incidenceStarts.end() - 1);
    for (std::uint32_t i = 0; i < incidences.size(); ++i)
      incidenceOrder[fill[incidences[i].segment]++] = i;
  }

  Arrangement result;
  // The split segments in ascending edge id, each with its elements in order along it.
  for (std::uint32_t s = 0; s < n; ++s)
    if (crossingPoints.hasEntry(s) || incidenceStarts[s] != incidenceStarts[s + 1])
      result.split.push_back(s);
  // Segments are usually in ascending edge id already, as the host iterates its edges.
  auto byEdgeId = [&](std::uint32_t a, std::uint32_t b) { return edges[a] < edges[b]; };
  if (!std::is_sorted(result.split.begin(), result.split.end(), byEdgeId))
    std::sort(result.split.begin(), result.split.end(), byEdgeId);
  PointClasses classes(pairs.size() + incidences.size(), threads);
  std::vector<std::uint64_t> orderStarts;
  std::vector<std::uint32_t> ordered;
  orderStarts.reserve(result.split.size() + 1);
  std::vector<ElementPair> same;
  if (threads > 1 && result.split.size() > 1) {
    // Runs of split segments on every thread, joined in order; the classes are united after.
    const Chunks chunks(result.split.size(), threads);
    ChunkOutputs<std::uint32_t> orderedIn(threads, chunks.chunks());
    ChunkOutputs<std::uint64_t> startsIn(threads, chunks.chunks());
    ChunkOutputs<ElementPair> sameIn(threads, chunks.chunks());
    std::vector<std::unique_ptr<PointOrder>> orders(threads);
    runChunks(threads, chunks, nullptr,
              [&](unsigned worker, std::uint64_t chunk, WorkerSignals &) -> std::uint64_t {
                if (orders[worker] == nullptr)
                  orders[worker] = std::make_unique<PointOrder>(segments, pairs, positions,
                                                                incidences, precision);
                std::vector<std::uint32_t> &into = orderedIn.open(worker, chunk);
                std::vector<std::uint64_t> &starts = startsIn.open(worker, chunk);
                std::vector<ElementPair> &samePoint = sameIn.open(worker, chunk);
                const std::size_t base = into.size();
                for (std::uint64_t k = chunks.begin(chunk); k < chunks.end(chunk); ++k) {
                  const std::uint32_t s = result.split[k];
                  starts.push_back(into.size() - base);
                  orders[worker]->orderAlong(s, crossingPoints.begin(s), crossingPoints.end(s),
                                             incidenceOrder.data() + incidenceStarts[s],
                                             incidenceOrder.data() + incidenceStarts[s + 1],
                                             samePoint, into);
                }
                orderedIn.close(chunk);
                startsIn.close(chunk);
                sameIn.close(chunk);
                return chunks.end(chunk) - chunks.begin(chunk);
              });
    orders.clear();
    // The classes united in chunk order here.
    for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk)
      for (const ElementPair *p = sameIn.begin(chunk); p != sameIn.end(chunk); ++p)
        classes.unite(p->first, p->second);
    sameIn.clear();
    if (!pairs.empty()) {
      // One vertex per class, then the chains read straight from the chunks' parts of the
      // order: split segment k is in chunk k / size, its elements from its start there to the
      // next one's (or the part's end).
      const LeftAsIsVector<VertexRef> vertexOfClass = vertexOfEveryElement(
          classes, pairs.size(), incidences, positions, threads, result.newPoints);
      positions = LeftAsIsVector<Point>();
      classes = PointClasses(0, 1);
      auto elementsOf = [&](std::uint64_t k) {
        const std::uint64_t chunk = chunks.of(k), first = chunks.begin(chunk);
        const std::uint32_t *part = orderedIn.begin(chunk);
        const std::uint64_t *starts = startsIn.begin(chunk);
        return std::make_pair(part + starts[k - first], k + 1 < chunks.end(chunk)
                                                            ? part + starts[k + 1 - first]
                                                            : orderedIn.end(chunk));
      };
      chainsOnThreads(elementsOf, vertexOfClass, threads, result);
      return result;
    }
    // Nodes inside segments and no crossing: the order joined for the one-thread ending.
    for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk) {
      const std::size_t base = ordered.size();
      for (const std::uint64_t *start = startsIn.begin(chunk); start != startsIn.end(chunk);
           ++start)
        orderStarts.push_back(base + *start);
      ordered.insert(ordered.end(), orderedIn.begin(chunk), orderedIn.end(chunk));
    }
  } else {
    PointOrder order(segments, pairs, positions, incidences, precision);
    for (const std::uint32_t s : result.split) {
      orderStarts.push_back(ordered.size());
      same.clear();
      order.orderAlong(s, crossingPoints.begin(s), crossingPoints.end(s),
                       incidenceOrder.data() + incidenceStarts[s],
                       incidenceOrder.data() + incidenceStarts[s + 1], same, ordered);
      for (const ElementPair &p : same)
        classes.unite(p.first, p.second);
    }
  }
  orderStarts.push_back(ordered.size());

  // One vertex per class: its node point's, or a new point in the order the classes were found.
  constexpr VertexRef none = ~VertexRef(0);
  std::vector<VertexRef> vertexOfClass(pairs.size() + incidences.size(), none);
  for (std::uint32_t i = 0; i < incidences.size(); ++i)
    vertexOfClass[classes.find(std::uint32_t(pairs.size() + i))] = incidences[i].theNode.id;
  for (std::uint32_t k = 0; k < pairs.size(); ++k) {
    const std::uint32_t c = classes.find(k);
    if (vertexOfClass[c] != none)
      continue;
    vertexOfClass[c] = newPointBase + result.newPoints.size();
    result.newPoints.push_back(positions[k]);
  }
  positions = LeftAsIsVector<Point>();
  // Each element's vertex, found once in element order; the chains then read it out of order.
  for (std::uint32_t e = 0; e < vertexOfClass.size(); ++e)
    vertexOfClass[e] = vertexOfClass[classes.find(e)];
  classes = PointClasses(0, 1);

  result.chainStarts.reserve(result.split.size() + 1);
  result.chainVertices.reserve(ordered.size());
  constexpr std::uint64_t lookahead = 16;
  for (std::size_t k = 0; k < result.split.size(); ++k) {
    result.chainStarts.push_back(result.chainVertices.size());
    const std::uint64_t last = orderStarts[k + 1];
    VertexRef previous = none;
    for (std::uint64_t i = orderStarts[k]; i < last; ++i) {
      if (i + lookahead < last)
        __builtin_prefetch(&vertexOfClass[ordered[i + lookahead]]);
      const VertexRef point = vertexOfClass[ordered[i]];
      if (point != previous)
        result.chainVertices.push_back(point);
      previous = point;
    }
  }
  result.chainStarts.push_back(result.chainVertices.size());
  return result;
}

void applyArrangement(brm::Graph &graph, brm::LayoutProperty &layout, DoubleLayout *doubles,
                      brm::IntegerProperty *originalElemProp, const std::vector<brm::edge> &edges,
                      Arrangement &&arrangement, WorkProgress &progress) {
  auto place = [&](brm::node n, const Point &p) {
    // The host's layout holds floats: the nearest one (a double beyond the float range
    // becomes an infinity there; the double layout keeps the value).
    layout.setNodeValue(n, brm::Coord(static_cast<float>(p.x), static_cast<float>(p.y), 0));
    if (doubles != nullptr) {
      if (!doubles->holds(n.id))
        doubles->xy.resize(2 * std::size_t(n.id) + 2, 0.0);
      doubles->xy[2 * std::size_t(n.id)] = p.x;
      doubles->xy[2 * std::size_t(n.id) + 1] = p.y;
    }
  };
  for (const std::pair<brm::node, Point> &m : arrangement.moved)
    place(m.first, m.second);
  // Room for the new nodes and the chain edges at once (a split segment's chain has one edge
  // more than its points), so that neither the graph nor its properties grow by steps.
  const std::uint64_t chainEdges = arrangement.chainVertices.size() + arrangement.split.size();
  progress.raiseBound(chainEdges);
  if (chainEdges < UINT32_MAX && arrangement.newPoints.size() < UINT32_MAX)
    graph.reserve(static_cast<unsigned>(arrangement.newPoints.size()),
                  static_cast<unsigned>(chainEdges));
  if (doubles != nullptr)
    doubles->xy.reserve(doubles->xy.size() + 2 * arrangement.newPoints.size());
  // New nodes usually get consecutive ids; then a chain finds its nodes by arithmetic rather
  // than through a table read out of order. The table is kept only when they do not.
  std::uint64_t firstNew = 0;
  bool consecutive = true;
  std::vector<brm::node> newNodes;
  for (std::size_t k = 0; k < arrangement.newPoints.size(); ++k) {
    const brm::node crossingPoint = graph.createNode();
    place(crossingPoint, arrangement.newPoints[k]);
    if (originalElemProp != nullptr)
      originalElemProp->setNodeValue(crossingPoint, -1);
    if (k == 0) {
      firstNew = crossingPoint.id;
    } else if (consecutive && crossingPoint.id != firstNew + k) {
      consecutive = false;
      newNodes.reserve(arrangement.newPoints.size());
      for (std::uint64_t j = 0; j < k; ++j)
        newNodes.push_back(brm::node(static_cast<std::uint32_t>(firstNew + j)));
    }
    if (!consecutive)
      newNodes.push_back(crossingPoint);
  }
  arrangement.newPoints = LeftAsIsVector<Point>();
  auto nodeOf = [&](VertexRef v) {
    if (v < newPointBase)
      return brm::node(std::uint32_t(v));
    return consecutive ? brm::node(static_cast<std::uint32_t>(firstNew + (v - newPointBase)))
                       : newNodes[v - newPointBase];
  };

  for (std::size_t k = 0; k < arrangement.split.size(); ++k) {
    const brm::edge e = edges[arrangement.split[k]];
    const std::uint64_t first = arrangement.chainStarts[k], last = arrangement.chainStarts[k + 1];
    const std::pair<brm::node, brm::node> eEnds = graph.getEnds(e);
    graph.removeEdge(e, false);
    auto chainEdge = [&](brm::node from, brm::node to) {
      const brm::edge sEdge = graph.createEdge(from, to);
      if (originalElemProp != nullptr)
        originalElemProp->setEdgeValue(sEdge, static_cast<int>(e.id));
    };
    chainEdge(eEnds.first, nodeOf(arrangement.chainVertices[first]));
    progress.count();
    for (std::uint64_t j = first; j + 1 < last; ++j) {
      chainEdge(nodeOf(arrangement.chainVertices[j]), nodeOf(arrangement.chainVertices[j + 1]));
      progress.countAndCheck();
    }
    chainEdge(nodeOf(arrangement.chainVertices[last - 1]), eEnds.second);
    progress.count();
  }
}

} // namespace crossweave
