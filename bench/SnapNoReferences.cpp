// SPDX-License-Identifier: MIT
// Stand-ins for the snap-rounding references whose library was not found.
#include "SnapReferences.h"

#include <stdexcept>

namespace crossweave_bench {

#ifndef CROSSWEAVE_HAVE_CGAL_SNAP
bool haveCgalSnapRounding() { return false; }
SnappedPolylines cgalSnapRounding(const GridSegments &, double) {
  throw std::logic_error("built without CGAL");
}
#endif
#ifndef CROSSWEAVE_HAVE_GEOS_SNAP
bool haveGeosSnapRounding() { return false; }
SnappedPolylines geosSnapRounding(const GridSegments &, double) {
  throw std::logic_error("built without GEOS");
}
#endif

} // namespace crossweave_bench
