// The output-sensitive crossing search. Until its candidate filter lands it answers through
// the plain scan, so that every caller already goes through the one entry point.
#include "FastSearch.h"

namespace crossweave {

std::unique_ptr<CrossingSearch> makeFastSearch(const std::vector<Segment> &segments,
                                               SegmentTest test) {
  return makePlainScan(segments, test);
}

} // namespace crossweave
