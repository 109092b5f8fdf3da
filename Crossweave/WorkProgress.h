// SPDX-License-Identifier: MIT
// The progress accounting of the exact and snap-rounding modes: units of their own work (rows
// of the search, nodes looked up, pieces routed and checked, chain edges written), so that
// reporting costs what the work costs, whatever the drawing's size.
#pragma once

#include <brimel/PluginProgress.h>

#include <algorithm>
#include <cstdint>

namespace crossweave {

/// Counts units against a bound that grows as work becomes known, and reports at most about
/// `reportsPerBound` times per bound's worth: never more than a few times 10^5 reports in a
/// run, each after a small amount of work, so that a stop or cancel is seen soon after the
/// reporter says so. Steps only grow. Once a report answers anything but BRM_CONTINUE the run
/// has ended: units are still counted, but nothing more is reported.
class WorkProgress {
public:
  WorkProgress(brm::PluginProgress &reporter, std::uint64_t bound)
      : reporter(reporter), bound(std::max<std::uint64_t>(bound, 1)) {
    restride();
  }

  /// Counts one unit without a check.
  void count() { ++done; }
  /// Counts `units` units and reports when a stride is complete; false once the run has ended.
  bool countAndCheck(std::uint64_t units = 1) {
    done += units;
    if (done >= nextReport && !ended)
      report();
    return !ended;
  }
  /// Counts `units` units with the very reports that as many countAndCheck() calls make, one
  /// after another, up to the first that ends the run; false once the run has ended. Work done
  /// on other threads is counted so, which keeps the reports those of a run on one thread.
  bool countEach(std::uint64_t units) {
    while (!ended && done + units >= nextReport) {
      units -= nextReport - done;
      done = nextReport;
      report();
    }
    done += units;
    return !ended;
  }
  /// Raises the bound by work that has become known.
  void raiseBound(std::uint64_t by) {
    bound += by;
    restride();
  }

  bool hasEnded() const { return ended; }
  /// The result of an ended run: true unless the reporter's state was BRM_CANCEL.
  bool endResult() const { return endState != brm::BRM_CANCEL; }
  std::uint64_t units() const { return done; }
  std::uint64_t limit() const { return bound; }

  /// How many reports a bound's worth of units gives at most.
  static constexpr std::uint64_t reportsPerBound = 1 << 15;

private:
  void restride() {
    stride = std::max<std::uint64_t>(1, bound / reportsPerBound);
    nextReport = std::min(nextReport, done + stride);
  }
  void report() {
    // The reporter takes 32-bit numbers: both halved alike until the bound fits.
    std::uint64_t step = std::min(done, bound), of = std::max(bound, done);
    while (of > UINT32_MAX) {
      step >>= 1;
      of >>= 1;
    }
    nextReport = done + stride;
    if (reporter.reportProgress(static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(of)) ==
        brm::BRM_CONTINUE)
      return;
    endState = reporter.getState();
    ended = true;
  }

  brm::PluginProgress &reporter;
  std::uint64_t done = 0, bound, stride = 1, nextReport = UINT64_MAX;
  bool ended = false;
  brm::ProgressState endState = brm::BRM_CONTINUE;
};

} // namespace crossweave
