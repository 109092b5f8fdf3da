// SPDX-License-Identifier: MIT
// The progress accounting: reports on multiples of 100, wrapping 32-bit counters, early end.
#include "PluginHarness.h"
#include "ProgressCounter.h"

namespace {

using crossweave::ProgressCounter;
using crossweave_test::RecordingProgress;
using Reports = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(ProgressCounterTest, ReportsEveryMultipleOfHundred) {
  RecordingProgress r;
  ProgressCounter p(r, 1000);
  // The 250 single units pass 100 and 200 under the bound 1000. The later bulk call goes from 250
  // to 400 and passes 300 and 400 under the raised bound, 1002.
  for (int i = 0; i < 250; ++i)
    EXPECT_TRUE(p.countAndCheck());
  p.raiseBound(2);
  EXPECT_TRUE(p.countAndCheck(150));
  EXPECT_EQ(r.reports, (Reports{{100, 1000}, {200, 1000}, {300, 1002}, {400, 1002}}));
  EXPECT_EQ(p.units(), 400u);
}

TEST(ProgressCounterTest, BulkCountingMatchesUnitCounting) {
  for (std::uint32_t start : {0u, 1u, 99u, 4294967200u, 4294967295u, 4294967250u}) {
    RecordingProgress one, bulk;
    ProgressCounter p1(one, 7, start), p2(bulk, 7, start);
    for (int i = 0; i < 1234; ++i)
      p1.countAndCheck();
    p2.countAndCheck(1234);
    EXPECT_EQ(one.reports, bulk.reports) << start;
    EXPECT_EQ(p1.units(), p2.units());
  }
}

TEST(ProgressCounterTest, CountersWrapAndZeroIsReported) {
  RecordingProgress r;
  // 65,536 edges: the bound starts at 2^32, that is 0.
  const std::uint32_t nbEdges = 65536;
  ProgressCounter p(r, nbEdges * nbEdges, 4294967196u);
  // From 4294967196, 4 units reach 4294967200, 96 more wrap to 0 and the last 100 reach 100. The
  // step before 0 is short because 2^32 is not a multiple of 100.
  p.countAndCheck(200);
  EXPECT_EQ(r.reports, (Reports{{4294967200u, 0}, {0, 0}, {100, 0}}));
  EXPECT_EQ(p.units(), 100u);
  RecordingProgress big;
  ProgressCounter q(big, 0, 0);
  q.countAndCheck(std::uint64_t(1) << 32); // a full turn of the counter
  // The start value 0 is reported only when the turn comes back to it: 42949672 multiples from 100
  // to 4294967200, then 0.
  EXPECT_EQ(big.reports.size(), 42949673u);
  EXPECT_EQ(big.reports.back(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_EQ(q.units(), 0u);
}

TEST(ProgressCounterTest, AnEndedRunReportsNothingMoreAndKeepsTheState) {
  // The reporter answers stop in all three rounds, so endResult must follow the state, not the
  // answer. The run ends at unit 200, yet units still takes in all 1000.
  for (brm::ProgressState state : {brm::BRM_STOP, brm::BRM_CANCEL, brm::BRM_CONTINUE}) {
    RecordingProgress r;
    r.endAt = 2;
    r.state = state;
    ProgressCounter p(r, 10);
    EXPECT_FALSE(p.countAndCheck(1000));
    EXPECT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.stateReads, 1);
    EXPECT_TRUE(p.hasEnded());
    EXPECT_EQ(p.endResult(), state != brm::BRM_CANCEL);
    EXPECT_EQ(p.units(), 1000u);
    EXPECT_FALSE(p.countAndCheck());
    EXPECT_EQ(r.reports.size(), 2u);
  }
}

} // namespace
