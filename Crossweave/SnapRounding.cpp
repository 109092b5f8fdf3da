// SPDX-License-Identifier: MIT
// Snap rounding of an exact arrangement.
//
// The pixels are either the rounding cells of the positions' own number type (the points that
// round to one representable pair: input nodes never move, and a crossing point lands where the
// exact mode puts it) or the squares of a uniform grid of side h centred on the multiples of h
// (nodes and points move to the centre of their pixel). A pixel holding a node or a point is
// hot. Each edge starts as the exact mode's chain, its points replaced by their pixels' vertices
// (points in one pixel are one vertex); then, as in iterated snap rounding, every piece that
// meets a hot pixel other than those of its two ends is routed through that pixel's vertex,
// again and again, until no piece meets a hot pixel it is not routed through.
//
// Why the result is plane. On a uniform grid, the classic results of snap rounding say that the
// pieces meet only at common vertices or coincide, and the iteration keeps every vertex at
// least half a pixel from every piece not through it; a piece between two vertices therefore
// cannot pass within half a pixel of a third one. The representable grid is uniform within each
// binade and only changes its step at powers of two, where the same argument holds cell by
// cell; but the written positions are the rounded ones, and a proof that covers every mix of
// steps and the rounding of centres is not something this code leans on. Instead the run checks
// its result exactly on the very numbers it will write: once the routing has settled, the
// pieces are searched for proper crossings by the exact test, and every node inside a piece was
// already routed by the pixel test (a vertex lies in its own pixel). Any crossing found becomes
// one more hot pixel (its point rounded like the others) and the routing resumes. The loop ends
// only when the check finds nothing, so a result is never handed out unless it is plane as
// written: two pieces meet at a common end vertex or are equal (pieces of two edges snapped onto
// one stretch join the same two vertices, as the exact mode's overlap pieces do), and no vertex
// lies inside a piece. A drawing that would not settle within a few rounds is refused.
//
// Points in one pixel become one, but input nodes are never merged: two nodes in one pixel of a
// uniform grid are refused (a finer grid separates them). Nodes that already share a position
// stay two nodes; only the one of smallest id is a vertex that other edges are routed through.
#include "SnapRounding.h"

#include "CrossingReach.h"
#include "ExactGeometry.h"
#include "FastSearch.h"
#include "MarkSet.h"
#include "Parallel.h"
#include "SegmentGrid.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace crossweave {

namespace {

constexpr std::uint32_t none = UINT32_MAX;

bool finite(const Segment &s) {
  return std::isfinite(s.source.x) && std::isfinite(s.source.y) && std::isfinite(s.target.x) &&
         std::isfinite(s.target.y);
}
constexpr int maxRounds = 24;

// A pixel's key: the position itself on the representable grid, the pixel's indices on a
// uniform grid (doubles holding integers).
struct CellKey {
  double a, b;
  bool operator==(const CellKey &o) const { return a == o.a && b == o.b; }
};

struct CellKeyHash {
  std::uint64_t operator()(const CellKey &k) const {
    // +0 and -0 are one key: both compare equal, so both must hash alike.
    const double a = k.a == 0 ? 0.0 : k.a, b = k.b == 0 ? 0.0 : k.b;
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    x ^= y + 0x9e3779b97f4a7c15ull + (x << 6) + (x >> 2);
    return x ^ (x >> 29);
  }
};

// The vertex of each pixel: open addressing with linear probing over a power-of-two table, kept
// at most half full. A slot holds the vertex's index and 32 bits of its key's hash; the key
// itself is the vertex's, read through keyOf(index) only when the hashes agree. (A node-based
// map's allocations cost more than the rest of the look-up, and keys in the slots would take
// three times the room.) Many threads can fill a reserved table at once with recordFirst, which
// keeps the smallest of the numbers recorded for each key; renumber then makes them vertices.
class CellTable {
public:
  /// Room for `count` vertices without growing.
  template <typename KeyOf> void reserve(std::size_t count, const KeyOf &keyOf) {
    std::size_t size = 64;
    while (size < 2 * count)
      size *= 2;
    if (size > slots.size())
      rebuild(size, keyOf);
  }
  /// The vertex of `key`, made `index` when it has none; whether it was made. The caller adds
  /// vertex `index` before the next call.
  template <typename KeyOf>
  std::pair<std::uint32_t, bool> emplace(const CellKey &key, std::uint32_t index,
                                         const KeyOf &keyOf) {
    if (2 * (count + 1) > slots.size())
      rebuild(std::max<std::size_t>(64, 2 * slots.size()), keyOf);
    const std::uint64_t hash = CellKeyHash()(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t at = std::size_t(hash) & (slots.size() - 1);
    for (; valueOf(slots[at]) != empty; at = (at + 1) & (slots.size() - 1))
      if (tagOf(slots[at]) == tag && keyOf(valueOf(slots[at])) == key)
        return {valueOf(slots[at]), false};
    slots[at] = pack(tag, index);
    ++count;
    return {index, true};
  }
  /// The value recorded for `key`, or none.
  template <typename KeyOf> std::uint32_t find(const CellKey &key, const KeyOf &keyOf) const {
    const std::uint64_t hash = CellKeyHash()(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = std::size_t(hash) & (slots.size() - 1); valueOf(slots[at]) != empty;
         at = (at + 1) & (slots.size() - 1))
      if (tagOf(slots[at]) == tag && keyOf(valueOf(slots[at])) == key)
        return valueOf(slots[at]);
    return none;
  }
  /// Records `number` for `key`, keeping the smallest recorded for it; keyOf(n) is the key that
  /// the number n was recorded for. Safe on many threads at once, with no other call between,
  /// once the table has room for every key recorded (reserve).
  template <typename KeyOf>
  void recordFirst(const CellKey &key, std::uint32_t number, const KeyOf &keyOf) {
    const std::uint64_t hash = CellKeyHash()(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::uint64_t mine = pack(tag, number);
    for (std::size_t at = std::size_t(hash) & (slots.size() - 1);;
         at = (at + 1) & (slots.size() - 1)) {
      std::uint64_t *const slot = &slots[at];
      std::uint64_t seen = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
      if (valueOf(seen) == empty) {
        if (__atomic_compare_exchange_n(slot, &seen, mine, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
          __atomic_fetch_add(&count, 1, __ATOMIC_RELAXED);
          return;
        }
        // Taken meanwhile: `seen` is what took it, and a taken slot keeps its key.
      }
      if (tagOf(seen) != tag || !(keyOf(valueOf(seen)) == key))
        continue;
      while (number < valueOf(seen))
        if (__atomic_compare_exchange_n(slot, &seen, mine, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
          break;
      return;
    }
  }
  /// Replaces every value v by vertexOf(v), on `threads` threads.
  template <typename VertexOf> void renumber(const VertexOf &vertexOf, unsigned threads) {
    forEachElement(threads, slots.size(), [&](std::uint64_t at) {
      if (valueOf(slots[at]) != empty)
        slots[at] = pack(tagOf(slots[at]), vertexOf(valueOf(slots[at])));
    });
  }
  /// Lets go of the table.
  void clear() {
    slots = std::vector<std::uint64_t>();
    count = 0;
  }

private:
  // A slot: the tag in the high half, the value in the low one.
  static constexpr std::uint32_t empty = UINT32_MAX;
  static std::uint64_t pack(std::uint32_t tag, std::uint32_t value) {
    return std::uint64_t(tag) << 32 | value;
  }
  static std::uint32_t tagOf(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
  static std::uint32_t valueOf(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }
  template <typename KeyOf> void rebuild(std::size_t size, const KeyOf &keyOf) {
    std::vector<std::uint64_t> old(size, pack(0, empty));
    old.swap(slots);
    for (const std::uint64_t s : old)
      if (valueOf(s) != empty) {
        std::size_t at = std::size_t(CellKeyHash()(keyOf(valueOf(s)))) & (slots.size() - 1);
        while (valueOf(slots[at]) != empty)
          at = (at + 1) & (slots.size() - 1);
        slots[at] = s;
      }
  }
  std::vector<std::uint64_t> slots;
  std::size_t count = 0;
};

// A vertex: its position as it will be written, and the node or new point it is, with whether
// other edges are routed through it (hot) in the reference's top bit.
class Vertex {
public:
  Vertex(const Point &position, VertexRef ref, bool hot)
      : position(position), tagged(ref | (hot ? hotBit : 0)) {}
  VertexRef ref() const { return tagged & ~hotBit; }
  bool hot() const { return (tagged & hotBit) != 0; }

  Point position;

private:
  static constexpr VertexRef hotBit = VertexRef(1) << 63;
  VertexRef tagged;
};

// Lists one after another, list k at items[starts[k], starts[k + 1]).
struct Lists {
  std::vector<std::uint64_t> starts{0};
  std::vector<std::uint32_t> items;

  std::size_t size() const { return starts.size() - 1; }
  std::size_t length(std::size_t k) const { return starts[k + 1] - starts[k]; }
  const std::uint32_t *begin(std::size_t k) const { return items.data() + starts[k]; }
  const std::uint32_t *end(std::size_t k) const { return items.data() + starts[k + 1]; }
  /// Ends the list being appended to items.
  void close() { starts.push_back(items.size()); }
};

// A vertex to insert into a route: into its piece `from` (between its vertices from and
// from + 1).
struct Insert {
  std::uint32_t route, from, vertex;
  bool operator<(const Insert &o) const {
    return route != o.route ? route < o.route : from != o.from ? from < o.from : vertex < o.vertex;
  }
  bool operator==(const Insert &o) const {
    return route == o.route && from == o.from && vertex == o.vertex;
  }
};

// A grid over `count` boxes of doubles (x0, y0, x1, y1), box k being boxOf(k), each listed in
// the cells it touches, filled on `threads` threads (the grid an ordered fill makes). The boxes
// are made again for each pass rather than kept.
template <typename BoxOf>
SegmentGrid gridOver(std::uint32_t count, const BoxOf &boxOf, unsigned threads) {
  const double inf = std::numeric_limits<double>::infinity();
  const Chunks chunks(count, threads, elementRun);
  std::vector<std::array<double, 4>> bounds(chunks.chunks(), {inf, inf, -inf, -inf});
  forEachItem(threads, chunks.chunks(), [&](std::uint64_t chunk) {
    std::array<double, 4> &g = bounds[chunk];
    for (std::uint64_t k = chunks.begin(chunk); k < chunks.end(chunk); ++k) {
      const std::array<double, 4> b = boxOf(static_cast<std::uint32_t>(k));
      g = {std::min(g[0], b[0]), std::min(g[1], b[1]), std::max(g[2], b[2]), std::max(g[3], b[3])};
    }
  });
  double gx0 = inf, gy0 = inf, gx1 = -inf, gy1 = -inf;
  for (const std::array<double, 4> &g : bounds) {
    gx0 = std::min(gx0, g[0]);
    gy0 = std::min(gy0, g[1]);
    gx1 = std::max(gx1, g[2]);
    gy1 = std::max(gy1, g[3]);
  }
  if (count == 0)
    return SegmentGrid(0, 0, 0, 0, 1, 1);
  // Along x over the box, the middle of its y-range, give or take the whole of it.
  auto boxReach = [&](std::uint32_t k) {
    const std::array<double, 4> b = boxOf(k);
    return Reach{false, b[0], b[2], b[0], b[1] + (b[3] - b[1]) / 2, 0, b[3] - b[1]};
  };
  std::pair<std::uint32_t, std::uint32_t> shape{1, 1};
  if (std::isfinite(gx1 - gx0) && std::isfinite(gy1 - gy0))
    shape = SegmentGrid::chooseShape(gx1 - gx0, gy1 - gy0, 0, count);
  SegmentGrid grid(gx0, gy0, gx1, gy1, shape.first, shape.second);
  while (!grid.fill(count, threads, [&](std::uint64_t k, Reach &reach) {
    reach = boxReach(static_cast<std::uint32_t>(k));
    return true;
  })) {
    shape = {std::max(1u, shape.first / 2), std::max(1u, shape.second / 2)};
    grid = SegmentGrid(gx0, gy0, gx1, gy1, shape.first, shape.second);
  }
  return grid;
}

// One piece of an edge's route, between two vertices.
struct Piece {
  std::uint32_t route, from; // the route, and the piece's place in it
};

// The exact arrangement's chains, their points as the vertices of their pixels.
struct ExactChains {
  explicit ExactChains(const Arrangement &arrangement) : arrangement(arrangement) {}

  const Arrangement &arrangement;
  std::vector<std::uint32_t> chainOf;      // each segment's place in arrangement.split, or none
  std::vector<std::uint32_t> vertexOfNode; // none for a node without a finite position
  std::vector<std::uint32_t> vertexOfPoint;

  std::uint32_t vertexOf(VertexRef r) const {
    return r >= newPointBase ? vertexOfPoint[r - newPointBase] : vertexOfNode[r];
  }
  /// Calls visit(vertex) for the points of segment s's chain, in order from its source.
  template <typename Visit> void forEach(std::uint32_t s, Visit &&visit) const {
    const std::uint32_t k = chainOf[s];
    if (k == none)
      return;
    for (std::uint64_t i = arrangement.chainStarts[k]; i < arrangement.chainStarts[k + 1]; ++i)
      visit(vertexOf(arrangement.chainVertices[i]));
  }
};

// The vertices of a segment's ends (its nodes' ids while the vertices are made); `from` is none
// for a segment that is not routed (an end without a finite position, a loop, or a segment of
// length zero).
struct Ends {
  std::uint32_t from, to;
};

// Pixels a piece is known to meet: those of the chain of its segment.
struct KnownPixels {
  const ExactChains &chains;
  const std::vector<std::uint32_t> &segmentOf; // each piece's segment
};

class Snapper {
public:
  Snapper(const PositionSource &positions, Precision precision, double grid, WorkProgress &progress,
          unsigned threads)
      : positions(positions), precision(precision), h(grid), progress(&progress), threads(threads) {
  }

  bool run(const brm::Graph &graph, const std::vector<brm::edge> &edges,
           std::vector<Segment> &&segments, bool settle, Arrangement &arrangement,
           std::string &why);

private:
  bool keyOf(const Point &p, CellKey &key, std::string &why) const;
  // The pixel of vertex v: on the representable grid, its position.
  CellKey keyAt(std::uint32_t v) const {
    return h == 0 ? CellKey{vertices[v].position.x, vertices[v].position.y} : keys[v];
  }
  auto keyOfVertex() const {
    return [this](std::uint32_t v) { return keyAt(v); };
  }
  Point centreOf(const CellKey &key) const;
  void exactBox(std::uint32_t v, mpq_class &x0, mpq_class &y0, mpq_class &x1, mpq_class &y1) const;
  void outerBox(std::uint32_t v, double &x0, double &y0, double &x1, double &y1) const;
  std::array<double, 4> outerBox(std::uint32_t v) const {
    std::array<double, 4> b;
    outerBox(v, b[0], b[1], b[2], b[3]);
    return b;
  }
  // A vertex in the pixel `key` (the next index).
  void addVertex(const CellKey &key, VertexRef ref, bool hot) {
    vertices.emplace_back(centreOf(key), ref, hot);
    if (h != 0)
      keys.push_back(key);
  }
  std::uint32_t vertexForPoint(const Point &p, std::string &why);
  // The vertices of the nodes `ids` (ascending) and of the exact points, on the threads, numbered
  // as making them one after another numbers them: every node and point is recorded in the
  // table, which keeps the first of each pixel, and the first ones are the hot nodes and the new
  // points. False with `why` set where one after another would have stopped with it.
  bool verticesOnThreads(const std::vector<brm::node> &ids, const LeftAsIsVector<Point> &points,
                         ExactChains &chains, std::string &why);
  // The vertex of a pixel, made for a new point when it has none.
  std::uint32_t vertexForKey(const CellKey &key);
  bool meets(const Point &a, const Point &b, std::uint32_t v) const;
  // Where a-b enters the pixel of v, as a fraction of the way from a to b: approximately, with
  // a bound on the error of the approximation, and exactly.
  struct Entry {
    long double t, error;
    std::uint32_t vertex;
  };
  Entry entry(const Point &a, const Point &b, std::uint32_t v) const;
  mpq_class exactEntry(const Point &a, const Point &b, std::uint32_t v) const;
  // Sorts the pixels that a-b meets by where it enters them (by position where two share one).
  void sortByEntry(const Point &a, const Point &b, std::vector<Entry> &entries) const;
  // For each piece (ends are vertex indices in sourceNode and targetNode), the hot vertices
  // whose pixels it meets beyond those of its ends, in the order it enters them.
  // `known`, when given, tells for each piece vertices whose pixels it is known to meet.
  Lists pixelsMet(const std::vector<Segment> &pieces, const KnownPixels *known = nullptr) const;
  // Whether on the grid of the numbers themselves every vertex lies far (many rounding steps)
  // from every routed segment whose chain it is not on, and the consecutive vertices of every
  // chain far from each other: then the exact chains are snap rounding's routes, and plane.
  bool farApart(const std::vector<Ends> &ends, const ExactChains &chains) const;
  // The exact chains as the result, their points moved into their pixels' vertices.
  void chainsInPixels(const std::vector<Ends> &ends, const ExactChains &chains,
                      Arrangement &result) const;
  // The pieces of the routes as segments, each joining its two vertices (their indices as its
  // ends), in route order, with the route and place of each.
  void piecesOf(const Lists &routes, std::vector<Segment> &pieces,
                std::vector<Piece> &owners) const;
  // Routes every piece through the hot pixels it meets beyond its ends; whether any was.
  bool routeThroughPixels(Lists &routes);
  // Splits pieces at their proper crossings, each a new vertex; false when `why` is set.
  bool splitAtCrossings(Lists &routes, bool &changed, std::string &why);
  // Appends the route [route, route + length) to `out` with the vertices of [insert, last)
  // (inserts into this route, ascending by piece) inserted piece by piece, in order along each.
  void insertAlong(const std::uint32_t *route, std::size_t length, const Insert *insert,
                   const Insert *last, std::vector<std::uint32_t> &out) const;
  // insertAlong for every route; `inserts` ascend by route and piece.
  void insertAll(Lists &routes, const std::vector<Insert> &inserts) const;
  double rounded(double v) const {
    return precision == Precision::Single ? double(static_cast<float>(v)) : v;
  }
  double neighbour(double v, double direction) const {
    if (precision == Precision::Single)
      return double(std::nextafter(static_cast<float>(v), static_cast<float>(direction)));
    return std::nextafter(v, direction);
  }

  const PositionSource &positions;
  const Precision precision;
  const double h;
  WorkProgress *progress;
  const unsigned threads; // for the work per piece, per edge and per point
  std::vector<Vertex> vertices;
  std::vector<CellKey> keys; // each vertex's pixel on a uniform grid (kept only there)
  CellTable vertexOfCell;
  std::size_t newPointCount = 0;
};

bool Snapper::keyOf(const Point &p, CellKey &key, std::string &why) const {
  if (h == 0) {
    key = CellKey{p.x, p.y};
    return true;
  }
  // The index i with (i - 1/2) h <= v < (i + 1/2) h: in extended precision where its margin
  // decides, exactly otherwise.
  auto index = [&](double v, double &out) {
    const long double q = static_cast<long double>(v) / static_cast<long double>(h) + 0.5L;
    const long double margin = (std::abs(q) + 1) * 64 * std::numeric_limits<long double>::epsilon();
    const long double low = std::floor(q - margin), high = std::floor(q + margin);
    if (low == high && std::isfinite(low)) {
      out = static_cast<double>(low);
    } else {
      const mpq_class t = (mpq_class(v) * 2 + mpq_class(h)) / (mpq_class(h) * 2);
      mpz_class f;
      mpz_fdiv_q(f.get_mpz_t(), t.get_num_mpz_t(), t.get_den_mpz_t());
      out = f.get_d();
    }
    // Centres i h must stay far closer than half a pixel to their rounded positions.
    return std::abs(out) <= 0x1p40;
  };
  if (!index(p.x, key.a) || !index(p.y, key.b)) {
    why = "the grid is too fine for the drawing's coordinates (a position lies more than 2^40 "
          "pixels from the origin); choose a larger grid";
    return false;
  }
  key.a = key.a == 0 ? 0.0 : key.a;
  key.b = key.b == 0 ? 0.0 : key.b;
  return true;
}

Point Snapper::centreOf(const CellKey &key) const {
  if (h == 0)
    return Point(key.a, key.b);
  return Point(rounded(key.a * h), rounded(key.b * h));
}

void Snapper::exactBox(std::uint32_t v, mpq_class &x0, mpq_class &y0, mpq_class &x1,
                       mpq_class &y1) const {
  const double inf = std::numeric_limits<double>::infinity();
  if (h == 0) {
    // Everything that rounds to the position: up to halfway to each neighbour.
    auto around = [&](double c, mpq_class &lo, mpq_class &hi) {
      const mpq_class centre(c);
      lo = (centre + mpq_class(neighbour(c, -inf))) / 2;
      hi = (centre + mpq_class(neighbour(c, inf))) / 2;
    };
    around(vertices[v].position.x, x0, x1);
    around(vertices[v].position.y, y0, y1);
    return;
  }
  const mpq_class side(h), half = mpq_class(h) / 2;
  const mpq_class cx = mpq_class(keys[v].a) * side, cy = mpq_class(keys[v].b) * side;
  x0 = cx - half;
  x1 = cx + half;
  y0 = cy - half;
  y1 = cy + half;
}

void Snapper::outerBox(std::uint32_t v, double &x0, double &y0, double &x1, double &y1) const {
  const double inf = std::numeric_limits<double>::infinity();
  if (h == 0) {
    const Point &p = vertices[v].position;
    x0 = neighbour(p.x, -inf);
    x1 = neighbour(p.x, inf);
    y0 = neighbour(p.y, -inf);
    y1 = neighbour(p.y, inf);
    return;
  }
  // (i -+ 1/2) h rounded, then a step further out each way: around the exact borders.
  auto around = [&](double i, double &lo, double &hi) {
    lo = std::nextafter(std::nextafter((i - 0.5) * h, -inf), -inf);
    hi = std::nextafter(std::nextafter((i + 0.5) * h, inf), inf);
  };
  around(keys[v].a, x0, x1);
  around(keys[v].b, y0, y1);
}

bool Snapper::meets(const Point &a, const Point &b, std::uint32_t v) const {
  double x0, y0, x1, y1;
  outerBox(v, x0, y0, x1, y1);
  // Apart from the enclosing box, apart from the pixel (half-open, within it): by the boxes,
  // then by the corners all strictly on one side of the piece's line, before the exact test.
  if (std::max(a.x, b.x) < x0 || std::min(a.x, b.x) > x1 || std::max(a.y, b.y) < y0 ||
      std::min(a.y, b.y) > y1)
    return false;
  // Whether the corners of a box of doubles lie all strictly on one side of the line a-b.
  auto oneSide = [&](double u0, double w0, double u1, double w1) {
    const int s1 = exact::orientation(a, b, Point(u0, w0));
    const int s2 = exact::orientation(a, b, Point(u1, w0));
    const int s3 = exact::orientation(a, b, Point(u0, w1));
    const int s4 = exact::orientation(a, b, Point(u1, w1));
    return s1 != 0 && s1 == s2 && s1 == s3 && s1 == s4;
  };
  if (a != b && oneSide(x0, y0, x1, y1))
    return false;
  if (h != 0 && a != b) {
    // A box of doubles strictly inside the pixel: a piece that meets it meets the pixel.
    // (The enclosing box is two steps outside the rounded borders: four steps in from it are
    // two steps inside them.)
    const double inf = std::numeric_limits<double>::infinity();
    auto in = [&](double border, double direction) {
      for (int k = 0; k < 4; ++k)
        border = std::nextafter(border, direction);
      return border;
    };
    const double i0 = in(x0, inf), i1 = in(x1, -inf), j0 = in(y0, inf), j1 = in(y1, -inf);
    if (i0 <= i1 && j0 <= j1 && std::max(a.x, b.x) >= i0 && std::min(a.x, b.x) <= i1 &&
        std::max(a.y, b.y) >= j0 && std::min(a.y, b.y) <= j1 && !oneSide(i0, j0, i1, j1))
      return true;
  }
  mpq_class ex0, ey0, ex1, ey1;
  exactBox(v, ex0, ey0, ex1, ey1);
  return exact::segmentMeetsCell(a, b, ex0, ey0, ex1, ey1);
}

std::uint32_t Snapper::vertexForPoint(const Point &p, std::string &why) {
  CellKey key;
  if (!keyOf(p, key, why))
    return none;
  return vertexForKey(key);
}

bool Snapper::verticesOnThreads(const std::vector<brm::node> &ids,
                                const LeftAsIsVector<Point> &points, ExactChains &chains,
                                std::string &why) {
  // Numbers: the nodes with finite positions in id order, then the points.
  std::vector<brm::node> nodes;
  nodes.reserve(ids.size());
  for (const brm::node n : ids) {
    const Point p = positions.at(n);
    if (std::isfinite(p.x) && std::isfinite(p.y))
      nodes.push_back(n);
  }
  const auto nodeCount = static_cast<std::uint32_t>(nodes.size());
  const std::uint64_t total = nodeCount + std::uint64_t(points.size());
  auto pointOf = [&](std::uint64_t o) {
    return o < nodeCount ? positions.at(nodes[o]) : points[o - nodeCount];
  };
  auto keyOfNumber = [&](std::uint32_t o) {
    CellKey key{0, 0};
    std::string ignored;
    keyOf(pointOf(o), key, ignored);
    return key;
  };
  // The first number where one after another would stop: a position too far out for the
  // grid, or a node in the pixel of an earlier one on a uniform grid.
  std::atomic<std::uint64_t> firstFault{UINT64_MAX};
  auto fault = [&](std::uint64_t o) {
    std::uint64_t seen = firstFault.load(std::memory_order_relaxed);
    while (o < seen && !firstFault.compare_exchange_weak(seen, o, std::memory_order_relaxed))
      ;
  };
  forEachElement(threads, total, [&](std::uint64_t o) {
    CellKey key;
    std::string ignored;
    if (keyOf(pointOf(o), key, ignored))
      vertexOfCell.recordFirst(key, static_cast<std::uint32_t>(o), keyOfNumber);
    else
      fault(o);
  });
  // Each number against its pixel's first: a node is hot where it is the first, a point is a
  // new point where it is, and the vertex of its pixel's first otherwise.
  std::vector<std::uint8_t> hot(nodeCount, 0), isNew(points.size(), 0);
  std::vector<std::uint32_t> &vertexOfPoint = chains.vertexOfPoint;
  forEachElement(threads, total, [&](std::uint64_t o) {
    CellKey key;
    std::string ignored;
    if (!keyOf(pointOf(o), key, ignored))
      return;
    const std::uint32_t first = vertexOfCell.find(key, keyOfNumber);
    if (o < nodeCount) {
      hot[o] = first == o;
      if (first != o && h != 0)
        fault(o);
    } else {
      vertexOfPoint[o - nodeCount] = first;
      isNew[o - nodeCount] = first == o;
    }
  });
  if (const std::uint64_t o = firstFault.load(); o != UINT64_MAX) {
    CellKey key;
    if (keyOf(pointOf(o), key, why))
      why = "nodes " + std::to_string(nodes[vertexOfCell.find(key, keyOfNumber)].id) + " and " +
            std::to_string(nodes[o].id) +
            " fall in one pixel of the grid; choose a smaller grid size";
    return false;
  }
  // The new points numbered in point order after the nodes, then the others given the vertex
  // of their pixel's first (a new point's, numbered by then, or a node's, whose number it is).
  const Chunks chunks(points.size(), threads, elementRun);
  std::vector<std::uint32_t> before(chunks.chunks() + 1, 0);
  forEachItem(threads, chunks.chunks(), [&](std::uint64_t c) {
    before[c + 1] = static_cast<std::uint32_t>(
        std::count(isNew.begin() + std::ptrdiff_t(chunks.begin(c)),
                   isNew.begin() + std::ptrdiff_t(chunks.end(c)), std::uint8_t(1)));
  });
  for (std::size_t c = 1; c < before.size(); ++c)
    before[c] += before[c - 1];
  forEachItem(threads, chunks.chunks(), [&](std::uint64_t c) {
    std::uint32_t next = nodeCount + before[c];
    for (std::uint64_t k = chunks.begin(c); k < chunks.end(c); ++k)
      if (isNew[k])
        vertexOfPoint[k] = next++;
  });
  forEachElement(threads, points.size(), [&](std::uint64_t k) {
    if (!isNew[k] && vertexOfPoint[k] >= nodeCount)
      vertexOfPoint[k] = vertexOfPoint[vertexOfPoint[k] - nodeCount];
  });
  // The vertices in their numbers' order, and the table's numbers made theirs.
  for (std::uint32_t i = 0; i < nodeCount; ++i) {
    addVertex(keyOfNumber(i), nodes[i].id, hot[i] != 0);
    chains.vertexOfNode[nodes[i].id] = i;
  }
  for (std::uint32_t k = 0; k < points.size(); ++k)
    if (isNew[k])
      addVertex(keyOfNumber(nodeCount + k), newPointBase + newPointCount++, true);
  vertexOfCell.renumber(
      [&](std::uint32_t o) { return o < nodeCount ? o : vertexOfPoint[o - nodeCount]; }, threads);
  return true;
}

std::uint32_t Snapper::vertexForKey(const CellKey &key) {
  const auto index = static_cast<std::uint32_t>(vertices.size());
  const std::pair<std::uint32_t, bool> placed = vertexOfCell.emplace(key, index, keyOfVertex());
  if (placed.second)
    addVertex(key, newPointBase + newPointCount++, true);
  return placed.first;
}

Snapper::Entry Snapper::entry(const Point &a, const Point &b, std::uint32_t v) const {
  // The pixel's borders in extended precision, clipped against as Liang and Barsky do: the
  // largest entering fraction of the two axes. Pixels met by one piece are disjoint, so their
  // entries tell their order along it. Each fraction (border - start) / delta is off by a few
  // roundings of its operands.
  long double x0, x1, y0, y1;
  const double inf = std::numeric_limits<double>::infinity();
  if (h == 0) {
    const Point &p = vertices[v].position;
    x0 = (static_cast<long double>(p.x) + neighbour(p.x, -inf)) / 2;
    x1 = (static_cast<long double>(p.x) + neighbour(p.x, inf)) / 2;
    y0 = (static_cast<long double>(p.y) + neighbour(p.y, -inf)) / 2;
    y1 = (static_cast<long double>(p.y) + neighbour(p.y, inf)) / 2;
  } else {
    const long double side = h;
    x0 = (static_cast<long double>(keys[v].a) - 0.5L) * side;
    x1 = (static_cast<long double>(keys[v].a) + 0.5L) * side;
    y0 = (static_cast<long double>(keys[v].b) - 0.5L) * side;
    y1 = (static_cast<long double>(keys[v].b) + 0.5L) * side;
  }
  const long double u = std::numeric_limits<long double>::epsilon();
  Entry e{0, 0, v};
  auto clip = [&](long double start, long double delta, long double low, long double high) {
    if (delta == 0)
      return;
    const long double t0 = (low - start) / delta, t1 = (high - start) / delta;
    const long double t = std::min(t0, t1);
    if (t > e.t) {
      const long double border = t0 < t1 ? low : high;
      e.t = t;
      e.error = 8 * u * (std::abs(border) + std::abs(start)) / std::abs(delta) +
                8 * u * std::abs(t) + std::numeric_limits<long double>::denorm_min();
    }
  };
  clip(a.x, static_cast<long double>(b.x) - a.x, x0, x1);
  clip(a.y, static_cast<long double>(b.y) - a.y, y0, y1);
  if (!std::isfinite(e.t) || !std::isfinite(e.error))
    e.error = std::numeric_limits<long double>::infinity();
  return e;
}

mpq_class Snapper::exactEntry(const Point &a, const Point &b, std::uint32_t v) const {
  mpq_class x0, y0, x1, y1;
  exactBox(v, x0, y0, x1, y1);
  mpq_class t = 0;
  auto clip = [&](double from, double to, const mpq_class &lo, const mpq_class &hi) {
    const mpq_class start(from), delta = mpq_class(to) - mpq_class(from);
    if (sgn(delta) == 0)
      return;
    const mpq_class t0 = (lo - start) / delta, t1 = (hi - start) / delta;
    t = std::max(t, std::min(t0, t1));
  };
  clip(a.x, b.x, x0, x1);
  clip(a.y, b.y, y0, y1);
  return t;
}

void Snapper::sortByEntry(const Point &a, const Point &b, std::vector<Entry> &entries) const {
  std::sort(entries.begin(), entries.end(), [&](const Entry &u, const Entry &w) {
    if (u.vertex == w.vertex)
      return false;
    if (std::abs(u.t - w.t) > u.error + w.error)
      return u.t < w.t;
    // Too close to tell apart in extended precision (tiny pixels far along a piece): exactly.
    const int c = cmp(exactEntry(a, b, u.vertex), exactEntry(a, b, w.vertex));
    if (c != 0)
      return c < 0;
    const Point &p = vertices[u.vertex].position, &q = vertices[w.vertex].position;
    return p.x != q.x ? p.x < q.x : p.y < q.y;
  });
}

Lists Snapper::pixelsMet(const std::vector<Segment> &pieces, const KnownPixels *known) const {
  // The hot pixels in a grid of their own, each listed in the cells its box touches; a piece
  // then asks the cells it passes through, which are few for the short pieces of a route and
  // about the square root of the pixel count for a segment across the drawing.
  std::vector<std::uint32_t> hotOnes;
  for (std::uint32_t v = 0; v < vertices.size(); ++v)
    if (vertices[v].hot())
      hotOnes.push_back(v);
  const auto boxOf = [&](std::uint32_t k) { return outerBox(hotOnes[k]); };
  const SegmentGrid grid = gridOver(static_cast<std::uint32_t>(hotOnes.size()), boxOf, threads);

  const DrawingScale scale{};
  progress->raiseBound(pieces.size());
  // What finding one piece's pixels changes: one each for the threads that find them.
  struct Marks {
    MarkSet hot, known; // hot pixels met in the piece's cells, and its known vertices
    std::vector<Entry> met;
  };
  // Appends piece c's vertices to `out`, after their number.
  auto findFor = [&](std::uint32_t c, Marks &marks, std::vector<std::uint32_t> &out) {
    std::vector<Entry> &met = marks.met;
    const Segment &piece = pieces[c];
    met.clear();
    if (known != nullptr)
      known->chains.forEach(known->segmentOf[c], [&](std::uint32_t v) {
        if (v != piece.sourceNode && v != piece.targetNode && marks.known.mark(v))
          met.push_back(entry(piece.source, piece.target, v));
      });
    auto consider = [&](std::uint32_t k) {
      if (!marks.hot.mark(k))
        return;
      const std::uint32_t v = hotOnes[k];
      if (v == piece.sourceNode || v == piece.targetNode || marks.known.contains(v))
        return;
      // A piece from a node at this very position (nodes that share one) is that node's.
      if (piece.source == vertices[v].position || piece.target == vertices[v].position)
        return;
      const std::array<double, 4> b = boxOf(k);
      if (std::max(piece.source.x, piece.target.x) < b[0] ||
          std::min(piece.source.x, piece.target.x) > b[2] ||
          std::max(piece.source.y, piece.target.y) < b[1] ||
          std::min(piece.source.y, piece.target.y) > b[3])
        return;
      if (meets(piece.source, piece.target, v))
        met.push_back(entry(piece.source, piece.target, v));
    };
    Reach reach;
    const ReachKind kind = classify(piece, scale, exactCrossingTest(precision), reach);
    if (kind == ReachKind::Bounded)
      grid.forEachCell(reach, [&](std::uint32_t cell) {
        for (const std::uint32_t *it = grid.begin(cell), *end = grid.end(cell); it != end; ++it)
          consider(*it);
      });
    else if (kind == ReachKind::Unbounded || (piece.source == piece.target && finite(piece)))
      for (std::uint32_t k = 0; k < hotOnes.size(); ++k)
        consider(k);
    marks.hot.clear();
    marks.known.clear();
    sortByEntry(piece.source, piece.target, met);
    out.push_back(static_cast<std::uint32_t>(met.size()));
    for (const Entry &m : met)
      out.push_back(m.vertex);
  };
  auto marksFor = [&] {
    return std::make_unique<Marks>(Marks{MarkSet(hotOnes.size()), MarkSet(vertices.size()), {}});
  };

  // Each chunk's pieces, every one as its number of vertices and then the vertices, joined in
  // piece order after; a stop keeps the pieces of the prefix found, as one thread would have.
  const Chunks chunks(pieces.size(), threads);
  ChunkOutputs<std::uint32_t> outputs(std::max(1u, threads), chunks.chunks());
  std::vector<std::unique_ptr<Marks>> marksOf(std::max(1u, threads));
  // Finds the pieces of a chunk until stopping() says to stop, calling finished() after each.
  auto findIn = [&](unsigned worker, std::uint64_t chunk, auto &&stopping,
                    auto &&finished) -> std::uint64_t {
    if (marksOf[worker] == nullptr)
      marksOf[worker] = marksFor();
    std::vector<std::uint32_t> &out = outputs.open(worker, chunk);
    const std::uint64_t begin = chunks.begin(chunk), end = chunks.end(chunk);
    std::uint64_t c = begin;
    for (; c < end && !stopping(); ++c) {
      findFor(static_cast<std::uint32_t>(c), *marksOf[worker], out);
      finished();
    }
    outputs.close(chunk);
    return c - begin;
  };
  std::uint64_t done = 0;
  if (threads <= 1 || pieces.size() < 2) {
    for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk) {
      const std::uint64_t found = findIn(
          0, chunk, [&] { return !progress->countAndCheck(); }, [] {});
      done += found;
      if (found != chunks.end(chunk) - chunks.begin(chunk))
        break;
    }
  } else {
    done =
        runChunks(threads, chunks, progress,
                  [&](unsigned worker, std::uint64_t chunk, WorkerSignals &signals) {
                    FinishedItems finished(signals);
                    return findIn(
                        worker, chunk, [&] { return signals.stopping(); }, [&] { finished.one(); });
                  });
  }
  Lists result;
  result.starts.reserve(pieces.size() + 1);
  for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk) {
    const std::uint32_t *at = outputs.begin(chunk);
    for (std::uint64_t c = chunks.begin(chunk); c < chunks.end(chunk); ++c) {
      if (c < done) {
        const std::uint32_t count = *at++;
        result.items.insert(result.items.end(), at, at + count);
        at += count;
      }
      result.close();
    }
  }
  return result;
}

bool Snapper::farApart(const std::vector<Ends> &ends, const ExactChains &chains) const {
  // Why far apart suffices. A piece joins two consecutive vertices of a chain, each its exact
  // point rounded by at most d (half a step of the largest magnitude, per coordinate), so it
  // lies within d sqrt 2 of the exact stretch between the two points, which holds no other
  // exact point of its segment. Two pieces without a common vertex that met would have exact
  // stretches within 2 sqrt 2 d: stretches that meet share their meeting point, an exact point
  // of both and so a common vertex; disjoint ones are closest at an end of one, whose vertex
  // is then within 4 sqrt 2 d < 6 d of the other piece and within 7 d of its segment. So if no
  // vertex comes within far = 16 d of a segment whose chain it is not on, and no two consecutive
  // vertices of a chain within far of each other (pieces of one chain, and two pieces from
  // one vertex along each other, would need that), no two pieces meet but at a common vertex.
  // A pixel, half a step wide, met by a segment or a piece beyond its chain would be within far
  // too: iterated snap rounding keeps the exact chains, and the check would find nothing.
  // (The segments' ends are vertices, at their own positions on this grid.)
  double magnitude = 0;
  for (const Vertex &v : vertices)
    magnitude = std::max({magnitude, std::abs(v.position.x), std::abs(v.position.y)});
  if (!std::isfinite(magnitude))
    return false;
  const double inf = std::numeric_limits<double>::infinity();
  const double step = neighbour(magnitude, inf) - magnitude;
  const double far = 16 * (step / 2) + std::numeric_limits<double>::denorm_min();
  if (!std::isfinite(far))
    return false;
  // Whether two consecutive vertices of segment r's chain are near each other.
  auto close = [&](std::uint32_t a, std::uint32_t b) {
    return std::abs(vertices[a].position.x - vertices[b].position.x) <= far &&
           std::abs(vertices[a].position.y - vertices[b].position.y) <= far;
  };
  auto nearInChain = [&](std::uint32_t r) {
    std::uint32_t previous = ends[r].from;
    bool near = false;
    chains.forEach(r, [&](std::uint32_t v) {
      if (v == previous)
        return;
      near = near || close(previous, v);
      previous = v;
    });
    return near || (previous != ends[r].to && close(previous, ends[r].to));
  };
  std::atomic<bool> someNear{false};
  forEachItem(threads, ends.size(), [&](std::uint64_t r) {
    if (ends[r].from != none && !someNear.load(std::memory_order_relaxed) &&
        nearInChain(static_cast<std::uint32_t>(r)))
      someNear.store(true, std::memory_order_relaxed);
  });
  if (someNear.load())
    return false;
  // Every vertex against the segments its box, widened by far, may meet.
  const SegmentGrid grid = gridOver(
      static_cast<std::uint32_t>(vertices.size()),
      [&](std::uint32_t v) {
        const Point &p = vertices[v].position;
        return std::array<double, 4>{p.x - 2 * far, p.y - 2 * far, p.x + 2 * far, p.y + 2 * far};
      },
      threads);
  const DrawingScale scale{};
  const long double u = std::numeric_limits<long double>::epsilon();
  // Whether segment r is far from every vertex off its chain; `marks` are the caller's (one
  // set per thread), and left cleared.
  auto farFrom = [&](std::uint32_t r, MarkSet &marks) {
    if (ends[r].from == none)
      return true;
    const Segment s{vertices[ends[r].from].position, vertices[ends[r].to].position, ends[r].from,
                    ends[r].to, r};
    marks.mark(s.sourceNode);
    marks.mark(s.targetNode);
    chains.forEach(r, [&](std::uint32_t v) { marks.mark(v); });
    Reach reach;
    if (classify(s, scale, exactCrossingTest(precision), reach) != ReachKind::Bounded) {
      marks.clear();
      return false;
    }
    const long double dx = static_cast<long double>(s.target.x) - s.source.x;
    const long double dy = static_cast<long double>(s.target.y) - s.source.y;
    bool near = false;
    grid.forEachCell(reach, [&](std::uint32_t cell) {
      for (const std::uint32_t *it = grid.begin(cell), *end = grid.end(cell); it != end && !near;
           ++it) {
        const Point &p = vertices[*it].position;
        if (std::max(s.source.x, s.target.x) < p.x - far ||
            std::min(s.source.x, s.target.x) > p.x + far ||
            std::max(s.source.y, s.target.y) < p.y - far ||
            std::min(s.source.y, s.target.y) > p.y + far)
          continue;
        // Tested once, and never against the segment's own chain.
        if (!marks.mark(*it))
          continue;
        // Its distance from the segment's line, times the segment's length, against far
        // times at least that length, with room for the rounding of the products.
        const long double wx = static_cast<long double>(p.x) - s.source.x;
        const long double wy = static_cast<long double>(p.y) - s.source.y;
        const long double cross = dx * wy - dy * wx;
        const long double slack = 8 * u * (std::abs(dx * wy) + std::abs(dy * wx));
        if (std::abs(cross) <=
            static_cast<long double>(far) * (std::abs(dx) + std::abs(dy)) + slack)
          near = true;
      }
    });
    marks.clear();
    return !near;
  };
  if (threads <= 1 || ends.size() < 2) {
    MarkSet marks(vertices.size());
    for (std::uint32_t r = 0; r < ends.size(); ++r)
      if (!farFrom(r, marks))
        return false;
    return true;
  }
  // The answer is whether every segment is far: threads stop at the first that is not.
  const Chunks chunks(ends.size(), threads);
  std::vector<MarkSet> marksOf(threads);
  runChunks(threads, chunks, nullptr,
            [&](unsigned worker, std::uint64_t chunk, WorkerSignals &) -> std::uint64_t {
              MarkSet &marks = marksOf[worker];
              if (marks.capacity() == 0)
                marks = MarkSet(vertices.size());
              for (std::uint64_t r = chunks.begin(chunk);
                   r < chunks.end(chunk) && !someNear.load(std::memory_order_relaxed); ++r)
                if (!farFrom(static_cast<std::uint32_t>(r), marks))
                  someNear.store(true, std::memory_order_relaxed);
              return chunks.end(chunk) - chunks.begin(chunk);
            });
  return !someNear.load();
}

void Snapper::chainsInPixels(const std::vector<Ends> &ends, const ExactChains &chains,
                             Arrangement &result) const {
  // Each split segment's route is its source, its chain's vertices without repeats in a row,
  // and its target; its inner vertices are the result's chain. The split segments come in
  // ascending edge id, and so do the ones that stay split. On the threads: each chain's length
  // first, then, from where each starts, the chains themselves.
  const Arrangement &exact = chains.arrangement;
  // Calls put(vertex) for the inner vertices of split segment k; their number.
  auto inner = [&](std::size_t k, auto &&put) -> std::uint32_t {
    const std::uint32_t s = exact.split[k];
    if (ends[s].from == none)
      return 0;
    std::uint32_t last = ends[s].from, count = 0, pending = none;
    chains.forEach(s, [&](std::uint32_t v) {
      if (v == last)
        return;
      // Held back one step: a chain's last vertex in its target's pixel is no inner vertex.
      if (pending != none) {
        put(pending);
        ++count;
      }
      pending = last = v;
    });
    if (pending != none && pending != ends[s].to) {
      put(pending);
      ++count;
    }
    return count;
  };
  std::vector<std::uint32_t> lengths(exact.split.size());
  forEachItem(threads, lengths.size(),
              [&](std::uint64_t k) { lengths[k] = inner(k, [](std::uint32_t) {}); });
  std::vector<std::uint64_t> starts;
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < lengths.size(); ++k)
    if (lengths[k] != 0) {
      result.split.push_back(exact.split[k]);
      result.chainStarts.push_back(total);
      starts.push_back(total);
      total += lengths[k];
    } else {
      starts.push_back(UINT64_MAX);
    }
  result.chainStarts.push_back(total);
  result.chainVertices.resize(total);
  forEachItem(threads, lengths.size(), [&](std::uint64_t k) {
    if (lengths[k] == 0)
      return;
    VertexRef *out = result.chainVertices.data() + starts[k];
    inner(k, [&](std::uint32_t v) { *out++ = vertices[v].ref(); });
  });
}

void Snapper::insertAlong(const std::uint32_t *route, std::size_t length, const Insert *insert,
                          const Insert *last, std::vector<std::uint32_t> &out) const {
  // Each piece's vertices go in by where the piece enters their pixels.
  std::vector<std::uint32_t> into;
  std::vector<Entry> along;
  for (std::uint32_t k = 0; k < length; ++k) {
    out.push_back(route[k]);
    if (k + 1 == length)
      break;
    into.clear();
    for (; insert != last && insert->from == k; ++insert)
      into.push_back(insert->vertex);
    if (into.empty())
      continue;
    std::sort(into.begin(), into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
    const Point &a = vertices[route[k]].position, &b = vertices[route[k + 1]].position;
    along.clear();
    for (const std::uint32_t v : into)
      along.push_back(entry(a, b, v));
    sortByEntry(a, b, along);
    for (const Entry &item : along)
      if (item.vertex != out.back() && item.vertex != route[k + 1])
        out.push_back(item.vertex);
  }
}

void Snapper::piecesOf(const Lists &routes, std::vector<Segment> &pieces,
                       std::vector<Piece> &owners) const {
  pieces.reserve(routes.items.size() - std::min(routes.items.size(), routes.size()));
  owners.reserve(pieces.capacity());
  for (std::uint32_t r = 0; r < routes.size(); ++r) {
    const std::uint32_t *route = routes.begin(r);
    for (std::uint32_t k = 0; k + 1 < routes.length(r); ++k) {
      const std::uint32_t from = route[k], to = route[k + 1];
      pieces.push_back(Segment{vertices[from].position, vertices[to].position, from, to,
                               static_cast<std::uint32_t>(pieces.size())});
      owners.push_back(Piece{r, k});
    }
  }
}

bool Snapper::routeThroughPixels(Lists &routes) {
  std::vector<Insert> inserts;
  {
    std::vector<Segment> pieces;
    std::vector<Piece> owners;
    piecesOf(routes, pieces, owners);
    const Lists met = pixelsMet(pieces);
    pieces = std::vector<Segment>();
    inserts.reserve(met.items.size());
    // In piece order, which is route and then piece order.
    for (std::size_t c = 0; c < met.size(); ++c)
      for (const std::uint32_t *v = met.begin(c); v != met.end(c); ++v)
        inserts.push_back(Insert{owners[c].route, owners[c].from, *v});
  }
  insertAll(routes, inserts);
  return !inserts.empty();
}

void Snapper::insertAll(Lists &routes, const std::vector<Insert> &inserts) const {
  if (inserts.empty())
    return;
  // Each route on its own: a chunk of routes appends its routes, each as its length and then
  // its vertices, to its worker's buffer; they are joined in route order after.
  const Chunks chunks(routes.size(), threads);
  ChunkOutputs<std::uint32_t> outputs(std::max(1u, threads), chunks.chunks());
  auto insertIn = [&](unsigned worker, std::uint64_t chunk) -> std::uint64_t {
    std::vector<std::uint32_t> &out = outputs.open(worker, chunk);
    const std::uint64_t begin = chunks.begin(chunk), end = chunks.end(chunk);
    const Insert *insert = std::lower_bound(inserts.data(), inserts.data() + inserts.size(),
                                            Insert{static_cast<std::uint32_t>(begin), 0, 0});
    const Insert *const stop = inserts.data() + inserts.size();
    for (std::uint64_t r = begin; r < end; ++r) {
      const Insert *last = insert;
      while (last != stop && last->route == r)
        ++last;
      const std::size_t at = out.size();
      out.push_back(0);
      insertAlong(routes.begin(r), routes.length(r), insert, last, out);
      out[at] = static_cast<std::uint32_t>(out.size() - at - 1);
      insert = last;
    }
    outputs.close(chunk);
    return end - begin;
  };
  if (threads <= 1 || chunks.chunks() < 2) {
    for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk)
      insertIn(0, chunk);
  } else {
    runChunks(threads, chunks, nullptr, [&](unsigned worker, std::uint64_t chunk, WorkerSignals &) {
      return insertIn(worker, chunk);
    });
  }
  Lists result;
  result.starts.reserve(routes.size() + 1);
  result.items.reserve(routes.items.size() + inserts.size());
  routes = Lists();
  for (std::uint64_t chunk = 0; chunk < chunks.chunks(); ++chunk) {
    const std::uint32_t *at = outputs.begin(chunk);
    for (std::uint64_t r = chunks.begin(chunk); r < chunks.end(chunk); ++r) {
      const std::uint32_t count = *at++;
      result.items.insert(result.items.end(), at, at + count);
      at += count;
      result.close();
    }
  }
  routes = std::move(result);
}

bool Snapper::splitAtCrossings(Lists &routes, bool &changed, std::string &why) {
  std::vector<Insert> inserts;
  {
    std::vector<Segment> pieces;
    std::vector<Piece> owners;
    piecesOf(routes, pieces, owners);
    const std::unique_ptr<CrossingSearch> search =
        makeFastSearch(pieces, exactCrossingTest(precision), threads);
    std::vector<Crossing> row;
    changed = false;
    progress->raiseBound(pieces.size());
    auto splitAt = [&](const Crossing &c) {
      const std::uint32_t v = vertexForPoint(c.position, why);
      if (v == none)
        return false;
      for (const std::uint32_t p : {c.outer, c.inner})
        inserts.push_back(Insert{owners[p].route, owners[p].from, v});
      changed = true;
      return true;
    };
    if (threads > 1) {
      // The rows on every thread, their crossings then made vertices in row order.
      for (const Crossing &c :
           searchRows(*search, static_cast<std::uint32_t>(pieces.size()), threads, *progress, true))
        if (!splitAt(c))
          return false;
    } else {
      for (std::uint32_t outer = 0; outer < pieces.size() && progress->countAndCheck(); ++outer) {
        row.clear();
        search->crossingsOf(outer, row);
        for (const Crossing &c : row)
          if (!splitAt(c))
            return false;
      }
    }
  }
  std::sort(inserts.begin(), inserts.end());
  inserts.erase(std::unique(inserts.begin(), inserts.end()), inserts.end());
  insertAll(routes, inserts);
  return true;
}

bool Snapper::run(const brm::Graph &graph, const std::vector<brm::edge> &edges,
                  std::vector<Segment> &&segments, bool settle, Arrangement &arrangement,
                  std::string &why) {
  ExactChains chains(arrangement);
  // Of the segments, only their ends are needed from here on (their positions are their nodes'),
  // and those first as node ids: the segments go before the vertices are made.
  std::vector<Ends> ends(segments.size(), Ends{none, none});
  for (std::uint32_t s = 0; s < segments.size(); ++s) {
    const Segment &segment = segments[s];
    if (finite(segment) && segment.sourceNode != segment.targetNode &&
        segment.source != segment.target)
      ends[s] = Ends{segment.sourceNode, segment.targetNode};
  }
  segments = std::vector<Segment>();
  // The nodes first, in id order: each is a vertex, hot unless a node of smaller id holds its
  // pixel already (which a uniform grid refuses).
  {
    const std::unique_ptr<brm::Iterator<brm::node>> nodes(graph.getAllNodes());
    std::vector<brm::node> ids;
    while (nodes->hasNext())
      ids.push_back(nodes->next());
    std::sort(ids.begin(), ids.end());
    chains.vertexOfNode.assign(ids.empty() ? 0 : std::size_t(ids.back().id) + 1, none);
    const std::size_t room = ids.size() + arrangement.newPoints.size();
    vertices.reserve(room);
    if (h != 0)
      keys.reserve(room);
    vertexOfCell.reserve(room, keyOfVertex());
    chains.vertexOfPoint.resize(arrangement.newPoints.size());
    if (threads > 1 && room < none) {
      if (!verticesOnThreads(ids, arrangement.newPoints, chains, why))
        return false;
    } else {
      for (const brm::node n : ids) {
        const Point p = positions.at(n);
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
          continue;
        CellKey key;
        if (!keyOf(p, key, why))
          return false;
        const auto index = static_cast<std::uint32_t>(vertices.size());
        const auto placed = vertexOfCell.emplace(key, index, keyOfVertex());
        if (!placed.second && h != 0) {
          why = "nodes " + std::to_string(vertices[placed.first].ref()) + " and " +
                std::to_string(n.id) + " fall in one pixel of the grid; choose a smaller grid size";
          return false;
        }
        addVertex(key, n.id, placed.second);
        chains.vertexOfNode[n.id] = index;
      }
      // The exact points, each to its pixel's vertex (a node's, or one new point per pixel).
      for (std::size_t k = 0; k < arrangement.newPoints.size(); ++k) {
        chains.vertexOfPoint[k] = vertexForPoint(arrangement.newPoints[k], why);
        if (chains.vertexOfPoint[k] == none)
          return false;
      }
    }
  }
  // The ends as vertices.
  for (Ends &e : ends)
    if (e.from != none)
      e = Ends{chains.vertexOfNode[e.from], chains.vertexOfNode[e.to]};
  chains.chainOf.assign(ends.size(), none);
  for (std::size_t k = 0; k < arrangement.split.size(); ++k)
    chains.chainOf[arrangement.split[k]] = static_cast<std::uint32_t>(k);

  // Every routed edge is first routed, as the segment it is, through the hot pixels it meets,
  // in the order it enters them: those of its exact points among them. Without `settle` it
  // keeps its exact chain, its points moved to their pixels.
  Lists routes;
  std::vector<std::uint32_t> routedSegment;
  if (settle && h == 0 && farApart(ends, chains))
    settle = false; // nothing near anything: the exact chains are the routes, and plane
  if (settle) {
    std::vector<Segment> routed;
    for (std::uint32_t s = 0; s < ends.size(); ++s) {
      if (ends[s].from == none)
        continue;
      auto at = [&](std::uint32_t v) {
        return positions.at(brm::node(static_cast<std::uint32_t>(vertices[v].ref())));
      };
      routed.push_back(Segment{at(ends[s].from), at(ends[s].to), ends[s].from, ends[s].to,
                               static_cast<std::uint32_t>(routed.size())});
      routedSegment.push_back(s);
    }
    // On the grid of the numbers themselves, a segment's exact points round into the pixels
    // of its chain: it meets those, and only the others need the test.
    const KnownPixels known{chains, routedSegment};
    const Lists met = pixelsMet(routed, h == 0 ? &known : nullptr);
    // Stopped on the way: the points stay where the exact mode has them, in their pixels.
    settle = !progress->hasEnded();
    if (settle) {
      routes.starts.reserve(routed.size() + 1);
      routes.items.reserve(met.items.size() + 2 * routed.size());
      for (std::uint32_t r = 0; r < routed.size(); ++r) {
        routes.items.push_back(routed[r].sourceNode);
        for (const std::uint32_t *v = met.begin(r); v != met.end(r); ++v)
          if (*v != routes.items.back())
            routes.items.push_back(*v);
        if (routed[r].targetNode != routes.items.back())
          routes.items.push_back(routed[r].targetNode);
        routes.close();
      }
    }
  }

  // The result in the arrangement's terms: new points in the order they were made, moved
  // nodes, and every routed edge's inner vertices.
  Arrangement result;
  if (settle) {
    // The routes hold all the rounds need: the exact arrangement goes.
    chains.chainOf = std::vector<std::uint32_t>();
    chains.vertexOfPoint = std::vector<std::uint32_t>();
    arrangement = Arrangement();
    for (int round = 0; !progress->hasEnded(); ++round) {
      if (round == maxRounds) {
        why = "snap rounding did not settle on this drawing";
        return false;
      }
      if (routeThroughPixels(routes))
        continue;
      bool changed = false;
      if (!splitAtCrossings(routes, changed, why))
        return false;
      if (!changed)
        break;
    }
    vertexOfCell.clear();
    std::vector<std::uint32_t> split;
    for (std::uint32_t r = 0; r < routes.size(); ++r)
      if (routes.length(r) > 2)
        split.push_back(r);
    std::sort(split.begin(), split.end(), [&](std::uint32_t a, std::uint32_t b) {
      return edges[routedSegment[a]] < edges[routedSegment[b]];
    });
    for (const std::uint32_t r : split) {
      result.split.push_back(routedSegment[r]);
      result.chainStarts.push_back(result.chainVertices.size());
      for (const std::uint32_t *v = routes.begin(r) + 1; v + 1 < routes.end(r); ++v)
        result.chainVertices.push_back(vertices[*v].ref());
    }
    result.chainStarts.push_back(result.chainVertices.size());
  } else {
    vertexOfCell.clear();
    chainsInPixels(ends, chains, result);
  }
  result.newPoints.resize(newPointCount);
  forEachElement(threads, vertices.size(), [&](std::uint64_t k) {
    if (vertices[k].ref() >= newPointBase)
      result.newPoints[vertices[k].ref() - newPointBase] = vertices[k].position;
  });
  // Nodes move on a uniform grid only: on the grid of the numbers themselves a node's vertex
  // lies at the node's own position.
  if (h != 0)
    for (const Vertex &v : vertices) {
      if (v.ref() >= newPointBase)
        continue;
      const brm::node n(static_cast<std::uint32_t>(v.ref()));
      const Point before = positions.at(n);
      if (before.x != v.position.x || before.y != v.position.y ||
          std::signbit(before.x) != std::signbit(v.position.x) ||
          std::signbit(before.y) != std::signbit(v.position.y))
        result.moved.emplace_back(n, v.position);
    }
  arrangement = std::move(result);
  return true;
}

} // namespace

bool snapRound(const brm::Graph &graph, const PositionSource &positions,
               const std::vector<brm::edge> &edges, std::vector<Segment> &&segments,
               Precision precision, double grid, WorkProgress &progress, Arrangement &arrangement,
               std::string &why, unsigned threads) {
  Snapper snapper(positions, precision, grid, progress, threads);
  const bool settle = !progress.hasEnded();
  return snapper.run(graph, edges, std::move(segments), settle, arrangement, why);
}

} // namespace crossweave
