// Exact geometry on single-precision positions: orientations, proper crossings, and the crossing
// points of two segments, each decided by a floating-point filter and exact arithmetic behind it.
#pragma once

#include <brimel/Vector.h>

#include <gmpxx.h>

namespace crossweave::exact {

/// The sign (-1, 0, 1) of the turn from a-b to a-c: positive when c lies left of the line a-b.
/// Exact for finite coordinates.
int orientation(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c);

/// Whether the segments a-b and c-d meet at exactly one point that is interior to both: each
/// segment's ends lie strictly on opposite sides of the other's line. Finite coordinates only.
bool properlyCross(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c,
                   const brm::Coord &d);

/// A coordinate known to lie within `error` of `value`.
struct Bounded {
  double value = 0, error = 0;
};

/// The crossing point of the lines a-b and c-d, approximated along a-b, with error bounds; an
/// infinite error where the lines are too close to parallel for the double computation.
struct ApproxPoint {
  Bounded x, y;
};

/// The crossing point of the lines a-b and c-d (not parallel), approximated.
ApproxPoint approximateCrossing(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c,
                                const brm::Coord &d);

/// The crossing point of the lines a-b and c-d (not parallel), exactly.
struct ExactPoint {
  mpq_class x, y;
};
ExactPoint exactCrossing(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c,
                         const brm::Coord &d);

/// The float nearest to `v`, ties to even; `v` must lie within the float range.
float nearestFloat(const mpq_class &v);

/// The crossing point of the segments a-b and c-d (which properly cross), rounded to the nearest
/// single-precision position, ties to even, with z = 0.
brm::Coord roundedCrossing(const brm::Coord &a, const brm::Coord &b, const brm::Coord &c,
                           const brm::Coord &d);

/// The exact test of the search: whether P11-P12 and P21-P22 properly cross; on true, `C` gets
/// their crossing point rounded to single precision. Segments with a NaN or an infinite
/// coordinate meet nothing.
bool getExactIntersection(brm::Coord &C, const brm::Coord &P11, const brm::Coord &P12,
                          const brm::Coord &P21, const brm::Coord &P22);

/// Whether the point p lies strictly inside the segment a-b (on it, and not at either end).
/// a-b must have finite, distinct ends and p finite coordinates.
bool strictlyInside(const brm::Coord &p, const brm::Coord &a, const brm::Coord &b);

} // namespace crossweave::exact
