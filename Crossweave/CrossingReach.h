// SPDX-License-Identifier: MIT
// Where a crossing that the test accepts can lie: for each segment a reach, a stretch of its own
// line slightly longer than the segment, from a bound on the rounding error of the test.
#pragma once

#include "CrossingSearch.h"

#include <cstdint>
#include <vector>

namespace crossweave {

/// How the search treats a segment.
enum class ReachKind : std::uint8_t {
  Never,     ///< the test rejects every pair with it (a NaN coordinate, or zero length)
  Bounded,   ///< every crossing the test accepts lies on its reach
  Unbounded, ///< no useful bound: it is tested against every other segment
};

/// The part of a segment's line where an accepted crossing can lie: the walking coordinate w
/// (x for a segment at most 45 degrees from horizontal, y otherwise) in [lo, hi], the other
/// coordinate base + (w - origin) * slope, which, evaluated in double at any w in [lo, hi], is
/// within `slack` of the exact line.
struct Reach {
  bool alongY;                ///< whether w is y
  double lo, hi;              ///< range of w
  double origin, base, slope; ///< the other coordinate as a function of w
  double slack;               ///< bound on the evaluation error of the other coordinate
};

/// A box that contains a reach, in float rounded outwards: x0 <= x1, y0 <= y1.
struct ReachBox {
  float x0, y0, x1, y1;
};

/// Scale of a drawing that the error bound needs: the largest coordinate magnitude and the
/// longest segment among the finite segments, but for a few far beyond the others.
struct DrawingScale {
  double magnitude = 0; ///< at least |x| + |y| of every end of a segment within the scale
  double longest = 0;   ///< at least |dx| + |dy| of every segment within the scale
  bool leftOut = false; ///< whether some finite segment is beyond the scale
};

/// The scale of the finite segments of `segments`, leaving out at most 8 whose magnitude, and
/// at most 8 whose extent, is above 64 times that of all but the 8 largest: segments beyond the
/// scale get no bound from it. Measured on `threads` threads, the same on any number.
DrawingScale measureScale(const std::vector<Segment> &segments, unsigned threads = 1);

/// Whether `s` is one of the few finite segments that `scale` leaves out: far beyond the others
/// in magnitude or extent.
bool beyondScale(const Segment &s, const DrawingScale &scale);

/// How the search treats `s` under `test` in a drawing of scale `scale`; on Bounded, `reach`
/// is set.
ReachKind classify(const Segment &s, const DrawingScale &scale, const CrossingTest &test,
                   Reach &reach);

/// The value of the other coordinate at w, as the slack accounts for it.
inline double reachAt(const Reach &r, double w) { return r.base + (w - r.origin) * r.slope; }

/// A box around the whole reach, rounded outwards to float.
ReachBox boxOf(const Reach &r);

} // namespace crossweave
