// SPDX-License-Identifier: MIT
// GEOS's snap-rounding noder as a reference: a fixed PrecisionModel of scale 1 / pixel rounds
// to the multiples of the pixel, as the plug-in's uniform grid does.
#define USE_UNSTABLE_GEOS_CPP_API 1
#include "SnapReferences.h"

#include <geos/geom/CoordinateArraySequence.h>
#include <geos/geom/PrecisionModel.h>
#include <geos/noding/NodedSegmentString.h>
#include <geos/noding/snapround/SnapRoundingNoder.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace crossweave_bench {

// SnapNoReferences.cpp defines this too unless CROSSWEAVE_HAVE_GEOS_SNAP is set, so link this file
// only with that macro or the symbols clash.
bool haveGeosSnapRounding() { return true; }

SnappedPolylines geosSnapRounding(const GridSegments &segments, double pixel) {
  std::vector<std::unique_ptr<geos::noding::NodedSegmentString>> strings;
  // Borrowed pointers into `strings`, which must outlive the noding.
  std::vector<geos::noding::SegmentString *> input;
  for (std::size_t i = 0; i < segments.count(); ++i) {
    const double *s = &segments.xy[4 * i];
    auto points = new geos::geom::CoordinateArraySequence();
    points->add(geos::geom::Coordinate(s[0], s[1]));
    points->add(geos::geom::Coordinate(s[2], s[3]));
    strings.push_back(std::make_unique<geos::noding::NodedSegmentString>(points, nullptr));
    input.push_back(strings.back().get());
  }
  // With pixel 0.25 the scale is 4, so x = 0.3 rounds to 1 / 4 = 0.25.
  const geos::geom::PrecisionModel model(1 / pixel);
  SnappedPolylines result;
  // The clock starts after the input is built and stops before the conversion to indices, so
  // neither is timed.
  const auto start = std::chrono::steady_clock::now();
  geos::noding::snapround::SnapRoundingNoder noder(&model);
  noder.computeNodes(&input);
  std::unique_ptr<std::vector<geos::noding::SegmentString *>> noded(noder.getNodedSubstrings());
  result.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // One polyline per noded substring, so a segment split at a node gives several.
  for (geos::noding::SegmentString *string : *noded) {
    const geos::geom::CoordinateSequence *c = string->getCoordinates();
    result.polylines.emplace_back();
    // No half pixel to take off, unlike cgalSnapRounding: 0.75 / 0.25 gives index 3.
    for (std::size_t k = 0; k < c->size(); ++k)
      result.polylines.back().emplace_back(std::llround(c->getAt(k).x / pixel),
                                           std::llround(c->getAt(k).y / pixel));
    // The unique_ptr frees only the vector, not the strings it points to.
    delete string;
  }
  return result;
}

} // namespace crossweave_bench
