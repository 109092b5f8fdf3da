// SPDX-License-Identifier: MIT
// Crowded cells: the pairs of reaches that may meet in a cell listing many of them, found from
// their order across the cell, with the cell split where that order does not settle enough.
//
// Many long segments in many directions (a star, a fan of rays) meet in the same cells whatever
// the cells' size: in a cell at distance d from a fan's centre, a cell of side s meets about
// N s / d of N rays, and there are about (d / s)^2 such cells, so pair by pair the cells hold
// about N^2 pairs. Here a crowded cell's pairs are found once, as candidates, and tested with
// the search's own test (same arguments, same order as a row would); each row then takes its
// crossings from them and skips the crowded cells of its reach.
//
// Why no pair that the test accepts is dropped. An accepted pair's exact line crossing P* lies
// on both reaches (CrossingReach.cpp), in exactly one cell of the grid, which lists both reaches;
// if that cell is crowded, P* lies in its closed box B. Pairs of segments that share an end node
// are never tested, so they may be dropped. Every other pair of reaches listed in B and meeting
// at a point P of B is a candidate of B, by these cases:
// - Both are ordered across the same axis, x say, and neither is held back (below): each is
//   ordered across its walking axis, or, when every reach of the box can be (each within about
//   63 degrees of it), all across one axis. The strip [W0, W1] of x, W0 the larger of B's left
//   border and the smallest start of those reaches along x, W1 likewise, holds P's x. On the
//   strip, each exact line is linear in x; at each wall its value lies in an interval around
//   the double evaluation (CrossingReach.cpp's evaluation bound, which holds at any double x,
//   not only on the reach; for a reach that walks along y, with a slope of at least 0.5, the
//   bound of wallValueAcross). If the intervals of two lines are disjoint at both walls and the
//   lines come in the same order at both, their difference has one sign at both walls, hence
//   everywhere between, and they do not meet on the strip. So P makes the pair overlap at a
//   wall (found from the order by centres: an interval meets only those whose centre lies
//   within the widest half-width of it) or an inversion between the two walls' orders of the
//   centres (found by a merge sort that lists them). Reaches that end inside the strip are
//   treated as their lines across it: a superset.
// - Segments whose end node is a hub (at least hubDegree segments end there) form a group; a
//   group's reaches whose hub lies on the strip would all cross on it, so they are held back
//   from the order and paired with every reach of another group instead; so are pairs of
//   reaches ordered across different axes. Groups are kept contiguous, so that a star's spokes
//   cost nothing among themselves. A candidate whose reaches' boxes do not overlap is dropped
//   (P would lie in both).
// - Where those pairs are too many, B's part within the reaches' boxes (which holds P) is split
//   into closed boxes by a vertical and a horizontal border; P lies in one of them, and that
//   box keeps every reach that may meet it: on the part of the reach's walking range within
//   the box, its line stays within the slack of its values at the ends (as the grid lists a
//   reach), so a reach through P is kept. The cases apply again there.
// If a cell's candidates would cost more than a quarter of its pairs, it is left to the rows.
//
// The tree that answers point look-ups in a taken cell (segmentsNear) records that same
// splitting, so that a cell is split once. Each of its nodes is a closed box holding every
// reach that may pass through a point of it. A box that was split is a node of its parts that
// keep a reach: the parts cover the box's part within the reaches' boxes and each keeps every
// reach that may meet it, so a point of the box in no kept part lies on no reach of the box. A
// box whose pieces came in one strict order across one axis (no two meet on the strip) is that
// order: a point whose w lies off the strip lies on none of their walking ranges. Any other box
// (the spokes of one group, a list with candidates) gets a tree of its own, split the same way
// down to short lists. The pieces of a cell are copied, in the order of their directions, into
// arrays of the cell's own; that order changes which sorts have work to do, not what is found.
#include "CrowdedCells.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace crossweave {

namespace {

// A node with at least this many segments ending at it is a hub: its segments form a group.
constexpr std::uint32_t hubDegree = 8;
// Splitting stops at this depth, or when a box lists this few reaches.
constexpr std::uint32_t maxDepth = 24;
constexpr std::size_t leafSize = 24;
// Candidates of a box before it is split rather than listed: per reach, and in all.
constexpr std::size_t candidatesPerReach = 6, candidatesBase = 64;
// The tree for points ends in lists of at most this many pieces, or at this depth.
constexpr std::size_t pointLeaf = 16;
constexpr std::uint32_t maxPointDepth = 20;
// Crowded cells of a capped grid are kept when the pairs left to the rows are at most this part
// of what the finer grid's rows would meet.
constexpr double residualShare = 0.5;
// Grids whose listings the model puts above this many per reach are capped to it, when their
// crowded cells then hold most of the pairs...
constexpr double listingsPerReach = 4;
// ... and when at least half of the reaches are long: listed in this many cells of it or more.
constexpr double longReach = 8;
// A cell is crowded from this many listings on: in a capped grid, and in the model's own grid
// (where rows meet so many pairs only in clusters and the like; dense drawings' cells list
// tens to a few hundred, and their pairs are mostly crossings).
constexpr std::uint32_t crowdedListings = 64, crowdedListingsUncapped = 512;

bool shareAnEnd(const Segment &s, const Segment &t) {
  return s.sourceNode == t.sourceNode || s.sourceNode == t.targetNode ||
         s.targetNode == t.sourceNode || s.targetNode == t.targetNode;
}

bool overlap(const ReachBox &a, const ReachBox &b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

struct Box {
  double x0, y0, x1, y1;
};

// The exact line of a reach at a wall w (any double): the double evaluation of reachAt, and an
// interval around it that holds the exact value. The evaluation is within 1e-14 (|base| + 1.01
// |w - origin|) of it (CrossingReach.cpp's bound, which does not need w on the reach); the
// margin also covers the rounding of the interval's ends.
struct WallValue {
  double key, lo, hi;
};

WallValue wallValue(const Reach &r, double w) {
  const double v = reachAt(r, w);
  const double s = 1e-14 * (std::abs(r.base) + 1.01 * std::abs(w - r.origin));
  const double margin =
      s * (1 + 1e-9) + 1e-15 * std::abs(v) + 4 * std::numeric_limits<double>::denorm_min();
  return WallValue{v, v - margin, v + margin};
}

// The same for a reach that walks the other axis, at least 0.5 in slope: its line at w of this
// axis is origin + (w - base) / slope. The differences and the quotient of the slope, the
// difference, the quotient and the sum each round once, so the evaluation is within
// g(6) (|origin| + |w - base| / |slope| (1 + g(5))) of the exact line, below the bound taken.
WallValue wallValueAcross(const Reach &r, double w) {
  const double v = r.origin + (w - r.base) / r.slope;
  const double s = 1e-14 * (std::abs(r.origin) + 1.01 * std::abs(w - r.base) / std::abs(r.slope));
  const double margin =
      s * (1 + 1e-9) + 1e-15 * std::abs(v) + 4 * std::numeric_limits<double>::denorm_min();
  return WallValue{v, v - margin, v + margin};
}

// Whether a reach can be ordered across either axis: within about 63 degrees of both.
bool eitherAxis(const Reach &r) { return std::abs(r.slope) >= 0.5; }

// A piece of a box by its centre at a wall, and its place in the box's list.
struct Keyed {
  double key;
  std::uint32_t local;
};

// Sorts by key. The pieces of a cell come ordered by direction, so that the pieces of a box
// that do not meet across it (a fan's rays) mostly come sorted already, or reversed: those are
// put in order by insertion, as long as that moves them little.
void sortByKey(std::vector<Keyed> &order) {
  const auto less = [](const Keyed &a, const Keyed &b) { return a.key < b.key; };
  const std::size_t m = order.size();
  std::size_t descents = 0, ascents = 0;
  for (std::size_t k = 1; k < m; ++k) {
    descents += order[k].key < order[k - 1].key;
    ascents += order[k - 1].key < order[k].key;
  }
  if (descents == 0)
    return;
  if (16 * std::min(ascents, descents) > m) { // far from sorted either way
    std::sort(order.begin(), order.end(), less);
    return;
  }
  if (ascents < descents)
    std::reverse(order.begin(), order.end());
  const std::size_t budget = 8 * m + 64;
  std::size_t moves = 0;
  for (std::size_t k = 1; k < m && moves <= budget; ++k) {
    const Keyed item = order[k];
    std::size_t j = k;
    for (; j > 0 && item.key < order[j - 1].key && moves <= budget; --j, ++moves)
      order[j] = order[j - 1];
    order[j] = item;
  }
  if (moves > budget)
    std::sort(order.begin(), order.end(), less);
}

// A key that ascends with the direction of a segment in [0, 180) degrees: a segment and its
// reverse have the same.
double directionKey(const Segment &s) {
  double dx = s.target.x - s.source.x, dy = s.target.y - s.source.y;
  if (dy < 0 || (dy == 0 && dx < 0)) {
    dx = -dx;
    dy = -dy;
  }
  const double sum = std::abs(dx) + dy;
  return sum > 0 ? -dx / sum : 0;
}

// Finds the candidates of crowded cells.
class CellPairs {
public:
  CellPairs(const SearchSegments &in, const std::vector<Reach> &reaches,
            const std::vector<std::uint64_t> &groups, const std::vector<std::uint8_t> &hubEnd)
      : in(in), allReaches(reaches), allGroups(groups), allHubEnds(hubEnd) {}

  // The candidates of the pieces listed in the cell `box`, appended to `out` as (lower index,
  // higher index), and the cell's tree for points, appended to the tree's vectors with its root
  // in `root`; false, with `out` and the tree's vectors as they were, when they cost more than
  // `budget`.
  bool find(const Box &box, std::vector<std::uint32_t> &pieces, std::uint64_t budget,
            std::vector<std::uint64_t> &out, std::vector<CrowdedCells::PointNode> &nodes,
            std::vector<CrowdedCells::PointLine> &lines, std::vector<std::uint32_t> &items,
            std::uint32_t &root) {
    const std::size_t start = out.size(), nodesStart = nodes.size(), linesStart = lines.size(),
                      itemsStart = items.size();
    work = 0;
    limit = budget;
    candidates = &out;
    treeNodes = &nodes;
    treeLines = &lines;
    treeItems = &items;
    // The cell's pieces in arrays of their own, which the splits below read many times over
    // in ascending order: by direction, then by index. The lists below hold places in those
    // arrays. The spokes of one group (a star away from its hub) have no pairs and are only
    // put in a tree: they are read where they are, their places their segments.
    const std::size_t m = pieces.size();
    bool oneGroup = true;
    for (std::size_t k = 1; k < m && oneGroup; ++k)
      oneGroup = allGroups[pieces[k]] == allGroups[pieces[0]];
    if (oneGroup) {
      if (identity.size() != in.segments.size()) {
        identity.resize(in.segments.size());
        for (std::size_t k = 0; k < identity.size(); ++k)
          identity[k] = std::uint32_t(k);
      }
      segmentOf = identity.data();
      reaches = allReaches.data();
      boxes = in.boxes.data();
      groups = allGroups.data();
      hubEnd = allHubEnds.data();
    } else {
      order.resize(m);
      for (std::size_t k = 0; k < m; ++k)
        order[k] = Keyed{directionKey(in.segments[pieces[k]]), pieces[k]};
      std::sort(order.begin(), order.end(), [](const Keyed &a, const Keyed &b) {
        return a.key != b.key ? a.key < b.key : a.local < b.local;
      });
      cellSegments.resize(m);
      cellReaches.resize(m);
      cellBoxes.resize(m);
      cellGroups.resize(m);
      cellHubEnds.resize(m);
      for (std::size_t k = 0; k < m; ++k) {
        const std::uint32_t p = order[k].local;
        cellSegments[k] = p;
        cellReaches[k] = allReaches[p];
        cellBoxes[k] = in.boxes[p];
        cellGroups[k] = allGroups[p];
        cellHubEnds[k] = allHubEnds[p];
        pieces[k] = std::uint32_t(k);
      }
      segmentOf = cellSegments.data();
      reaches = cellReaches.data();
      boxes = cellBoxes.data();
      groups = cellGroups.data();
      hubEnd = cellHubEnds.data();
    }
    pending.clear();
    if (!node(box, pieces, 0, root)) {
      out.resize(start);
      nodes.resize(nodesStart);
      lines.resize(linesStart);
      items.resize(itemsStart);
      pending.clear();
      return false;
    }
    // The boxes whose trees were left for a cell that is taken.
    for (Pending &later : pending)
      pointTree(later.box, later.pieces, later.depth, nodes, lines, items, later.tryOrder,
                later.node);
    pending.clear();
    return true;
  }

  // The work of the last find.
  std::uint64_t workDone() const { return work; }

  // Builds the tree for points of the pieces of `box` into the vectors; returns its root, a
  // new node or `at`. The box is first tried as one order unless `tryOrder` is false (it was
  // found not to be one).
  std::uint32_t pointTree(const Box &box, std::vector<std::uint32_t> &pieces, std::uint32_t depth,
                          std::vector<CrowdedCells::PointNode> &nodes,
                          std::vector<CrowdedCells::PointLine> &lines,
                          std::vector<std::uint32_t> &items, bool tryOrder = true,
                          std::uint32_t at = noNode) {
    const auto index = at != noNode ? at : static_cast<std::uint32_t>(nodes.size());
    const CrowdedCells::PointNode fresh{box.x0, box.y0, box.x1, box.y1, 0, 0, 0, 0, 0, 0};
    if (at != noNode)
      nodes[at] = fresh;
    else
      nodes.push_back(fresh);
    auto asList = [&]() {
      nodes[index].kind = 0;
      nodes[index].first = static_cast<std::uint32_t>(items.size());
      nodes[index].count = static_cast<std::uint32_t>(pieces.size());
      for (const std::uint32_t p : pieces)
        items.push_back(segmentOf[p]);
      return index;
    };
    if (pieces.size() <= pointLeaf || depth >= maxPointDepth)
      return asList();
    const bool single = oneGroup(pieces);
    viewsOf(pieces, views);
    wallsOf(box, pieces, views, wall0, wall1);
    const bool oneAxis =
        std::all_of(views.begin(), views.end(), [&](std::uint8_t v) { return v == views[0]; });
    if (tryOrder && oneAxis && 2 * ordering(pieces) >= pieces.size()) {
      const int axis = views[0];
      if (ordersAcross(pieces, axis, wall0[axis], wall1[axis])) {
        CrowdedCells::PointNode &node = nodes[index];
        node.kind = 1;
        node.axis = std::uint8_t(axis);
        node.w0 = wall0[axis];
        node.w1 = wall1[axis];
        node.first = static_cast<std::uint32_t>(lines.size());
        node.count = static_cast<std::uint32_t>(pieces.size());
        for (const Keyed &k : order) {
          const std::uint32_t p = pieces[k.local];
          const Reach &r = reaches[p];
          lines.push_back(CrowdedCells::PointLine{r.origin, r.base, r.slope, segmentOf[p],
                                                  int(r.alongY) != axis});
        }
        return index;
      }
    }
    // Spokes meeting at their hub inside the box stay one list: no split parts them.
    Box inner{};
    if (single || !splitBox(box, pieces, inner))
      return asList();
    std::vector<double> xs, ys;
    for (const std::uint32_t p : pieces) {
      const ReachBox &b = boxes[p];
      xs.push_back(centreWithin(b.x0, b.x1, inner.x0, inner.x1));
      ys.push_back(centreWithin(b.y0, b.y1, inner.y0, inner.y1));
    }
    const double x = splitAt(xs, inner.x0, inner.x1), y = splitAt(ys, inner.y0, inner.y1);
    const bool splitX = x < inner.x1, splitY = y < inner.y1;
    std::vector<Box> parts;
    for (int row = 0; row < (splitY ? 2 : 1); ++row)
      for (int column = 0; column < (splitX ? 2 : 1); ++column)
        parts.push_back(Box{column == 0 ? inner.x0 : x, row == 0 ? inner.y0 : y,
                            column == 0 && splitX ? x : inner.x1,
                            row == 0 && splitY ? y : inner.y1});
    std::vector<std::vector<std::uint32_t>> lists(parts.size());
    for (const std::uint32_t p : pieces)
      for (std::size_t k = 0; k < parts.size(); ++k)
        if (meets(reaches[p], parts[k]))
          lists[k].push_back(p);
    std::vector<std::uint32_t>().swap(pieces);
    std::uint32_t children[4];
    for (std::size_t k = 0; k < parts.size(); ++k)
      children[k] = pointTree(parts[k], lists[k], depth + 1, nodes, lines, items);
    nodes[index].kind = 2;
    nodes[index].first = static_cast<std::uint32_t>(items.size());
    nodes[index].count = static_cast<std::uint32_t>(parts.size());
    items.insert(items.end(), children, children + parts.size());
    return index;
  }

private:
  // Whether the box's candidates were all appended within the budget; `tree` is set to the
  // box's node in the tree for points: its order where the box is one strict order, its split
  // where it is split, else a tree of its own.
  bool node(const Box &box, std::vector<std::uint32_t> &pieces, std::uint32_t depth,
            std::uint32_t &tree) {
    work += pieces.size();
    if (work > limit)
      return false;
    Box inner{};
    const bool splittable =
        depth < maxDepth && pieces.size() > leafSize && splitBox(box, pieces, inner);
    const std::size_t start = candidates->size();
    if (oneGroup(pieces)) {
      // All of one group (the spokes of a star, away from others): no pair.
      tree = treeLater(box, pieces, depth, true);
      return true;
    }
    viewsOf(pieces, views);
    wallsOf(box, pieces, views, wall0, wall1);
    // Reaches much shorter than the box order little beyond their own stretch: where most are
    // (short segments), the box is split without trying.
    if (splittable && 2 * ordering(pieces) < pieces.size())
      return split(box, inner, pieces, depth, tree);
    if (splittable) {
      cap = candidatesPerReach * pieces.size() + candidatesBase;
      emitted = 0;
      const bool listed = list(pieces);
      if (listed) {
        tree = listedTree(box, pieces, depth);
        return work <= limit;
      }
      candidates->resize(start);
      return split(box, inner, pieces, depth, tree);
    }
    cap = std::numeric_limits<std::size_t>::max();
    emitted = 0;
    if (!list(pieces) || work > limit)
      return false;
    tree = listedTree(box, pieces, depth);
    return true;
  }

  // A node for the tree of `box`, built from `pieces` once the cell is known to be taken.
  std::uint32_t treeLater(const Box &box, std::vector<std::uint32_t> &pieces, std::uint32_t depth,
                          bool tryOrder) {
    const auto index = static_cast<std::uint32_t>(treeNodes->size());
    treeNodes->push_back(CrowdedCells::PointNode{box.x0, box.y0, box.x1, box.y1, 0, 0, 0, 0, 0, 0});
    pending.push_back(Pending{index, box, std::move(pieces), depth, tryOrder});
    return index;
  }

  // The tree for points of a box just listed: its strict order when list found one, else a
  // tree of its own.
  std::uint32_t listedTree(const Box &box, std::vector<std::uint32_t> &pieces,
                           std::uint32_t depth) {
    if (!wholeOrder)
      return treeLater(box, pieces, depth, false);
    const auto index = static_cast<std::uint32_t>(treeNodes->size());
    treeNodes->push_back(CrowdedCells::PointNode{
        box.x0, box.y0, box.x1, box.y1, wall0[orderAxis], wall1[orderAxis],
        static_cast<std::uint32_t>(treeLines->size()), static_cast<std::uint32_t>(pieces.size()), 1,
        std::uint8_t(orderAxis)});
    for (const Keyed &k : order) {
      const std::uint32_t p = pieces[k.local];
      const Reach &r = reaches[p];
      treeLines->push_back(CrowdedCells::PointLine{r.origin, r.base, r.slope, segmentOf[p],
                                                   int(r.alongY) != orderAxis});
    }
    return index;
  }

  // The axis along which each piece is ordered in a box: its walking axis, or for all pieces
  // the one axis when every piece can take it (a box of rays near one direction, 45 degrees
  // included), so that no pair is left across two orders.
  void viewsOf(const std::vector<std::uint32_t> &pieces, std::vector<std::uint8_t> &views) const {
    bool needX = false, needY = false;
    for (const std::uint32_t p : pieces)
      if (!eitherAxis(reaches[p]))
        (reaches[p].alongY ? needY : needX) = true;
    views.resize(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k)
      views[k] = !needY ? 0 : !needX ? 1 : reaches[pieces[k]].alongY;
  }

  // The range of piece p along `axis`: its walking range, or across, its box's.
  void rangeOf(std::uint32_t p, int axis, double &lo, double &hi) const {
    const Reach &r = reaches[p];
    if (int(r.alongY) == axis) {
      lo = r.lo;
      hi = r.hi;
    } else {
      const ReachBox &b = boxes[p];
      lo = axis == 1 ? b.y0 : b.x0;
      hi = axis == 1 ? b.y1 : b.x1;
    }
  }

  WallValue valueAt(std::uint32_t p, int axis, double w) const {
    const Reach &r = reaches[p];
    return int(r.alongY) == axis ? wallValue(r, w) : wallValueAcross(r, w);
  }

  // The walls of each axis' strip in `box`: from the first start to the last end of the
  // pieces' ranges along that axis, within the box.
  void wallsOf(const Box &box, const std::vector<std::uint32_t> &pieces,
               const std::vector<std::uint8_t> &views, double wall0[2], double wall1[2]) const {
    double lo[2] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[2] = {-std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      double from, to;
      rangeOf(pieces[k], views[k], from, to);
      lo[views[k]] = std::min(lo[views[k]], from);
      hi[views[k]] = std::max(hi[views[k]], to);
    }
    wall0[0] = std::max(box.x0, lo[0]);
    wall0[1] = std::max(box.y0, lo[1]);
    wall1[0] = std::min(box.x1, hi[0]);
    wall1[1] = std::min(box.y1, hi[1]);
  }

  bool oneGroup(const std::vector<std::uint32_t> &pieces) const {
    for (const std::uint32_t p : pieces)
      if (groups[p] != groups[pieces[0]])
        return false;
    return true;
  }

  // How many pieces cross at least a quarter of their strip (views and walls set) or belong
  // to a group.
  std::size_t ordering(const std::vector<std::uint32_t> &pieces) const {
    std::size_t count = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      double from, to;
      rangeOf(pieces[k], views[k], from, to);
      const double w0 = wall0[views[k]], w1 = wall1[views[k]];
      count += hubEnd[pieces[k]] != 0 || 4 * (std::min(to, w1) - std::max(from, w0)) >= w1 - w0;
    }
    return count;
  }

  // The part of `box` within the pieces' reach boxes, where a split grid is finite.
  bool splitBox(const Box &box, const std::vector<std::uint32_t> &pieces, Box &inner) const {
    inner = Box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const std::uint32_t p : pieces) {
      const ReachBox &b = boxes[p];
      inner.x0 = std::min(inner.x0, double(b.x0));
      inner.y0 = std::min(inner.y0, double(b.y0));
      inner.x1 = std::max(inner.x1, double(b.x1));
      inner.y1 = std::max(inner.y1, double(b.y1));
    }
    inner.x0 = std::max(inner.x0, box.x0);
    inner.y0 = std::max(inner.y0, box.y0);
    inner.x1 = std::min(inner.x1, box.x1);
    inner.y1 = std::min(inner.y1, box.y1);
    const double width = inner.x1 - inner.x0, height = inner.y1 - inner.y0;
    return std::isfinite(width) && std::isfinite(height) && (width > 0 || height > 0);
  }

  // The border that splits [from, to]: in the middle, or at the median of the pieces' box
  // centres (clamped to it) where the middle leaves nearly all of them on one side. Any border
  // gives a valid split; the median keeps both sides busy when a few long reaches stretch the
  // box far beyond the others.
  static double splitAt(std::vector<double> &centres, double from, double to) {
    // The middle, unless it leaves nearly all centres on one side.
    const double middle = from / 2 + to / 2;
    if (middle > from && middle < to) {
      std::size_t below = 0;
      for (const double c : centres)
        below += c < middle;
      if (8 * below >= centres.size() && 8 * below <= 7 * centres.size())
        return middle;
    }
    std::nth_element(centres.begin(), centres.begin() + std::ptrdiff_t(centres.size() / 2),
                     centres.end());
    const double median = centres[centres.size() / 2];
    if (median > from && median < to)
      return median;
    return middle > from && middle < to ? middle : to;
  }

  static double centreWithin(float lo, float hi, double from, double to) {
    const double centre = double(lo) / 2 + double(hi) / 2;
    return std::isnan(centre) ? from : std::clamp(centre, from, to);
  }

  // Whether `r` may meet the closed box `box`: on the part of its walking range within the
  // box, its exact line stays within the slack of its values at the ends of that part (it is
  // linear), as the grid lists it.
  static bool meets(const Reach &r, const Box &box) {
    const double w0 = r.alongY ? box.y0 : box.x0, w1 = r.alongY ? box.y1 : box.x1;
    const double o0 = r.alongY ? box.x0 : box.y0, o1 = r.alongY ? box.x1 : box.y1;
    const double from = std::max(r.lo, w0), to = std::min(r.hi, w1);
    if (!(from <= to))
      return false;
    const double a = reachAt(r, from), b = reachAt(r, to);
    return std::max(a, b) + r.slack >= o0 && std::min(a, b) - r.slack <= o1;
  }

  // Splits `inner` (the part of `box` within the pieces' boxes) in four at the median centres
  // and finds the candidates of each part from the pieces that may meet it; `tree` is set to
  // the box's node of parts.
  bool split(const Box &box, const Box &inner, std::vector<std::uint32_t> &pieces,
             std::uint32_t depth, std::uint32_t &tree) {
    std::vector<double> xs, ys;
    xs.reserve(pieces.size());
    ys.reserve(pieces.size());
    for (const std::uint32_t p : pieces) {
      const ReachBox &b = boxes[p];
      xs.push_back(centreWithin(b.x0, b.x1, inner.x0, inner.x1));
      ys.push_back(centreWithin(b.y0, b.y1, inner.y0, inner.y1));
    }
    const double x = splitAt(xs, inner.x0, inner.x1), y = splitAt(ys, inner.y0, inner.y1);
    std::vector<double>().swap(xs);
    std::vector<double>().swap(ys);
    // A side without room is not split: its border is then its end.
    const bool splitX = x < inner.x1, splitY = y < inner.y1;
    Box parts[4];
    int count = 0;
    for (int row = 0; row < (splitY ? 2 : 1); ++row)
      for (int column = 0; column < (splitX ? 2 : 1); ++column)
        parts[count++] =
            Box{column == 0 ? inner.x0 : x, row == 0 ? inner.y0 : y,
                column == 0 && splitX ? x : inner.x1, row == 0 && splitY ? y : inner.y1};
    std::vector<std::uint32_t> lists[4];
    for (const std::uint32_t p : pieces)
      for (int k = 0; k < count; ++k)
        if (meets(reaches[p], parts[k]))
          lists[k].push_back(p);
    work += std::uint64_t(count) * pieces.size();
    std::vector<std::uint32_t>().swap(pieces);
    tree = static_cast<std::uint32_t>(treeNodes->size());
    treeNodes->push_back(CrowdedCells::PointNode{box.x0, box.y0, box.x1, box.y1, 0, 0, 0, 0, 2, 0});
    std::uint32_t children[4];
    std::uint32_t used = 0;
    for (int k = 0; k < count; ++k) {
      if (lists[k].empty())
        continue; // no reach meets that part
      std::uint32_t &child = children[used++];
      if (lists[k].size() > 1) {
        if (!node(parts[k], lists[k], depth + 1, child))
          return false;
        continue;
      }
      child = static_cast<std::uint32_t>(treeNodes->size());
      treeNodes->push_back(
          CrowdedCells::PointNode{parts[k].x0, parts[k].y0, parts[k].x1, parts[k].y1, 0, 0,
                                  static_cast<std::uint32_t>(treeItems->size()), 1, 0, 0});
      treeItems->push_back(segmentOf[lists[k][0]]);
    }
    CrowdedCells::PointNode &node = (*treeNodes)[tree];
    node.first = static_cast<std::uint32_t>(treeItems->size());
    node.count = used;
    treeItems->insert(treeItems->end(), children, children + used);
    return true;
  }

  // Appends a candidate unless its segments are of one group; false once over the cap or the
  // budget.
  bool emit(std::uint32_t a, std::uint32_t b) {
    ++emitted;
    ++work;
    if (groups[a] != groups[b] && overlap(boxes[a], boxes[b])) {
      const std::uint64_t sa = segmentOf[a], sb = segmentOf[b];
      candidates->push_back(sa < sb ? (sa << 32 | sb) : (sb << 32 | sa));
    }
    return emitted <= cap && work <= limit;
  }

  // Lists the candidates of the pieces of the box (views and walls set); false once over the
  // cap.
  bool list(const std::vector<std::uint32_t> &pieces) {
    wholeOrder = false;
    std::vector<std::uint32_t> ordered[2], heldBack;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const std::uint32_t p = pieces[k];
      const int axis = views[k];
      if (hubEnd[p] != 0) {
        const Segment &s = in.segments[segmentOf[p]];
        const Point &hub = hubEnd[p] == 1 ? s.source : s.target;
        const double at = axis == 1 ? hub.y : hub.x;
        if (at >= wall0[axis] && at <= wall1[axis]) {
          heldBack.push_back(p);
          continue;
        }
      }
      ordered[axis].push_back(p);
    }
    // Pieces of two orders without groups are all paired: too many, and the box is split
    // before anything is sorted.
    if (double(ordered[0].size()) * double(ordered[1].size()) > double(cap)) {
      bool grouped = false;
      for (const std::uint32_t p : pieces)
        grouped = grouped || hubEnd[p] != 0;
      if (!grouped)
        return false;
    }
    for (int axis = 0; axis < 2; ++axis)
      if (!ordered[axis].empty() && !byOrder(ordered[axis], axis, wall0[axis], wall1[axis]))
        return false;
    // One strict order of all pieces: `order` (of ordered[axis], which is `pieces` then) is
    // the box's node for points.
    for (int axis = 0; axis < 2; ++axis)
      if (strictOrder && heldBack.empty() && ordered[1 - axis].empty() &&
          ordered[axis].size() == pieces.size()) {
        wholeOrder = true;
        orderAxis = axis;
      }
    // Held-back pieces against every piece of another group; pieces of different axes against
    // each other.
    auto byGroup = [&](std::uint32_t a, std::uint32_t b) {
      return groups[a] != groups[b] ? groups[a] < groups[b] : a < b;
    };
    if (!heldBack.empty()) {
      std::vector<std::uint32_t> all(pieces);
      std::sort(all.begin(), all.end(), byGroup);
      std::sort(heldBack.begin(), heldBack.end());
      auto isHeldBack = [&](std::uint32_t q) {
        return std::binary_search(heldBack.begin(), heldBack.end(), q);
      };
      for (const std::uint32_t p : heldBack)
        if (!againstOthers(p, all, [&](std::uint32_t q) { return !isHeldBack(q) || p < q; }))
          return false;
    }
    if (ordered[0].empty() || ordered[1].empty())
      return true;
    std::sort(ordered[1].begin(), ordered[1].end(), byGroup);
    for (const std::uint32_t p : ordered[0])
      if (!againstOthers(p, ordered[1], [](std::uint32_t) { return true; }))
        return false;
    return true;
  }

  // Emits p against each piece of `sorted` (ordered by group) of another group that `take`s.
  template <typename Take>
  bool againstOthers(std::uint32_t p, const std::vector<std::uint32_t> &sorted, Take &&take) {
    const std::uint64_t group = groups[p];
    const auto from =
        std::lower_bound(sorted.begin(), sorted.end(), group,
                         [&](std::uint32_t q, std::uint64_t g) { return groups[q] < g; });
    const auto to = std::upper_bound(
        from, sorted.end(), group, [&](std::uint64_t g, std::uint32_t q) { return g < groups[q]; });
    for (auto it = sorted.begin(); it != from; ++it)
      if (take(*it) && !emit(p, *it))
        return false;
    for (auto it = to; it != sorted.end(); ++it)
      if (take(*it) && !emit(p, *it))
        return false;
    work += 2;
    return work <= limit;
  }

  // The pairs of one axis' pieces that overlap at a wall or change order between the walls.
  __attribute__((noinline)) bool byOrder(const std::vector<std::uint32_t> &pieces, int axis,
                                         double w0, double w1) {
    const std::size_t m = pieces.size();
    wallLo[0].resize(m);
    wallHi[0].resize(m);
    wallLo[1].resize(m);
    wallHi[1].resize(m);
    order.resize(m);
    secondKey.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
      const WallValue v = valueAt(pieces[k], axis, w0), v1 = valueAt(pieces[k], axis, w1);
      wallLo[0][k] = v.lo;
      wallHi[0][k] = v.hi;
      order[k] = Keyed{v.key, std::uint32_t(k)};
      wallLo[1][k] = v1.lo;
      wallHi[1][k] = v1.hi;
      secondKey[k] = v1.key;
    }
    work += m * (3 + std::uint64_t(std::log2(double(m) + 1)));
    sortByKey(order);
    if (!overlapsIn(pieces, order, 0))
      return false;
    // The second wall's centres in the first wall's order: every inversion is a candidate. A
    // merge sort lists them (it takes an item from a right half before the rest of the left
    // half); most crowded boxes have none, which one pass tells.
    bool inOrder = true;
    for (std::size_t k = 0; k < m; ++k) {
      order[k].key = secondKey[order[k].local];
      inOrder = inOrder && (k == 0 || !(order[k].key < order[k - 1].key));
    }
    strictOrder = inOrder;
    for (std::size_t k = 1; k < m && strictOrder; ++k) {
      const std::uint32_t a = order[k - 1].local, b = order[k].local;
      strictOrder = wallHi[0][a] < wallLo[0][b] && wallHi[1][a] < wallLo[1][b];
    }
    if (!inOrder) {
      merged.resize(m);
      for (std::size_t width = 1; width < m; width *= 2) {
        for (std::size_t from = 0; from < m; from += 2 * width) {
          const std::size_t middle = std::min(from + width, m), to = std::min(from + 2 * width, m);
          std::size_t left = from, right = middle, out = from;
          while (left < middle && right < to) {
            if (order[right].key < order[left].key) {
              for (std::size_t k = left; k < middle; ++k)
                if (!emit(pieces[order[k].local], pieces[order[right].local]))
                  return false;
              merged[out++] = order[right++];
            } else {
              merged[out++] = order[left++];
            }
          }
          while (left < middle)
            merged[out++] = order[left++];
          while (right < to)
            merged[out++] = order[right++];
        }
        std::swap(order, merged);
        work += m;
      }
    }
    return overlapsIn(pieces, order, 1) && work <= limit;
  }

  // Whether the pieces' exact lines come in one strict order across the strip [w0, w1]:
  // sorted by centre at w0, each one's intervals at both walls below the next one's. Then no
  // two meet on the strip and the order holds at every w of it. Leaves `order` sorted.
  bool ordersAcross(const std::vector<std::uint32_t> &pieces, int axis, double w0, double w1) {
    const std::size_t m = pieces.size();
    order.resize(m);
    wallLo[1].resize(m);
    wallHi[1].resize(m);
    wallLo[0].resize(m);
    wallHi[0].resize(m);
    for (std::size_t k = 0; k < m; ++k) {
      const WallValue v = valueAt(pieces[k], axis, w0), v1 = valueAt(pieces[k], axis, w1);
      wallLo[0][k] = v.lo;
      wallHi[0][k] = v.hi;
      wallLo[1][k] = v1.lo;
      wallHi[1][k] = v1.hi;
      order[k] = Keyed{v.key, std::uint32_t(k)};
    }
    sortByKey(order);
    for (std::size_t k = 1; k < m; ++k) {
      const std::uint32_t a = order[k - 1].local, b = order[k].local;
      if (!(wallHi[0][a] < wallLo[0][b] && wallHi[1][a] < wallLo[1][b]))
        return false;
    }
    return true;
  }

  // Pairs whose intervals at a wall overlap, from the pieces sorted by centre there: an
  // interval can meet only those whose centres lie within the widest half-width of its own.
  __attribute__((noinline)) bool overlapsIn(const std::vector<std::uint32_t> &pieces,
                                            const std::vector<Keyed> &sorted, int wall) {
    const std::vector<double> &lo = wallLo[wall], &hi = wallHi[wall];
    double reach = 0;
    for (const Keyed &o : sorted)
      reach = std::max({reach, o.key - lo[o.local], hi[o.local] - o.key});
    reach *= 2;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const std::uint32_t a = sorted[i].local;
      const double last = hi[a] + reach;
      for (std::size_t j = i + 1; j < sorted.size() && sorted[j].key <= last; ++j) {
        const std::uint32_t b = sorted[j].local;
        if (lo[b] <= hi[a] && lo[a] <= hi[b] && !emit(pieces[a], pieces[b]))
          return false;
      }
    }
    return true;
  }

  const SearchSegments &in;
  const std::vector<Reach> &allReaches;
  const std::vector<std::uint64_t> &allGroups;
  const std::vector<std::uint8_t> &allHubEnds;
  // The cell being found: each piece's segment, reach, box, group and hub end, by its place in
  // the cell's list; the lists below hold those places.
  const std::uint32_t *segmentOf = nullptr;
  const Reach *reaches = nullptr;
  const ReachBox *boxes = nullptr;
  const std::uint64_t *groups = nullptr;
  const std::uint8_t *hubEnd = nullptr;
  // The cell's own arrays; the identity, for the places of cells read where they are.
  std::vector<std::uint32_t> cellSegments, identity;
  std::vector<Reach> cellReaches;
  std::vector<ReachBox> cellBoxes;
  std::vector<std::uint64_t> cellGroups;
  std::vector<std::uint8_t> cellHubEnds;
  std::vector<std::uint64_t> *candidates = nullptr;
  // The box being listed: each piece's order axis, each axis' strip.
  std::vector<std::uint8_t> views;
  double wall0[2] = {0, 0}, wall1[2] = {0, 0};
  // The box being ordered: interval ends at each wall by place in its list, the order.
  std::vector<double> wallLo[2], wallHi[2], secondKey;
  // Whether the last order was strict; whether the last list was one strict order of all its
  // pieces, `order`, across `orderAxis`.
  bool strictOrder = false, wholeOrder = false;
  int orderAxis = 0;
  // The tree for points of the find, and its boxes whose trees wait for the cell to be taken.
  struct Pending {
    std::uint32_t node;
    Box box;
    std::vector<std::uint32_t> pieces;
    std::uint32_t depth;
    bool tryOrder;
  };
  static constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();
  std::vector<Pending> pending;
  std::vector<CrowdedCells::PointNode> *treeNodes = nullptr;
  std::vector<CrowdedCells::PointLine> *treeLines = nullptr;
  std::vector<std::uint32_t> *treeItems = nullptr;
  std::vector<Keyed> order, merged;
  std::uint64_t work = 0, limit = 0;
  std::size_t cap = 0, emitted = 0;
};

// Fills `grid` with the bounded reaches; false when the listings overflow its offsets.
bool fill(SegmentGrid &grid, const SearchSegments &in) {
  return grid.fill(in.segments.size(), in.threads, [&](std::uint64_t i, Reach &reach) {
    return in.kinds[i] == ReachKind::Bounded &&
           classify(in.segments[i], in.scale, in.test, reach) == ReachKind::Bounded;
  });
}

} // namespace

CrowdedCells::CrowdedCells(const SegmentGrid &grid, const SearchSegments &in,
                           std::uint32_t threshold, double cellShare, double totalWork) {
  std::vector<std::uint32_t> crowded;
  for (std::uint32_t cell = 0; cell < grid.cells(); ++cell)
    if (std::size_t(grid.end(cell) - grid.begin(cell)) >= threshold)
      crowded.push_back(cell);
  if (crowded.empty())
    return;
  const std::vector<Segment> &segments = in.segments;
  const std::size_t n = segments.size();
  std::vector<Reach> reaches(n);
  for (std::size_t i = 0; i < n; ++i)
    if (in.kinds[i] == ReachKind::Bounded)
      classify(segments[i], in.scale, in.test, reaches[i]);
  // Hubs: ends shared by many segments.
  std::uint32_t largestNode = 0;
  for (const Segment &s : segments)
    largestNode = std::max({largestNode, s.sourceNode, s.targetNode});
  std::vector<std::uint32_t> ends, counts;
  if (largestNode < 8 * n + 64) {
    counts.assign(std::size_t(largestNode) + 1, 0);
    for (const Segment &s : segments) {
      ++counts[s.sourceNode];
      ++counts[s.targetNode];
    }
  } else {
    ends.reserve(2 * n);
    for (const Segment &s : segments)
      ends.insert(ends.end(), {s.sourceNode, s.targetNode});
    std::sort(ends.begin(), ends.end());
  }
  auto degree = [&](std::uint32_t node) {
    if (!counts.empty())
      return counts[node];
    const auto range = std::equal_range(ends.begin(), ends.end(), node);
    return std::uint32_t(range.second - range.first);
  };
  std::vector<std::uint64_t> groups(n);
  std::vector<std::uint8_t> hubEnd(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t ds = degree(segments[i].sourceNode), dt = degree(segments[i].targetNode);
    const bool sourceHub = ds >= dt;
    const std::uint32_t d = sourceHub ? ds : dt;
    if (d >= hubDegree) {
      hubEnd[i] = sourceHub ? 1 : 2;
      groups[i] = sourceHub ? segments[i].sourceNode : segments[i].targetNode;
    } else {
      groups[i] = (std::uint64_t(1) << 32) | i;
    }
  }
  std::vector<std::uint32_t>().swap(ends);
  std::vector<std::uint32_t>().swap(counts);

  CellPairs finder(in, reaches, groups, hubEnd);
  double spent = 0;
  std::vector<std::uint64_t> candidates;
  std::vector<std::uint32_t> pieces;
  taken.assign(grid.cells(), 0);
  rootOf.assign(grid.cells(), 0);
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::uint32_t cell : crowded) {
    const std::uint32_t column = cell % grid.columnCount(), row = cell / grid.columnCount();
    const Box box{column == 0 ? -inf : grid.columnBorder(column),
                  row == 0 ? -inf : grid.rowBorder(row),
                  column + 1 == grid.columnCount() ? inf : grid.columnBorder(column + 1),
                  row + 1 == grid.rowCount() ? inf : grid.rowBorder(row + 1)};
    pieces.assign(grid.begin(cell), grid.end(cell));
    const std::uint64_t m = pieces.size();
    candidates.clear();
    if (spent > totalWork)
      break;
    const double cellBudget =
        std::min(std::max(cellShare * double(m) * double(m), 64.0 * double(m)), totalWork - spent);
    const bool found = finder.find(box, pieces, std::uint64_t(cellBudget), candidates, pointNodes,
                                   pointLines, pointItems, rootOf[cell]);
    spent += double(finder.workDone());
    if (!found)
      continue;
    taken[cell] = 1;
    ++cellCount;
    listingCount += m;
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const std::uint64_t pair : candidates) {
      std::uint32_t outer = std::uint32_t(pair >> 32), inner = std::uint32_t(pair);
      const Segment *s = &segments[outer], *t = &segments[inner];
      if (s->edgeId == t->edgeId)
        continue;
      if (t->edgeId < s->edgeId) {
        std::swap(outer, inner);
        std::swap(s, t);
      }
      // As a row filters and tests: both horizontal or both vertical is rejected by the
      // test's own arithmetic (FastSearch.cpp).
      const bool bothHorizontal = s->source.y == s->target.y && t->source.y == t->target.y;
      const bool bothVertical = s->source.x == s->target.x && t->source.x == t->target.x;
      if (shareAnEnd(*s, *t) || bothHorizontal || bothVertical)
        continue;
      Point crossingCoord(0, 0);
      if (in.test.test(crossingCoord, s->source, s->target, t->source, t->target))
        crossings.push_back(Crossing{outer, inner, crossingCoord});
    }
  }
  if (cellCount == 0) {
    taken.clear();
    rootOf.clear();
  }
  pointNodes.shrink_to_fit();
  pointLines.shrink_to_fit();
  pointItems.shrink_to_fit();
  std::sort(crossings.begin(), crossings.end(), [](const Crossing &a, const Crossing &b) {
    return a.outer != b.outer ? a.outer < b.outer : a.inner < b.inner;
  });
  crossings.erase(std::unique(crossings.begin(), crossings.end(),
                              [](const Crossing &a, const Crossing &b) {
                                return a.outer == b.outer && a.inner == b.inner;
                              }),
                  crossings.end());
  crossings.shrink_to_fit();
}

void CrowdedCells::segmentsNear(std::uint32_t cell, const Point &point,
                                std::vector<std::uint32_t> &candidates) const {
  // A reach through the point lies in every box of the tree that holds the point (the boxes
  // of a node cover the part of it where its reaches may pass, and keep every reach that may
  // meet them; see the opening comment). In an order, the lines'
  // exact values at the point's w ascend strictly; F(k), "line k is not surely below the
  // point", is false only for lines below it, and a binary search on F ends at a line no
  // more than its bound below; from there the lines up to the first one surely above hold
  // every line through the point.
  std::uint32_t stack[4 * std::max(maxDepth, maxPointDepth) + 4];
  std::size_t top = 0;
  stack[top++] = rootOf[cell];
  while (top > 0) {
    const PointNode &node = pointNodes[stack[--top]];
    if (!(point.x >= node.x0 && point.x <= node.x1 && point.y >= node.y0 && point.y <= node.y1))
      continue;
    if (node.kind == 0) {
      candidates.insert(candidates.end(), pointItems.begin() + node.first,
                        pointItems.begin() + node.first + node.count);
      continue;
    }
    if (node.kind == 2) {
      for (std::uint32_t k = 0; k < node.count; ++k)
        stack[top++] = pointItems[node.first + k];
      continue;
    }
    const double w = node.axis == 1 ? point.y : point.x, other = node.axis == 1 ? point.x : point.y;
    if (!(w >= node.w0 && w <= node.w1))
      continue;
    const PointLine *lines = pointLines.data() + node.first;
    auto valueAt = [&](const PointLine &l, double &slack) {
      double v, s;
      if (l.across) {
        v = l.origin + (w - l.base) / l.slope;
        s = 1e-14 * (std::abs(l.origin) + 1.01 * std::abs(w - l.base) / std::abs(l.slope));
      } else {
        v = l.base + (w - l.origin) * l.slope;
        s = 1e-14 * (std::abs(l.base) + 1.01 * std::abs(w - l.origin));
      }
      slack = s * (1 + 1e-9) + 1e-15 * std::abs(v) + 4 * std::numeric_limits<double>::denorm_min();
      return v;
    };
    std::uint32_t lo = 0, hi = node.count;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      double slack;
      const double v = valueAt(lines[mid], slack);
      if (v + slack < other)
        lo = mid + 1;
      else
        hi = mid;
    }
    for (std::uint32_t k = lo; k < node.count; ++k) {
      double slack;
      if (valueAt(lines[k], slack) - slack > other)
        break;
      candidates.push_back(lines[k].segment);
    }
  }
}

const Crossing *CrowdedCells::begin(std::uint32_t outer) const {
  return std::lower_bound(crossings.data(), crossings.data() + crossings.size(), outer,
                          [](const Crossing &c, std::uint32_t o) { return c.outer < o; });
}

const Crossing *CrowdedCells::end(std::uint32_t outer) const {
  return std::upper_bound(crossings.data(), crossings.data() + crossings.size(), outer,
                          [](std::uint32_t o, const Crossing &c) { return o < c.outer; });
}

SearchIndex buildSearchIndex(const SearchSegments &in) {
  const double inf = std::numeric_limits<double>::infinity();
  double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf, extentSum = 0;
  std::uint64_t bounded = 0;
  // The grid's box and shape are those of the segments within the drawing's scale: a few far
  // segments (one node at a huge coordinate, bounded under the exact test) would stretch the
  // box over them and put everything else in one cell. They are listed all the same, in the
  // cells their reaches pass through, the outer cells extending to infinity.
  bool farOnes = in.scale.leftOut;
  if (farOnes) {
    bool anyWithin = false;
    for (std::size_t i = 0; i < in.segments.size() && !anyWithin; ++i)
      anyWithin = in.kinds[i] == ReachKind::Bounded && !beyondScale(in.segments[i], in.scale);
    farOnes = anyWithin;
  }
  auto shapes = [&](std::size_t i) {
    return in.kinds[i] == ReachKind::Bounded && !(farOnes && beyondScale(in.segments[i], in.scale));
  };
  for (std::size_t i = 0; i < in.segments.size(); ++i) {
    if (!shapes(i))
      continue;
    // The grid covers the segments; reaches beyond them fall in the outer cells.
    const Segment &s = in.segments[i];
    x0 = std::min({x0, s.source.x, s.target.x});
    x1 = std::max({x1, s.source.x, s.target.x});
    y0 = std::min({y0, s.source.y, s.target.y});
    y1 = std::max({y1, s.source.y, s.target.y});
    const ReachBox &b = in.boxes[i];
    extentSum += (double(b.x1) - b.x0) + (double(b.y1) - b.y0);
    ++bounded;
  }
  if (bounded == 0)
    return SearchIndex{SegmentGrid(0, 0, 0, 0, 1, 1), CrowdedCells()};
  auto build = [&](std::pair<std::uint32_t, std::uint32_t> shape) {
    for (;;) {
      SegmentGrid grid(x0, y0, x1, y1, shape.first, shape.second);
      if (fill(grid, in))
        return grid;
      // Too many listings for 32-bit offsets: coarser cells list each reach in fewer of them.
      shape = {std::max(1u, shape.first / 2), std::max(1u, shape.second / 2)};
    }
  };
  const std::pair<std::uint32_t, std::uint32_t> shape =
      SegmentGrid::chooseShape(x1 - x0, y1 - y0, extentSum, bounded);
  // What the model expects of that shape: its listings, and the pairs its rows meet.
  const double side = std::max((x1 - x0) / shape.first, (y1 - y0) / shape.second);
  const double listings = side > 0 ? double(bounded) + extentSum / side : double(bounded);
  const double cells = double(shape.first) * shape.second;
  std::uint64_t longReaches = 0;
  for (std::size_t i = 0; i < in.segments.size(); ++i)
    if (shapes(i)) {
      const ReachBox &b = in.boxes[i];
      longReaches += (double(b.x1) - b.x0) + (double(b.y1) - b.y0) >= longReach * side;
    }
  if (listings > listingsPerReach * double(bounded) && 2 * longReaches >= bounded) {
    // Long reaches listed in many cells each: a coarser grid lists them fewer times, and its
    // crowded cells find their pairs from their order, if they hold most of the pairs.
    SegmentGrid grid = build(SegmentGrid::chooseShape(x1 - x0, y1 - y0, extentSum, bounded,
                                                      listingsPerReach * double(bounded)));
    // The trial may cost up to twice the finer grid's listings (and 32 a reach) before it is
    // given up.
    CrowdedCells crowded(grid, in, crowdedListings, 0.25, 2 * listings + 32.0 * double(bounded));
    double residual = 0;
    for (std::uint32_t cell = 0; cell < grid.cells(); ++cell)
      if (!crowded.holds(cell)) {
        const double m = double(grid.end(cell) - grid.begin(cell));
        residual += m * m;
      }
    if (residual <= residualShare * listings * listings / cells)
      return SearchIndex{std::move(grid), std::move(crowded)};
  }
  SegmentGrid grid = build(shape);
  CrowdedCells crowded(grid, in, crowdedListingsUncapped);
  return SearchIndex{std::move(grid), std::move(crowded)};
}

} // namespace crossweave
