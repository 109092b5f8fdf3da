// The progress accounting of a run: a unit counter and its bound, both unsigned 32-bit and
// wrapping, with a report to the host whenever the counter reaches a multiple of 100.
#pragma once

#include <brimel/PluginProgress.h>

#include <cstdint>

namespace crossweave {

/// Counts progress units and applies the progress check. Once a report answers anything but
/// BRM_CONTINUE the run has ended: units are still counted, but nothing more is reported.
class ProgressCounter {
public:
  ProgressCounter(brm::PluginProgress &reporter, std::uint32_t maxIter, std::uint32_t iter = 0)
      : reporter(reporter), iter(iter), maxIter(maxIter) {}

  /// Counts one unit without a check.
  void count() { ++iter; }
  /// Counts one unit and applies the check; false once the run has ended.
  bool countAndCheck() {
    ++iter;
    if (!ended && iter % 100 == 0)
      report();
    return !ended;
  }
  /// Counts `units` units, each followed by the check, in one step per report; false once the
  /// run has ended (the remaining units are counted all the same).
  bool countAndCheck(std::uint64_t units) {
    while (!ended) {
      // Distance to the next counter value that is a multiple of 100; past the last such value
      // below 2^32 the counter wraps to 0, itself a multiple.
      std::uint64_t next = (std::uint64_t(iter) / 100 + 1) * 100;
      if (next > UINT32_MAX)
        next = std::uint64_t(1) << 32;
      const std::uint64_t distance = next - iter;
      if (distance > units)
        break;
      iter = static_cast<std::uint32_t>(iter + distance);
      units -= distance;
      report();
    }
    iter = static_cast<std::uint32_t>(iter + units);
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
  void report() {
    if (reporter.reportProgress(iter, maxIter) == brm::BRM_CONTINUE)
      return;
    endState = reporter.getState();
    ended = true;
  }

  brm::PluginProgress &reporter;
  std::uint32_t iter, maxIter;
  bool ended = false;
  brm::ProgressState endState = brm::BRM_CONTINUE;
};

} // namespace crossweave
