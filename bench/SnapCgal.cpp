// SPDX-License-Identifier: MIT
// CGAL's iterated snap rounding as a reference. Its pixels have their corners on the multiples
// of the pixel size and their centres half a pixel beyond; the plug-in's and GEOS's are centred
// on the multiples. The input is shifted by half a pixel, which is exact for the dyadic
// coordinates and power-of-two pixels the benchmark uses, so all three snap into the same cells.
#include "SnapReferences.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Snap_rounding_2.h>
#include <CGAL/Snap_rounding_traits_2.h>

#include <chrono>
#include <cmath>
#include <list>

namespace crossweave_bench {

bool haveCgalSnapRounding() { return true; }

SnappedPolylines cgalSnapRounding(const GridSegments &segments, double pixel) {
  using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
  using Traits = CGAL::Snap_rounding_traits_2<Kernel>;
  using Point = Kernel::Point_2;
  const double half = pixel / 2;
  std::list<Kernel::Segment_2> input;
  for (std::size_t i = 0; i < segments.count(); ++i) {
    const double *s = &segments.xy[4 * i];
    input.emplace_back(Point(s[0] + half, s[1] + half), Point(s[2] + half, s[3] + half));
  }
  std::list<std::list<Point>> output;
  const auto start = std::chrono::steady_clock::now();
  CGAL::snap_rounding_2<Traits>(input.begin(), input.end(), output, Kernel::FT(pixel), true, false,
                                1);
  SnappedPolylines result;
  result.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Centres (i + 1/2) h of the shifted input are i h of the original.
  for (const std::list<Point> &line : output) {
    result.polylines.emplace_back();
    for (const Point &p : line)
      result.polylines.back().emplace_back(std::llround(CGAL::to_double(p.x()) / pixel - 0.5),
                                           std::llround(CGAL::to_double(p.y()) / pixel - 0.5));
  }
  return result;
}

} // namespace crossweave_bench
