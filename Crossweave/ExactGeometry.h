// SPDX-License-Identifier: MIT
// Exact geometry on double-precision positions: orientations, proper crossings, and the crossing
// points of two segments, each decided by a floating-point filter and exact arithmetic behind it.
#pragma once

#include "Point.h"

#include <gmpxx.h>

namespace crossweave::exact {

/// The sign (-1, 0, 1) of the turn from a-b to a-c: positive when c lies left of the line a-b.
/// Exact for finite coordinates.
int orientation(const Point &a, const Point &b, const Point &c);

/// Whether the segments a-b and c-d meet at exactly one point that is interior to both: each
/// segment's ends lie strictly on opposite sides of the other's line. Finite coordinates only.
bool properlyCross(const Point &a, const Point &b, const Point &c, const Point &d);

/// A coordinate known to lie within `error` of `value`.
struct Bounded {
  double value = 0, error = 0;
};

/// The crossing point of the lines a-b and c-d, approximated along a-b, with error bounds; an
/// infinite error where the lines are too close to parallel for the double computation, or
/// where the coordinates lie outside the range the bound is proven for.
struct ApproxPoint {
  Bounded x, y;
};

/// The crossing point of the lines a-b and c-d (not parallel), approximated.
ApproxPoint approximateCrossing(const Point &a, const Point &b, const Point &c, const Point &d);

/// The crossing point of the lines a-b and c-d (not parallel), exactly.
struct ExactPoint {
  mpq_class x, y;
};
ExactPoint exactCrossing(const Point &a, const Point &b, const Point &c, const Point &d);

/// The float nearest to `v`, ties to even; `v` must lie within the float range.
float nearestFloat(const mpq_class &v);
/// The double nearest to `v`, ties to even; `v` must lie within the double range.
double nearestDouble(const mpq_class &v);

/// The crossing point of the segments a-b and c-d (which properly cross), rounded to the
/// nearest position of `precision`, ties to even (and -0 to +0).
Point roundedCrossing(const Point &a, const Point &b, const Point &c, const Point &d,
                      Precision precision);

/// The exact tests of the search: whether P11-P12 and P21-P22 properly cross; on true, `C`
/// gets their crossing point rounded to single (getExactIntersection) or double precision
/// (getExactDoubleIntersection). Segments with a NaN or an infinite coordinate meet nothing.
bool getExactIntersection(Point &C, const Point &P11, const Point &P12, const Point &P21,
                          const Point &P22);
bool getExactDoubleIntersection(Point &C, const Point &P11, const Point &P12, const Point &P21,
                                const Point &P22);

/// Whether the point p lies strictly inside the segment a-b (on it, and not at either end).
/// a-b must have finite, distinct ends and p finite coordinates.
bool strictlyInside(const Point &p, const Point &a, const Point &b);

/// Whether the segment a-b (finite ends, possibly equal) meets the half-open cell
/// [x0, x1) x [y0, y1) (x0 < x1, y0 < y1), decided exactly.
bool segmentMeetsCell(const Point &a, const Point &b, const mpq_class &x0, const mpq_class &y0,
                      const mpq_class &x1, const mpq_class &y1);

} // namespace crossweave::exact
