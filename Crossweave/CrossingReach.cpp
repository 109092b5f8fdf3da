// SPDX-License-Identifier: MIT
// The reach of a segment: the rounding-error bound of the crossing test, and what it leaves of
// the segment's line.
#include "CrossingReach.h"

#include "ExactGeometry.h"
#include "Parallel.h"
#include "SegmentIntersection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace crossweave {

// Why an accepted crossing lies on both reaches.
//
// Take a pair the test accepts, with finite float ends; write A1, B1, A2, B2, C1, C2, D for the
// exact values of what the test computes as a1, b1, a2, b2, c1, c2, det, and P* = (x*, y*) for
// the exact crossing of the two lines, x* = (B2 C1 - B1 C2) / D, y* = (A1 C2 - A2 C1) / D. Let
// l1, l2 be the segments' lengths, L = l1 l2, r the largest |x| + |y| of the four ends, u = 2^-53
// and g(k) = k u / (1 - k u). No intermediate overflows or underflows (a finite float is below
// 2^128 and a nonzero one above 2^-150; the test's products have at most four factors), so each
// operation is exact up to a factor (1 + d), |d| <= u, and:
//   |det - D| <= g(4) (|A1 B2| + |A2 B1|) <= g(4) L                          (Cauchy-Schwarz)
//   |c1 - C1| <= g(3) (|A1 x11| + |B1 y11|) <= g(3) l1 r,  |c1| <= (1 + g(3)) l1 r
//   |nx - (B2 C1 - B1 C2)| <= g(3)(2 + g(3)) (|B2| l1 + |B1| l2) r <= 2 g(7) L r
// and likewise for the numerator of y. The tolerance gives |det| > 0.001 (1 - g(12)) min(1, L)
// (the rounding of the lengths, of 0.001 and of the product), so while L <= 2e11, where g(4) L
// stays below a tenth of it, |D| >= 0.9 * 0.000999 * min(1, L). An accepted xc lies strictly
// inside the x-range of a segment that is not vertical (one of the two is not: two vertical
// segments have det = 0), so |xc| <= r, and with q = nx / det, (q - x*) D = (nx - N) - q (det - D):
//   |xc - x*| <= u |q| + 3 g(7) L r / |D| <= 2.6e-12 * r * max(1, L) =: E.
// The same holds for yc when one segment is vertical, since then yc lies inside its y-range.
// So P* lies on the line of each segment: for one that is not vertical, at an x within E of its
// x-range (xc is inside it); for a vertical one, at a y within E of its y-range (yc is inside).
// That part of the line is the reach; it lies in the part for x in [xmin - E, xmax + E], which
// a segment steeper than 45 degrees walks in y as [ymin - E|dy/dx|, ymax + E|dy/dx|]. Both
// reaches contain P*, so a filter may drop a pair whose reaches share no point, and any cover
// of the reaches (cells, boxes) that is a superset keeps every accepted pair.
//
// Each segment uses r and L of the worst partner: the largest magnitude and the longest
// segment of the drawing, leaving out a few segments far beyond the others, which are then
// themselves without a useful bound (so every pair with one of them is tested). A segment for which
// that L exceeds 2e11, or whose reach is not finite, has no useful bound; one with a NaN coordinate
// or zero length never crosses (det is NaN, or a1 = b1 = 0 makes det = 0, and the test needs |det|
// > eps >= 0).
//
// The exact test accepts only points interior to both segments: its reach is the segment
// itself (E = 0), whatever the lengths, and it never accepts a segment with a NaN, an infinite
// coordinate or zero length.

namespace {

constexpr double upward = 1 + 1e-9; // covers the rounding of the bounds computed here

bool finite(const Point &c) { return std::isfinite(c.x) && std::isfinite(c.y); }

bool hasNaN(const Point &c) { return std::isnan(c.x) || std::isnan(c.y); }

// Largest float not above v (v >= -inf), and smallest float not below it.
float floatDown(double v) {
  if (v > double(std::numeric_limits<float>::max()))
    return std::numeric_limits<float>::max();
  if (v < -double(std::numeric_limits<float>::max()))
    return -std::numeric_limits<float>::infinity();
  float f = static_cast<float>(v);
  if (double(f) > v)
    f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

float floatUp(double v) {
  if (v < -double(std::numeric_limits<float>::max()))
    return -std::numeric_limits<float>::max();
  if (v > double(std::numeric_limits<float>::max()))
    return std::numeric_limits<float>::infinity();
  float f = static_cast<float>(v);
  if (double(f) < v)
    f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

} // namespace

const CrossingTest &floatCrossingTest() {
  // E / (r max(1, L)) above the 2.6e-12 derived, proven while L <= 2e11.
  static const CrossingTest test{getFloatIntersection, 4e-12, true, 2e11};
  return test;
}

const CrossingTest &exactCrossingTest(Precision precision) {
  static const CrossingTest single{exact::getExactIntersection, 0, false, 0};
  static const CrossingTest twice{exact::getExactDoubleIntersection, 0, false, 0};
  return precision == Precision::Single ? single : twice;
}

namespace {

double magnitudeOf(const Segment &s) {
  return std::max(std::abs(s.source.getX()) + std::abs(s.source.getY()),
                  std::abs(s.target.getX()) + std::abs(s.target.getY()));
}

double extentOf(const Segment &s) {
  return std::abs(s.target.getX() - s.source.getX()) + std::abs(s.target.getY() - s.source.getY());
}

// The largest values of a set, as many as tell its largest ordinary value: a value is an outlier
// when it is among the largest `outliers` and above `outlierFactor` times the largest value that
// is not among them.
class Largest {
public:
  static constexpr std::size_t outliers = 8;
  static constexpr double outlierFactor = 64;

  void add(double v) {
    ++total;
    if (kept < values.size()) {
      values[kept++] = v;
    } else if (v > values[kept - 1]) {
      values[kept - 1] = v;
    } else {
      return;
    }
    // Descending, the new value moved up into place.
    for (std::size_t k = kept - 1; k > 0 && values[k] > values[k - 1]; --k)
      std::swap(values[k], values[k - 1]);
  }
  // The values of another part of the set; its count of all values too.
  void add(const Largest &other) {
    const std::uint64_t before = total;
    for (std::size_t k = 0; k < other.kept; ++k)
      add(other.values[k]);
    total = before + other.total;
  }
  // The largest value that is not an outlier (0 for no value at all).
  double largestOrdinary() const {
    if (total == 0)
      return 0;
    if (total <= outliers)
      return values[0];
    const double kth = values[outliers], bar = kth * outlierFactor;
    double largest = kth;
    for (std::size_t k = 0; k < outliers; ++k)
      if (values[k] <= bar)
        largest = std::max(largest, values[k]);
    return largest;
  }
  // Whether some value is above `v`.
  bool someAbove(double v) const { return total != 0 && values[0] > v; }

private:
  std::array<double, outliers + 1> values{};
  std::size_t kept = 0;
  std::uint64_t total = 0;
};

} // namespace

DrawingScale measureScale(const std::vector<Segment> &segments, unsigned threads) {
  // A few segments far beyond all others (one node at a huge coordinate) would stretch every
  // reach; they are left out of the scale, and classify leaves them unbounded instead. Each run
  // of segments keeps its largest values, which are joined after.
  const Chunks chunks(segments.size(), threads, elementRun);
  std::vector<std::pair<Largest, Largest>> parts(chunks.chunks());
  forEachItem(threads, chunks.chunks(), [&](std::uint64_t chunk) {
    for (std::uint64_t i = chunks.begin(chunk); i < chunks.end(chunk); ++i) {
      const Segment &s = segments[i];
      if (!finite(s.source) || !finite(s.target))
        continue;
      parts[chunk].first.add(magnitudeOf(s));
      parts[chunk].second.add(extentOf(s));
    }
  });
  Largest magnitudes, extents;
  for (const std::pair<Largest, Largest> &part : parts) {
    magnitudes.add(part.first);
    extents.add(part.second);
  }
  DrawingScale scale;
  const double magnitude = magnitudes.largestOrdinary(), longest = extents.largestOrdinary();
  scale.leftOut = magnitudes.someAbove(magnitude) || extents.someAbove(longest);
  scale.magnitude = magnitude * upward;
  scale.longest = longest * upward;
  return scale;
}

bool beyondScale(const Segment &s, const DrawingScale &scale) {
  return scale.leftOut && !(magnitudeOf(s) <= scale.magnitude && extentOf(s) <= scale.longest);
}

ReachKind classify(const Segment &s, const DrawingScale &scale, const CrossingTest &test,
                   Reach &reach) {
  if (hasNaN(s.source) || hasNaN(s.target))
    return ReachKind::Never;
  if (s.source.getX() == s.target.getX() && s.source.getY() == s.target.getY())
    return ReachKind::Never;
  if (!finite(s.source) || !finite(s.target))
    return test.infiniteMayCross ? ReachKind::Unbounded : ReachKind::Never;

  // The bound takes r and the partner's length from the scale: it holds for segments within it.
  if (test.errorPerUnit > 0 && scale.leftOut &&
      !(magnitudeOf(s) <= scale.magnitude && extentOf(s) <= scale.longest))
    return ReachKind::Unbounded;
  const double x1 = s.source.getX(), y1 = s.source.getY();
  const double x2 = s.target.getX(), y2 = s.target.getY();
  const double dx = x2 - x1, dy = y2 - y1;
  // |dx| + |dy| is at least the length, and `longest` at least the partner's.
  const double product = (std::abs(dx) + std::abs(dy)) * scale.longest * upward;
  if (test.errorPerUnit > 0 && !(product <= test.largestProduct))
    return ReachKind::Unbounded;
  const double e = test.errorPerUnit * scale.magnitude * std::max(1.0, product);
  // Subtracting or adding 1.01 e moves a bound by at least e: e >= 4e-12 |bound| dwarfs the
  // rounding of the sum.
  const double reachOut = 1.01 * e;

  if (std::abs(dx) >= std::abs(dy)) {
    reach.alongY = false;
    reach.lo = std::min(x1, x2) - reachOut;
    reach.hi = std::max(x1, x2) + reachOut;
    reach.origin = x1;
    reach.base = y1;
    reach.slope = dy / dx;
  } else if (dx == 0) {
    reach.alongY = true;
    reach.lo = std::min(y1, y2) - reachOut;
    reach.hi = std::max(y1, y2) + reachOut;
    reach.origin = y1;
    reach.base = x1;
    reach.slope = 0; // the other coordinate is x1 exactly
  } else {
    // x within e of the x-range is y within e |dy/dx| of the y-range; 1.01 covers the
    // rounding of the quotient as above.
    const double along = reachOut * (std::abs(dy) / std::abs(dx));
    reach.alongY = true;
    reach.lo = std::min(y1, y2) - along;
    reach.hi = std::max(y1, y2) + along;
    reach.origin = y1;
    reach.base = x1;
    reach.slope = dx / dy;
  }
  // base + (w - origin) * slope with |slope| <= 1 (so |exact slope| <= 1 + g(3)): three
  // roundings on the inputs' differences and quotient, three on the evaluation, so the error is
  // at most g(6) (|base| + |w - origin| (1 + g(3))) <= 1e-14 (|base| + extent).
  const double extent =
      std::max(std::abs(reach.lo - reach.origin), std::abs(reach.hi - reach.origin));
  reach.slack = 1e-14 * (std::abs(reach.base) + 1.01 * extent);
  if (!std::isfinite(reach.lo) || !std::isfinite(reach.hi) || !std::isfinite(reach.slack))
    return ReachKind::Unbounded;
  return ReachKind::Bounded;
}

ReachBox boxOf(const Reach &r) {
  const double atLo = reachAt(r, r.lo), atHi = reachAt(r, r.hi);
  const double otherLo = std::min(atLo, atHi) - r.slack, otherHi = std::max(atLo, atHi) + r.slack;
  if (r.alongY)
    return ReachBox{floatDown(otherLo), floatDown(r.lo), floatUp(otherHi), floatUp(r.hi)};
  return ReachBox{floatDown(r.lo), floatDown(otherLo), floatUp(r.hi), floatUp(otherHi)};
}

} // namespace crossweave
