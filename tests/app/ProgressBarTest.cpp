// SPDX-License-Identifier: MIT
// The progress bar: its text for every kind of report, its answers to stop and cancel, and how
// seldom it looks at the clock.
#include "ProgressBar.h"
#include "Interrupt.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using crossweave::app::formatProgressLine;
using crossweave::app::ProgressBar;
using namespace std::chrono_literals;

struct Line {
  std::string name;
  std::uint32_t step, bound;
  std::chrono::steady_clock::duration elapsed;
  std::string expected;
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const Line &c, std::ostream *os) { *os << c.name; }

class ProgressLineTest : public ::testing::TestWithParam<Line> {};

TEST_P(ProgressLineTest, ShowsBarPercentageAndTime) {
  const Line &l = GetParam();
  EXPECT_EQ(formatProgressLine("Run", l.step, l.bound, l.elapsed, 10), l.expected);
}

INSTANTIATE_TEST_SUITE_P(Reports, ProgressLineTest,
                         ::testing::ValuesIn(std::vector<Line>{
                             {"Start", 0, 200, 0s, "Run [..........]   0%  0:00"},
                             {"Half", 100, 200, 75s, "Run [#####.....]  50%  1:15"},
                             {"Done", 200, 200, 3599s, "Run [##########] 100%  59:59"},
                             {"PastTheBound", 700, 200, 1s, "Run [##########] 100%  0:01"},
                             {"BoundZero", 5, 0, 2s, "Run [??????????]   ?%  0:02"},
                             {"HugeNumbers", 4294967295u, 4294967295u, 0s,
                              "Run [##########] 100%  0:00"}}),
                         [](const ::testing::TestParamInfo<Line> &c) { return c.param.name; });

// A clock that moves a second forward at every read, and counts its reads.
int clockReads = 0;
std::chrono::steady_clock::time_point steppingClock() {
  ++clockReads;
  return std::chrono::steady_clock::time_point(std::chrono::seconds(clockReads));
}

// A bar drawing into memory, with no signal counted.
class ProgressBarTest : public ::testing::Test {
protected:
  void SetUp() override {
    crossweave::app::resetInterruption();
    crossweave::app::setCancelExitsAtOnce(false);
    clockReads = 0;
    out = open_memstream(&buffer, &size);
  }
  void TearDown() override {
    std::fclose(out);
    std::free(buffer);
    crossweave::app::resetInterruption();
  }
  std::string written() {
    std::fflush(out);
    return std::string(buffer, size);
  }

  std::FILE *out = nullptr;
  char *buffer = nullptr;
  std::size_t size = 0;
};

TEST_F(ProgressBarTest, LooksAtTheClockOnlyEveryFewThousandReports) {
  ProgressBar bar(out, true, steppingClock);
  const int readsAtStart = clockReads;
  const std::uint32_t calls = 10 * ProgressBar::callsPerClockRead;
  for (std::uint32_t i = 0; i < calls; ++i)
    ASSERT_EQ(bar.reportProgress(i, calls), brm::BRM_CONTINUE);
  EXPECT_EQ(clockReads - readsAtStart, 10);
  // Each read found a second gone by, so each one redrew the bar.
  std::size_t draws = 0;
  for (std::string::size_type at = 0; (at = written().find('\r', at)) != std::string::npos; ++at)
    ++draws;
  EXPECT_EQ(draws, 10u);
  EXPECT_NE(written().find(" 90%"), std::string::npos);
}

TEST_F(ProgressBarTest, NamesThePhasesAroundThePlugInsRun) {
  ProgressBar bar(out, true, steppingClock);
  bar.showPhase("Reading the drawing");
  EXPECT_NE(written().find("\rReading the drawing  0:"), std::string::npos);
  bar.showPhase("Writing the result");
  std::ostringstream target;
  {
    crossweave::app::ShownBytes shown(target, bar);
    std::ostream counted(&shown);
    counted << std::string(3'000'000, 'x');
    counted.flush();
  }
  // What went through arrives whole, and the bar counted it on the way.
  EXPECT_EQ(target.str().size(), 3'000'000u);
  EXPECT_NE(written().find("\r3 MB  Writing the result  0:"), std::string::npos) << written();
  bar.finish();
  EXPECT_EQ(written().substr(written().size() - 4), "\r\033[K");

  // Hidden, the bar writes nothing at all.
  std::fflush(out);
  const std::size_t before = size;
  ProgressBar hidden(out, false, steppingClock);
  hidden.showPhase("Reading the drawing");
  hidden.phaseBytes(5'000'000);
  hidden.finish();
  EXPECT_EQ(written().size(), before);
}

// The last percentage written.
std::string lastPercentage(const std::string &screen) {
  const std::string::size_type percent = screen.rfind('%');
  return percent == std::string::npos ? std::string() : screen.substr(percent - 3, 4);
}

TEST_F(ProgressBarTest, UnwrapsStepAndBoundOfLargeRuns) {
  // 3 * 2^32 units and 6 from crossings, reported as the wrapping 32-bit numbers of the plug-in,
  // whose step never jumps by 2^32 or more between two reports.
  const std::uint64_t units = 3ull << 32, bound = units + 6, quarter = 1ull << 30;
  ProgressBar bar(out, true, steppingClock);
  bar.expectUnits(units);
  std::vector<std::string> shown;
  for (std::uint64_t step = 0; step <= bound + quarter; step += quarter) {
    for (std::uint32_t i = 0; i < ProgressBar::callsPerClockRead; ++i)
      bar.reportProgress(static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(bound));
    shown.push_back(lastPercentage(written()));
  }
  ASSERT_EQ(shown.size(), 14u);
  EXPECT_EQ(shown[3], " 24%"); // just below a quarter of the bound
  EXPECT_EQ(shown[6], " 49%");
  EXPECT_EQ(shown[11], " 91%");
  EXPECT_EQ(shown[12], " 99%");
  EXPECT_EQ(shown[13], "100%") << "a step past the bound";
}

TEST_F(ProgressBarTest, AHiddenBarWritesNothingAndReadsNoClock) {
  ProgressBar bar(out, false, steppingClock);
  for (std::uint32_t i = 0; i < 3 * ProgressBar::callsPerClockRead; ++i)
    bar.reportProgress(i, 0);
  bar.finish();
  EXPECT_EQ(clockReads, 0);
  EXPECT_TRUE(written().empty());
}

TEST_F(ProgressBarTest, FinishClearsTheLine) {
  ProgressBar bar(out, true, steppingClock);
  bar.setMessage("Computing edges crossings ...");
  bar.reportProgress(1, 2);
  EXPECT_NE(written().find("Computing edges crossings ... ["), std::string::npos);
  bar.finish();
  EXPECT_EQ(written().substr(written().size() - 4), "\r\033[K");
}

// After the search nothing reports progress: the phase's line replaces the bar at once.
TEST_F(ProgressBarTest, APhaseReplacesTheBar) {
  ProgressBar bar(out, true, steppingClock);
  bar.setMessage("Computing edges crossings ...");
  bar.reportProgress(1, 2);
  bar.showPhase("Writing out.graphml");
  const std::string screen = written();
  // The clock was read at the start, by the report and by the phase: two seconds on.
  EXPECT_EQ(screen.substr(screen.rfind('\r')), "\rWriting out.graphml  0:02\033[K");
  bar.finish();
  EXPECT_EQ(written().substr(written().size() - 4), "\r\033[K");

  ProgressBar hidden(out, false, steppingClock);
  const std::size_t before = written().size();
  hidden.showPhase("Writing out.graphml");
  EXPECT_EQ(written().size(), before);
}

TEST_F(ProgressBarTest, OneSignalStopsTwoCancel) {
  ProgressBar bar(out, false);
  EXPECT_EQ(bar.getState(), brm::BRM_CONTINUE);
  EXPECT_FALSE(bar.stopAnswered());
  crossweave::app::noteInterruption();
  EXPECT_EQ(bar.getState(), brm::BRM_STOP);
  EXPECT_FALSE(bar.stopAnswered()) << "only a report's answer stops the run";
  EXPECT_EQ(bar.reportProgress(1, 10), brm::BRM_STOP);
  EXPECT_TRUE(bar.stopAnswered());
  crossweave::app::noteInterruption();
  EXPECT_EQ(bar.getState(), brm::BRM_CANCEL);
  EXPECT_EQ(bar.reportProgress(2, 10), brm::BRM_CANCEL);
}

TEST_F(ProgressBarTest, RealSignalsAreCounted) {
  crossweave::app::installInterruptHandlers();
  ProgressBar bar(out, false);
  std::raise(SIGINT);
  EXPECT_EQ(bar.getState(), brm::BRM_STOP);
  std::raise(SIGTERM);
  EXPECT_EQ(bar.getState(), brm::BRM_CANCEL);
}

} // namespace
