// SPDX-License-Identifier: MIT
// The progress accounting of a run: a unit counter and its bound, both unsigned 32-bit and
// wrapping, with a report to the host whenever the counter reaches a multiple of 100.
#pragma once

#include <brimel/PluginProgress.h>

#include <cstdint>

namespace crossweave {

/// Counts progress units and applies the progress check. Once a report answers anything but
/// BRM_CONTINUE the run has ended: units are still counted, but nothing more is reported.
///
/// The counter keeps the distance to the next value that is a multiple of 100, so that a report
/// costs a compare and a subtraction besides the reporter's own call: no division on the way.
class ProgressCounter {
public:
  ProgressCounter(brm::PluginProgress &reporter, std::uint32_t maxIter, std::uint32_t iter = 0)
      : reporter(reporter), iter(iter), maxIter(maxIter), toNext(distanceToNext(iter)) {}

  /// Counts one unit without a check.
  void count() {
    ++iter;
    if (--toNext == 0)
      toNext = afterReportAt(iter);
  }
  /// Counts one unit and applies the check; false once the run has ended.
  bool countAndCheck() {
    ++iter;
    if (--toNext == 0) {
      toNext = afterReportAt(iter);
      if (!ended)
        report();
    }
    return !ended;
  }
  /// Counts `units` units, each followed by the check, in one step per report; false once the
  /// run has ended (the remaining units are counted all the same).
  bool countAndCheck(std::uint64_t units) {
    while (!ended && units >= toNext) {
      units -= toNext;
      iter += toNext;
      toNext = afterReportAt(iter);
      report();
    }
    if (units < toNext) {
      iter += static_cast<std::uint32_t>(units);
      toNext -= static_cast<std::uint32_t>(units);
    } else { // only after the end: no more reports, just the count
      iter = static_cast<std::uint32_t>(iter + units);
      toNext = distanceToNext(iter);
    }
    return !ended;
  }
  /// Raises the bound, as every crossing found does by 2.
  void raiseBound(std::uint32_t by) { maxIter += by; }

  /// Whether a report has ended the run.
  bool hasEnded() const { return ended; }
  /// The result of an ended run: true unless the reporter's state was BRM_CANCEL.
  bool endResult() const { return endState != brm::BRM_CANCEL; }
  std::uint32_t units() const { return iter; }
  std::uint32_t bound() const { return maxIter; }

private:
  // The largest multiple of 100 below 2^32; after it the counter wraps to 0, itself one.
  static constexpr std::uint32_t lastMultiple = 4294967200u;
  // Units from a reported value to the next one.
  static std::uint32_t afterReportAt(std::uint32_t value) {
    return value == lastMultiple ? 96 : 100;
  }
  // Units from any value to the next multiple of 100 (or to the wrap to 0).
  static std::uint32_t distanceToNext(std::uint32_t value) {
    if (value >= lastMultiple)
      return value == lastMultiple ? 96 : static_cast<std::uint32_t>(-value);
    return 100 - value % 100;
  }
  void report() {
    if (reporter.reportProgress(iter, maxIter) == brm::BRM_CONTINUE)
      return;
    endState = reporter.getState();
    ended = true;
  }

  brm::PluginProgress &reporter;
  std::uint32_t iter, maxIter, toNext;
  bool ended = false;
  brm::ProgressState endState = brm::BRM_CONTINUE;
};

} // namespace crossweave
