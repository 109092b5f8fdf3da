// SPDX-License-Identifier: MIT
// Outside references for snap rounding on a uniform grid, run on the same segments and pixel as
// the plug-in: CGAL's iterated snap rounding and GEOS's SnapRoundingNoder. Each is compiled in
// only when its library is found; the plug-in depends on neither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crossweave_bench {

/// Segments with their own end points: segment i from (xy[4i], xy[4i + 1]) to
/// (xy[4i + 2], xy[4i + 3]).
struct GridSegments {
  std::vector<double> xy;
  std::size_t count() const { return xy.size() / 4; }
};

/// A result as polylines of pixel indices (the pixel centred on (i h, j h) is (i, j)), one or
/// more per input segment, and the time of the snap rounding alone.
struct SnappedPolylines {
  double ms = 0;
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> polylines;
};

/// Whether CGAL's and GEOS's references are compiled in.
bool haveCgalSnapRounding();
bool haveGeosSnapRounding();

/// CGAL's snap_rounding_2 (iterated, Snap_rounding_traits_2 over exact constructions) on
/// pixels of side `pixel` centred on its multiples.
SnappedPolylines cgalSnapRounding(const GridSegments &segments, double pixel);
/// GEOS's SnapRoundingNoder with a PrecisionModel of scale 1 / `pixel`.
SnappedPolylines geosSnapRounding(const GridSegments &segments, double pixel);

} // namespace crossweave_bench
