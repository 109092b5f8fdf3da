// SPDX-License-Identifier: MIT
// The crossing test of two straight segments.
#pragma once

#include "Point.h"

#include <brimel/Vector.h>

namespace crossweave {

/// Whether the segments P11-P12 and P21-P22 properly cross; on true, the x and y of `C` are set
/// to the crossing point rounded to single precision, and on false `C` is left untouched.
bool getIntersection(brm::Coord &C, const brm::Coord &P11, const brm::Coord &P12,
                     const brm::Coord &P21, const brm::Coord &P22);

/// getIntersection on positions that hold floats (as the host's do), in the search's terms.
bool getFloatIntersection(Point &C, const Point &P11, const Point &P12, const Point &P21,
                          const Point &P22);

} // namespace crossweave
