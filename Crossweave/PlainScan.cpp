// SPDX-License-Identifier: MIT
// The plain all-pairs scan, the reference that any faster search must agree with.
#include "CrossingSearch.h"

namespace crossweave {

namespace {

// Segments with a common node already meet there, so such a pair is never tested, not even when
// the two overlap along their length.
bool shareAnEnd(const Segment &s, const Segment &t) {
  return s.sourceNode == t.sourceNode || s.sourceNode == t.targetNode ||
         s.targetNode == t.sourceNode || s.targetNode == t.targetNode;
}

class PlainScan final : public CrossingSearch {
public:
  PlainScan(const std::vector<Segment> &segments, const CrossingTest &test)
      : segments(segments), test(test.test) {}

  // Appends without clearing. Inner indices ascend within a row, the order replaySearch() asserts
  // when it turns them into pair numbers.
  void crossingsOf(std::uint32_t outer, std::vector<Crossing> &crossings) override {
    const Segment &s = segments[outer];
    for (std::uint32_t inner = 0; inner < segments.size(); ++inner) {
      const Segment &t = segments[inner];
      // The strict comparison drops a segment paired with itself and keeps one order of each pair:
      // edge ids 3 and 7 are tested only with 3 as the outer one.
      if (!(s.edgeId < t.edgeId) || shareAnEnd(s, t))
        continue;
      Point crossingCoord(0, 0);
      if (test(crossingCoord, s.source, s.target, t.source, t.target))
        crossings.push_back(Crossing{outer, inner, crossingCoord});
    }
  }

  // Ignores the point and lists every index, so the candidates are a superset that still needs
  // narrowing.
  void segmentsNear(const Point &, std::vector<std::uint32_t> &candidates) override {
    for (std::uint32_t s = 0; s < segments.size(); ++s)
      candidates.push_back(s);
  }

  void segmentsInBox(double, double, double, double,
                     std::vector<std::uint32_t> &candidates) override {
    for (std::uint32_t s = 0; s < segments.size(); ++s)
      candidates.push_back(s);
  }

private:
  // Held by reference: the vector must outlive the search that makePlainScan() returns.
  const std::vector<Segment> &segments;
  SegmentTest test;
};

} // namespace

std::unique_ptr<CrossingSearch> makePlainScan(const std::vector<Segment> &segments,
                                              const CrossingTest &test) {
  return std::make_unique<PlainScan>(segments, test);
}

// Rows are appended in turn, so the result is grouped by ascending outer index.
std::vector<Crossing> findAllCrossings(CrossingSearch &search, std::uint32_t segmentCount) {
  std::vector<Crossing> crossings;
  for (std::uint32_t outer = 0; outer < segmentCount; ++outer)
    search.crossingsOf(outer, crossings);
  return crossings;
}

} // namespace crossweave
