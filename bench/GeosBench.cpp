// SPDX-License-Identifier: MIT
// GEOS as an outside reference on the same segments: MCIndexNoder (monotone chains in an
// STR tree) with an intersection finder that counts proper crossings.
#define USE_UNSTABLE_GEOS_CPP_API 1
#include "BenchRegistry.h"

#include <geos/algorithm/LineIntersector.h>
#include <geos/geom/CoordinateArraySequence.h>
#include <geos/noding/MCIndexNoder.h>
#include <geos/noding/NodedSegmentString.h>
#include <geos/noding/SegmentIntersector.h>

namespace crossweave_bench {

namespace {

// Counts the pairs of distinct segment strings that cross properly.
class ProperCrossings final : public geos::noding::SegmentIntersector {
public:
  void processIntersections(geos::noding::SegmentString *e0, std::size_t s0,
                            geos::noding::SegmentString *e1, std::size_t s1) override {
    if (e0 == e1)
      return;
    const geos::geom::CoordinateSequence *c0 = e0->getCoordinates(), *c1 = e1->getCoordinates();
    intersector.computeIntersection(c0->getAt(s0), c0->getAt(s0 + 1), c1->getAt(s1),
                                    c1->getAt(s1 + 1));
    if (intersector.hasIntersection() && intersector.isProper())
      ++count;
  }
  bool isDone() const override { return false; }

  std::size_t count = 0;

private:
  geos::algorithm::LineIntersector intersector;
};

void geosBench(benchmark::State &state, const BenchDrawing &d) {
  // The segment strings are input, built outside the timing.
  std::vector<std::unique_ptr<geos::noding::NodedSegmentString>> strings;
  std::vector<geos::noding::SegmentString *> input;
  for (const auto &e : d.edges) {
    auto points = new geos::geom::CoordinateArraySequence();
    points->add(geos::geom::Coordinate(d.nodes[e.first].getX(), d.nodes[e.first].getY()));
    points->add(geos::geom::Coordinate(d.nodes[e.second].getX(), d.nodes[e.second].getY()));
    strings.push_back(std::make_unique<geos::noding::NodedSegmentString>(points, nullptr));
    input.push_back(strings.back().get());
  }
  std::size_t crossings = 0;
  for (auto _ : state) {
    ProperCrossings finder;
    geos::noding::MCIndexNoder noder(&finder);
    noder.computeNodes(&input);
    crossings = finder.count;
  }
  state.counters["crossings"] = double(crossings);
}

const int registered = [] {
  // At 10^6 sparse edges the long edges' envelopes overlap ~10^9 others: minutes per run.
  for (const auto &[w, n] : allSizes())
    if (!(w == Workload::Sparse && n >= 1000000))
      registerBench("geos_mcindex", w, n, geosBench);
  return 0;
}();

} // namespace

} // namespace crossweave_bench
