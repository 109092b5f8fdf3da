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
  std::size_t operator()(const CellKey &k) const {
    // +0 and -0 are one key: both compare equal, so both must hash alike.
    const double a = k.a == 0 ? 0.0 : k.a, b = k.b == 0 ? 0.0 : k.b;
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    x ^= y + 0x9e3779b97f4a7c15ull + (x << 6) + (x >> 2);
    return std::size_t(x ^ (x >> 29));
  }
};

// The vertex of each pixel: open addressing with linear probing over a power-of-two table, kept
// at most half full (a node-based map's allocations cost more than the rest of the look-up).
class CellTable {
public:
  /// The vertex of `key`, made `index` when it has none; whether it was made.
  std::pair<std::uint32_t, bool> emplace(const CellKey &key, std::uint32_t index) {
    if (2 * (count + 1) > slots.size())
      grow();
    std::size_t at = CellKeyHash()(key) & (slots.size() - 1);
    for (; slots[at].value != empty; at = (at + 1) & (slots.size() - 1))
      if (slots[at].key == key)
        return {slots[at].value, false};
    slots[at] = Slot{key, index};
    ++count;
    return {index, true};
  }

private:
  static constexpr std::uint32_t empty = UINT32_MAX;
  struct Slot {
    CellKey key{0, 0};
    std::uint32_t value = empty;
  };
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots.size()));
    old.swap(slots);
    for (const Slot &s : old)
      if (s.value != empty) {
        std::size_t at = CellKeyHash()(s.key) & (slots.size() - 1);
        while (slots[at].value != empty)
          at = (at + 1) & (slots.size() - 1);
        slots[at] = s;
      }
  }
  std::vector<Slot> slots;
  std::size_t count = 0;
};

struct Vertex {
  Point position; // as it will be written
  CellKey key;    // its pixel
  VertexRef ref;  // the node, or the new point
  bool hot;       // whether other edges are routed through it
};

// A grid over boxes of doubles (x0, y0, x1, y1), each listed in the cells it touches.
SegmentGrid gridOver(const std::vector<std::array<double, 4>> &boxes) {
  double gx0 = std::numeric_limits<double>::infinity(), gy0 = gx0, gx1 = -gx0, gy1 = -gx0;
  for (const auto &b : boxes) {
    gx0 = std::min(gx0, b[0]);
    gy0 = std::min(gy0, b[1]);
    gx1 = std::max(gx1, b[2]);
    gy1 = std::max(gy1, b[3]);
  }
  if (boxes.empty())
    return SegmentGrid(0, 0, 0, 0, 1, 1);
  // Along x over the box, the middle of its y-range, give or take the whole of it.
  auto boxReach = [](const std::array<double, 4> &b) {
    return Reach{false, b[0], b[2], b[0], b[1] + (b[3] - b[1]) / 2, 0, b[3] - b[1]};
  };
  std::pair<std::uint32_t, std::uint32_t> shape{1, 1};
  if (std::isfinite(gx1 - gx0) && std::isfinite(gy1 - gy0))
    shape = SegmentGrid::chooseShape(gx1 - gx0, gy1 - gy0, 0, boxes.size());
  SegmentGrid grid(gx0, gy0, gx1, gy1, shape.first, shape.second);
  for (;;) {
    for (const auto &b : boxes)
      grid.count(boxReach(b));
    if (grid.endCounting())
      break;
    shape = {std::max(1u, shape.first / 2), std::max(1u, shape.second / 2)};
    grid = SegmentGrid(gx0, gy0, gx1, gy1, shape.first, shape.second);
  }
  for (std::uint32_t k = 0; k < boxes.size(); ++k)
    grid.insert(boxReach(boxes[k]), k);
  grid.endInserting();
  return grid;
}

// One piece of an edge's route, between two vertices.
struct Piece {
  std::uint32_t edge, from; // the route, and the piece's place in it
};

class Snapper {
public:
  Snapper(const PositionSource &positions, Precision precision, double grid, WorkProgress &progress,
          unsigned threads)
      : positions(positions), precision(precision), h(grid), progress(&progress), threads(threads) {
  }

  bool run(const brm::Graph &graph, const std::vector<brm::edge> &edges,
           const std::vector<Segment> &segments, bool settle, Arrangement &arrangement,
           std::string &why);

private:
  bool keyOf(const Point &p, CellKey &key, std::string &why) const;
  Point centreOf(const CellKey &key) const;
  void exactBox(const Vertex &v, mpq_class &x0, mpq_class &y0, mpq_class &x1, mpq_class &y1) const;
  void outerBox(const Vertex &v, double &x0, double &y0, double &x1, double &y1) const;
  std::uint32_t vertexForPoint(const Point &p, std::string &why);
  // The vertex of a pixel, made for a new point when it has none.
  std::uint32_t vertexForKey(const CellKey &key);
  bool meets(const Point &a, const Point &b, const Vertex &v) const;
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
  // `known`, when given, lists for each piece vertices whose pixels it is known to meet.
  std::vector<std::vector<std::uint32_t>>
  pixelsMet(const std::vector<Segment> &pieces,
            const std::vector<std::vector<std::uint32_t>> *known = nullptr) const;
  // Whether on the grid of the numbers themselves every vertex lies far (many rounding steps)
  // from every segment whose chain it is not on, and the consecutive vertices of every chain
  // far from each other: then the exact chains are snap rounding's routes, and plane.
  bool farApart(const std::vector<Segment> &segments,
                const std::vector<std::vector<std::uint32_t>> &chains) const;
  // The pieces of the routes as segments, each joining its two vertices (their indices as its
  // ends), in route order, with the route and place of each.
  void piecesOf(const std::vector<std::vector<std::uint32_t>> &routes, std::vector<Segment> &pieces,
                std::vector<Piece> &owners) const;
  // Routes every piece through the hot pixels it meets beyond its ends; whether any was.
  bool routeThroughPixels(std::vector<std::vector<std::uint32_t>> &routes);
  // Splits pieces at their proper crossings, each a new vertex; false when `why` is set.
  bool splitAtCrossings(std::vector<std::vector<std::uint32_t>> &routes, bool &changed,
                        std::string &why);
  // Inserts `through` (vertex indices) into the route piece by piece, in order along each.
  void insertAlong(std::vector<std::uint32_t> &route,
                   std::vector<std::pair<std::uint32_t, std::uint32_t>> &through) const;
  // insertAlong for every route with its `through`.
  void insertAll(std::vector<std::vector<std::uint32_t>> &routes,
                 std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> &through) const;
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

void Snapper::exactBox(const Vertex &v, mpq_class &x0, mpq_class &y0, mpq_class &x1,
                       mpq_class &y1) const {
  const double inf = std::numeric_limits<double>::infinity();
  if (h == 0) {
    // Everything that rounds to the position: up to halfway to each neighbour.
    auto around = [&](double c, mpq_class &lo, mpq_class &hi) {
      const mpq_class centre(c);
      lo = (centre + mpq_class(neighbour(c, -inf))) / 2;
      hi = (centre + mpq_class(neighbour(c, inf))) / 2;
    };
    around(v.position.x, x0, x1);
    around(v.position.y, y0, y1);
    return;
  }
  const mpq_class side(h), half = mpq_class(h) / 2;
  const mpq_class cx = mpq_class(v.key.a) * side, cy = mpq_class(v.key.b) * side;
  x0 = cx - half;
  x1 = cx + half;
  y0 = cy - half;
  y1 = cy + half;
}

void Snapper::outerBox(const Vertex &v, double &x0, double &y0, double &x1, double &y1) const {
  const double inf = std::numeric_limits<double>::infinity();
  if (h == 0) {
    x0 = neighbour(v.position.x, -inf);
    x1 = neighbour(v.position.x, inf);
    y0 = neighbour(v.position.y, -inf);
    y1 = neighbour(v.position.y, inf);
    return;
  }
  // (i -+ 1/2) h rounded, then a step further out each way: around the exact borders.
  auto around = [&](double i, double &lo, double &hi) {
    lo = std::nextafter(std::nextafter((i - 0.5) * h, -inf), -inf);
    hi = std::nextafter(std::nextafter((i + 0.5) * h, inf), inf);
  };
  around(v.key.a, x0, x1);
  around(v.key.b, y0, y1);
}

bool Snapper::meets(const Point &a, const Point &b, const Vertex &v) const {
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

std::uint32_t Snapper::vertexForKey(const CellKey &key) {
  const auto index = static_cast<std::uint32_t>(vertices.size());
  const std::pair<std::uint32_t, bool> placed = vertexOfCell.emplace(key, index);
  if (placed.second)
    vertices.push_back(Vertex{centreOf(key), key, newPointBase + newPointCount++, true});
  return placed.first;
}

Snapper::Entry Snapper::entry(const Point &a, const Point &b, std::uint32_t v) const {
  // The pixel's borders in extended precision, clipped against as Liang and Barsky do: the
  // largest entering fraction of the two axes. Pixels met by one piece are disjoint, so their
  // entries tell their order along it. Each fraction (border - start) / delta is off by a few
  // roundings of its operands.
  const Vertex &vertex = vertices[v];
  long double x0, x1, y0, y1;
  const double inf = std::numeric_limits<double>::infinity();
  if (h == 0) {
    x0 = (static_cast<long double>(vertex.position.x) + neighbour(vertex.position.x, -inf)) / 2;
    x1 = (static_cast<long double>(vertex.position.x) + neighbour(vertex.position.x, inf)) / 2;
    y0 = (static_cast<long double>(vertex.position.y) + neighbour(vertex.position.y, -inf)) / 2;
    y1 = (static_cast<long double>(vertex.position.y) + neighbour(vertex.position.y, inf)) / 2;
  } else {
    const long double side = h;
    x0 = (static_cast<long double>(vertex.key.a) - 0.5L) * side;
    x1 = (static_cast<long double>(vertex.key.a) + 0.5L) * side;
    y0 = (static_cast<long double>(vertex.key.b) - 0.5L) * side;
    y1 = (static_cast<long double>(vertex.key.b) + 0.5L) * side;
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
  exactBox(vertices[v], x0, y0, x1, y1);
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

std::vector<std::vector<std::uint32_t>>
Snapper::pixelsMet(const std::vector<Segment> &pieces,
                   const std::vector<std::vector<std::uint32_t>> *known) const {
  // The hot pixels in a grid of their own, each listed in the cells its box touches; a piece
  // then asks the cells it passes through, which are few for the short pieces of a route and
  // about the square root of the pixel count for a segment across the drawing.
  std::vector<std::uint32_t> hotOnes;
  std::vector<std::array<double, 4>> boxes;
  for (std::uint32_t v = 0; v < vertices.size(); ++v) {
    if (!vertices[v].hot)
      continue;
    std::array<double, 4> b;
    outerBox(vertices[v], b[0], b[1], b[2], b[3]);
    hotOnes.push_back(v);
    boxes.push_back(b);
  }
  const SegmentGrid grid = gridOver(boxes);

  std::vector<std::vector<std::uint32_t>> result(pieces.size());
  const DrawingScale scale{};
  progress->raiseBound(pieces.size());
  // What finding one piece's pixels changes: one each for the threads that find them.
  struct Marks {
    std::vector<std::uint32_t> stamp, knownStamp;
    std::uint32_t round = 0;
    std::vector<Entry> met;
  };
  auto findFor = [&](std::uint32_t c, Marks &marks) {
    std::vector<std::uint32_t> &stamp = marks.stamp, &knownStamp = marks.knownStamp;
    std::vector<Entry> &met = marks.met;
    const std::uint32_t round = ++marks.round;
    const Segment &piece = pieces[c];
    met.clear();
    if (known != nullptr)
      for (const std::uint32_t v : (*known)[c])
        if (v != piece.sourceNode && v != piece.targetNode && knownStamp[v] != round) {
          knownStamp[v] = round;
          met.push_back(entry(piece.source, piece.target, v));
        }
    auto consider = [&](std::uint32_t k) {
      if (stamp[k] == round)
        return;
      stamp[k] = round;
      const std::uint32_t v = hotOnes[k];
      if (v == piece.sourceNode || v == piece.targetNode || knownStamp[v] == round)
        return;
      // A piece from a node at this very position (nodes that share one) is that node's.
      if (piece.source == vertices[v].position || piece.target == vertices[v].position)
        return;
      const std::array<double, 4> &b = boxes[k];
      if (std::max(piece.source.x, piece.target.x) < b[0] ||
          std::min(piece.source.x, piece.target.x) > b[2] ||
          std::max(piece.source.y, piece.target.y) < b[1] ||
          std::min(piece.source.y, piece.target.y) > b[3])
        return;
      if (meets(piece.source, piece.target, vertices[v]))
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
    sortByEntry(piece.source, piece.target, met);
    for (const Entry &m : met)
      result[c].push_back(m.vertex);
  };
  auto marksFor = [&] {
    Marks marks;
    marks.stamp.assign(hotOnes.size(), 0);
    marks.knownStamp.assign(vertices.size(), 0);
    return marks;
  };
  if (threads <= 1 || pieces.size() < 2) {
    Marks marks = marksFor();
    for (std::uint32_t c = 0; c < pieces.size() && progress->countAndCheck(); ++c)
      findFor(c, marks);
    return result;
  }
  const Chunks chunks(pieces.size(), threads);
  std::vector<std::unique_ptr<Marks>> marksOf(threads);
  const std::uint64_t done =
      runChunks(threads, chunks, progress,
                [&](unsigned worker, std::uint64_t chunk, WorkerSignals &signals) -> std::uint64_t {
                  if (marksOf[worker] == nullptr)
                    marksOf[worker] = std::make_unique<Marks>(marksFor());
                  const std::uint64_t begin = chunks.begin(chunk), end = chunks.end(chunk);
                  for (std::uint64_t c = begin; c < end; ++c) {
                    if (signals.stopping())
                      return c - begin;
                    findFor(static_cast<std::uint32_t>(c), *marksOf[worker]);
                    signals.finished(1);
                  }
                  return end - begin;
                });
  // A stop keeps the pieces of the prefix found, as one thread would have found them.
  for (std::uint64_t c = done; c < pieces.size(); ++c)
    result[c].clear();
  return result;
}

bool Snapper::farApart(const std::vector<Segment> &segments,
                       const std::vector<std::vector<std::uint32_t>> &chains) const {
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
  double magnitude = 0;
  for (const Vertex &v : vertices)
    magnitude = std::max({magnitude, std::abs(v.position.x), std::abs(v.position.y)});
  for (const Segment &s : segments)
    magnitude = std::max({magnitude, std::abs(s.source.x), std::abs(s.source.y),
                          std::abs(s.target.x), std::abs(s.target.y)});
  if (!std::isfinite(magnitude))
    return false;
  const double inf = std::numeric_limits<double>::infinity();
  const double step = neighbour(magnitude, inf) - magnitude;
  const double far = 16 * (step / 2) + std::numeric_limits<double>::denorm_min();
  if (!std::isfinite(far))
    return false;
  // Consecutive vertices of a chain.
  for (std::size_t r = 0; r < segments.size(); ++r) {
    std::uint32_t previous = segments[r].sourceNode;
    auto close = [&](std::uint32_t a, std::uint32_t b) {
      return std::abs(vertices[a].position.x - vertices[b].position.x) <= far &&
             std::abs(vertices[a].position.y - vertices[b].position.y) <= far;
    };
    for (const std::uint32_t v : chains[r]) {
      if (v == previous)
        continue;
      if (close(previous, v))
        return false;
      previous = v;
    }
    if (previous != segments[r].targetNode && close(previous, segments[r].targetNode))
      return false;
  }
  // Every vertex against the segments its box, widened by far, may meet.
  std::vector<std::array<double, 4>> boxes(vertices.size());
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    const Point &p = vertices[v].position;
    boxes[v] = {p.x - 2 * far, p.y - 2 * far, p.x + 2 * far, p.y + 2 * far};
  }
  const SegmentGrid grid = gridOver(boxes);
  const DrawingScale scale{};
  const long double u = std::numeric_limits<long double>::epsilon();
  // Whether segment r is far from every vertex off its chain; `stamp` and `round` are the
  // caller's marks (one set per thread).
  auto farFrom = [&](std::uint32_t r, std::vector<std::uint32_t> &stamp, std::uint32_t round) {
    const Segment &s = segments[r];
    stamp[s.sourceNode] = stamp[s.targetNode] = round;
    for (const std::uint32_t v : chains[r])
      stamp[v] = round;
    Reach reach;
    if (classify(s, scale, exactCrossingTest(precision), reach) != ReachKind::Bounded)
      return false;
    const long double dx = static_cast<long double>(s.target.x) - s.source.x;
    const long double dy = static_cast<long double>(s.target.y) - s.source.y;
    bool near = false;
    grid.forEachCell(reach, [&](std::uint32_t cell) {
      for (const std::uint32_t *it = grid.begin(cell), *end = grid.end(cell); it != end && !near;
           ++it) {
        const std::uint32_t v = *it;
        if (stamp[v] == round)
          continue;
        stamp[v] = round;
        const Point &p = vertices[v].position;
        if (std::max(s.source.x, s.target.x) < p.x - far ||
            std::min(s.source.x, s.target.x) > p.x + far ||
            std::max(s.source.y, s.target.y) < p.y - far ||
            std::min(s.source.y, s.target.y) > p.y + far)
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
    return !near;
  };
  if (threads <= 1 || segments.size() < 2) {
    std::vector<std::uint32_t> stamp(vertices.size(), 0);
    for (std::uint32_t r = 0; r < segments.size(); ++r)
      if (!farFrom(r, stamp, r + 1))
        return false;
    return true;
  }
  // The answer is whether every segment is far: threads stop at the first that is not.
  const Chunks chunks(segments.size(), threads);
  std::vector<std::vector<std::uint32_t>> stamps(threads);
  std::atomic<bool> someNear{false};
  runChunks(threads, chunks, nullptr,
            [&](unsigned worker, std::uint64_t chunk, WorkerSignals &) -> std::uint64_t {
              if (stamps[worker].empty())
                stamps[worker].assign(vertices.size(), 0);
              for (std::uint64_t r = chunks.begin(chunk);
                   r < chunks.end(chunk) && !someNear.load(std::memory_order_relaxed); ++r)
                if (!farFrom(static_cast<std::uint32_t>(r), stamps[worker],
                             static_cast<std::uint32_t>(r + 1)))
                  someNear.store(true, std::memory_order_relaxed);
              return chunks.end(chunk) - chunks.begin(chunk);
            });
  return !someNear.load();
}

void Snapper::insertAlong(std::vector<std::uint32_t> &route,
                          std::vector<std::pair<std::uint32_t, std::uint32_t>> &through) const {
  // `through` holds (piece index in the route, vertex); each piece's vertices go in by where
  // the piece enters their pixels.
  std::sort(through.begin(), through.end());
  through.erase(std::unique(through.begin(), through.end()), through.end());
  std::vector<std::uint32_t> result;
  result.reserve(route.size() + through.size());
  std::size_t t = 0;
  std::vector<Entry> along;
  for (std::uint32_t k = 0; k < route.size(); ++k) {
    result.push_back(route[k]);
    if (k + 1 == route.size())
      break;
    along.clear();
    const Point &a = vertices[route[k]].position, &b = vertices[route[k + 1]].position;
    for (; t < through.size() && through[t].first == k; ++t)
      along.push_back(entry(a, b, through[t].second));
    sortByEntry(a, b, along);
    for (const Entry &item : along)
      if (item.vertex != result.back() && item.vertex != route[k + 1])
        result.push_back(item.vertex);
  }
  route.swap(result);
}

void Snapper::piecesOf(const std::vector<std::vector<std::uint32_t>> &routes,
                       std::vector<Segment> &pieces, std::vector<Piece> &owners) const {
  for (std::uint32_t e = 0; e < routes.size(); ++e)
    for (std::uint32_t k = 0; k + 1 < routes[e].size(); ++k) {
      const std::uint32_t from = routes[e][k], to = routes[e][k + 1];
      pieces.push_back(Segment{vertices[from].position, vertices[to].position, from, to,
                               static_cast<std::uint32_t>(pieces.size())});
      owners.push_back(Piece{e, k});
    }
}

bool Snapper::routeThroughPixels(std::vector<std::vector<std::uint32_t>> &routes) {
  std::vector<Segment> pieces;
  std::vector<Piece> owners;
  piecesOf(routes, pieces, owners);
  const std::vector<std::vector<std::uint32_t>> met = pixelsMet(pieces);
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> through(routes.size());
  bool any = false;
  for (std::size_t c = 0; c < pieces.size(); ++c)
    for (const std::uint32_t v : met[c]) {
      through[owners[c].edge].emplace_back(owners[c].from, v);
      any = true;
    }
  insertAll(routes, through);
  return any;
}

void Snapper::insertAll(
    std::vector<std::vector<std::uint32_t>> &routes,
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> &through) const {
  // Each route on its own: threads change distinct routes and only read the vertices.
  const Chunks chunks(routes.size(), threads);
  auto insertIn = [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t e = begin; e < end; ++e)
      if (!through[e].empty())
        insertAlong(routes[e], through[e]);
  };
  if (threads <= 1 || chunks.chunks() < 2) {
    insertIn(0, routes.size());
    return;
  }
  runChunks(threads, chunks, nullptr,
            [&](unsigned, std::uint64_t chunk, WorkerSignals &) -> std::uint64_t {
              insertIn(chunks.begin(chunk), chunks.end(chunk));
              return chunks.end(chunk) - chunks.begin(chunk);
            });
}

bool Snapper::splitAtCrossings(std::vector<std::vector<std::uint32_t>> &routes, bool &changed,
                               std::string &why) {
  std::vector<Segment> pieces;
  std::vector<Piece> owners;
  piecesOf(routes, pieces, owners);
  const std::unique_ptr<CrossingSearch> search =
      makeFastSearch(pieces, exactCrossingTest(precision), threads);
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> through(routes.size());
  std::vector<Crossing> row;
  changed = false;
  progress->raiseBound(pieces.size());
  auto splitAt = [&](const Crossing &c) {
    const std::uint32_t v = vertexForPoint(c.position, why);
    if (v == none)
      return false;
    for (const std::uint32_t p : {c.outer, c.inner})
      through[owners[p].edge].emplace_back(owners[p].from, v);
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
  insertAll(routes, through);
  return true;
}

bool Snapper::run(const brm::Graph &graph, const std::vector<brm::edge> &edges,
                  const std::vector<Segment> &segments, bool settle, Arrangement &arrangement,
                  std::string &why) {
  // The nodes first, in id order: each is a vertex, hot unless a node of smaller id holds its
  // pixel already (which a uniform grid refuses).
  std::vector<std::uint32_t> vertexOfNode;
  {
    const std::unique_ptr<brm::Iterator<brm::node>> nodes(graph.getAllNodes());
    std::vector<brm::node> ids;
    while (nodes->hasNext())
      ids.push_back(nodes->next());
    std::sort(ids.begin(), ids.end());
    vertexOfNode.assign(ids.empty() ? 0 : std::size_t(ids.back().id) + 1, none);
    for (const brm::node n : ids) {
      const Point p = positions.at(n);
      if (!std::isfinite(p.x) || !std::isfinite(p.y))
        continue;
      CellKey key;
      if (!keyOf(p, key, why))
        return false;
      const auto index = static_cast<std::uint32_t>(vertices.size());
      const auto placed = vertexOfCell.emplace(key, index);
      if (!placed.second && h != 0) {
        why = "nodes " + std::to_string(vertices[placed.first].ref) + " and " +
              std::to_string(n.id) + " fall in one pixel of the grid; choose a smaller grid size";
        return false;
      }
      vertices.push_back(Vertex{centreOf(key), key, n.id, placed.second});
      vertexOfNode[n.id] = index;
    }
  }
  // The exact points, each to its pixel's vertex (a node's, or one new point per pixel).
  std::vector<std::uint32_t> vertexOfPoint(arrangement.newPoints.size());
  if (threads > 1 && h != 0) {
    // The pixels of the points on every thread, then their vertices in point order.
    const Chunks chunks(arrangement.newPoints.size(), threads);
    std::vector<CellKey> keys(arrangement.newPoints.size());
    std::vector<std::uint8_t> keyed(arrangement.newPoints.size(), 0);
    runChunks(threads, chunks, nullptr,
              [&](unsigned, std::uint64_t chunk, WorkerSignals &) -> std::uint64_t {
                std::string ignored;
                for (std::uint64_t k = chunks.begin(chunk); k < chunks.end(chunk); ++k)
                  keyed[k] = keyOf(arrangement.newPoints[k], keys[k], ignored);
                return chunks.end(chunk) - chunks.begin(chunk);
              });
    for (std::size_t k = 0; k < arrangement.newPoints.size(); ++k) {
      if (!keyed[k]) {
        CellKey key;
        keyOf(arrangement.newPoints[k], key, why);
        return false;
      }
      vertexOfPoint[k] = vertexForKey(keys[k]);
    }
  } else {
    for (std::size_t k = 0; k < arrangement.newPoints.size(); ++k) {
      vertexOfPoint[k] = vertexForPoint(arrangement.newPoints[k], why);
      if (vertexOfPoint[k] == none)
        return false;
    }
  }
  auto vertexOf = [&](VertexRef r) {
    return r >= newPointBase ? vertexOfPoint[r - newPointBase] : vertexOfNode[r];
  };

  // Every edge between finite, distinct ends is first routed, as the segment it is, through
  // the hot pixels it meets, in the order it enters them: those of its exact points among
  // them. Without `settle` it keeps its exact chain, its points moved to their pixels.
  std::vector<std::vector<std::uint32_t>> routes(segments.size());
  std::vector<Segment> routed;
  std::vector<std::uint32_t> routedSegment;
  std::vector<std::uint64_t> chainOf(segments.size(), UINT64_MAX);
  for (std::size_t k = 0; k < arrangement.split.size(); ++k)
    chainOf[arrangement.split[k]] = k;
  for (std::uint32_t s = 0; s < segments.size(); ++s) {
    const Segment &segment = segments[s];
    const std::uint32_t from = vertexOfNode[segment.sourceNode];
    const std::uint32_t to = vertexOfNode[segment.targetNode];
    if (from == none || to == none || segment.sourceNode == segment.targetNode ||
        segment.source == segment.target)
      continue;
    routed.push_back(Segment{segment.source, segment.target, from, to,
                             static_cast<std::uint32_t>(routed.size())});
    routedSegment.push_back(s);
  }
  std::vector<std::vector<std::uint32_t>> met;
  if (settle) {
    // On the grid of the numbers themselves, a segment's exact points round into the pixels
    // of its chain: it meets those, and only the others need the test.
    std::vector<std::vector<std::uint32_t>> known;
    if (h == 0) {
      known.resize(routed.size());
      forEachItem(threads, routed.size(), [&](std::uint64_t r) {
        const std::uint64_t k = chainOf[routedSegment[r]];
        if (k == UINT64_MAX)
          return;
        known[r].reserve(arrangement.chainStarts[k + 1] - arrangement.chainStarts[k]);
        for (std::uint64_t i = arrangement.chainStarts[k]; i < arrangement.chainStarts[k + 1]; ++i)
          known[r].push_back(vertexOf(arrangement.chainVertices[i]));
      });
    }
    if (h == 0 && farApart(routed, known)) {
      // Nothing near anything: the exact chains are the routes, and plane.
      settle = false;
    } else {
      met = pixelsMet(routed, h == 0 ? &known : nullptr);
      // Stopped on the way: the points stay where the exact mode has them, in their pixels.
      settle = !progress->hasEnded();
    }
  }
  // Each route on its own: threads fill distinct routes.
  forEachItem(threads, routed.size(), [&](std::uint64_t r) {
    const std::uint32_t s = routedSegment[r];
    std::vector<std::uint32_t> &route = routes[s];
    route.push_back(routed[r].sourceNode);
    if (settle) {
      for (const std::uint32_t v : met[r])
        if (v != route.back())
          route.push_back(v);
    } else if (chainOf[s] != UINT64_MAX) {
      for (std::uint64_t i = arrangement.chainStarts[chainOf[s]];
           i < arrangement.chainStarts[chainOf[s] + 1]; ++i) {
        const std::uint32_t v = vertexOf(arrangement.chainVertices[i]);
        if (v != route.back())
          route.push_back(v);
      }
    }
    if (routed[r].targetNode != route.back())
      route.push_back(routed[r].targetNode);
  });
  routed = std::vector<Segment>();
  met.clear();

  for (int round = 0; settle && !progress->hasEnded(); ++round) {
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

  // The result in the arrangement's terms: new points in the order they were made, moved
  // nodes, and every routed edge's inner vertices.
  Arrangement result;
  result.newPoints.resize(newPointCount);
  for (const Vertex &v : vertices) {
    if (v.ref >= newPointBase) {
      result.newPoints[v.ref - newPointBase] = v.position;
    } else {
      const brm::node n(static_cast<std::uint32_t>(v.ref));
      const Point before = positions.at(n);
      if (before.x != v.position.x || before.y != v.position.y ||
          std::signbit(before.x) != std::signbit(v.position.x) ||
          std::signbit(before.y) != std::signbit(v.position.y))
        result.moved.emplace_back(n, v.position);
    }
  }
  for (std::uint32_t s = 0; s < segments.size(); ++s)
    if (routes[s].size() > 2)
      result.split.push_back(s);
  std::sort(result.split.begin(), result.split.end(),
            [&](std::uint32_t a, std::uint32_t b) { return edges[a] < edges[b]; });
  for (const std::uint32_t s : result.split) {
    result.chainStarts.push_back(result.chainVertices.size());
    for (std::size_t k = 1; k + 1 < routes[s].size(); ++k)
      result.chainVertices.push_back(vertices[routes[s][k]].ref);
  }
  result.chainStarts.push_back(result.chainVertices.size());
  arrangement = std::move(result);
  return true;
}

} // namespace

bool snapRound(const brm::Graph &graph, const PositionSource &positions,
               const std::vector<brm::edge> &edges, const std::vector<Segment> &segments,
               Precision precision, double grid, WorkProgress &progress, Arrangement &arrangement,
               std::string &why, unsigned threads) {
  Snapper snapper(positions, precision, grid, progress, threads);
  const bool settle = !progress.hasEnded();
  return snapper.run(graph, edges, segments, settle, arrangement, why);
}

} // namespace crossweave
