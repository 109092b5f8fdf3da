// SPDX-License-Identifier: MIT
// The progress bar on standard error: fed by the plug-in's reports, it answers the user's stop or
// cancel, and stays cheap although the plug-in reports up to edges² / 100 times.
#pragma once

#include <brimel/PluginProgress.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace crossweave::app {

/// The text of one bar: the message, a bar of `width` cells, the percentage (none for a bound of
/// 0; at most 100 for a step past the bound) and the elapsed time as m:ss.
std::string formatProgressLine(const std::string &message, std::uint64_t step, std::uint64_t bound,
                               std::chrono::steady_clock::duration elapsed, int width);

/// The text of a phase without a measure (after the search): the message and the elapsed time.
std::string formatPhaseLine(const std::string &message,
                            std::chrono::steady_clock::duration elapsed);

/// A PluginProgress that draws on a terminal and answers the signals counted by Interrupt.h.
class ProgressBar final : public brm::PluginProgress {
public:
  /// Where the bar reads the time.
  using Clock = std::chrono::steady_clock::time_point (*)();
  /// Reports between two looks at the clock.
  static constexpr std::uint32_t callsPerClockRead = 4096;
  /// Least time between two redraws.
  static constexpr std::chrono::milliseconds redrawInterval{200};

  /// Draws on `out` when `visible`; otherwise only answers. `clock` is read sparingly.
  ProgressBar(std::FILE *out, bool visible, Clock clock = &std::chrono::steady_clock::now);

  /// Leaves the terminal without the bar.
  ~ProgressBar() override { finish(); }
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;

  /// Answers BRM_CONTINUE until a signal came: BRM_STOP after one, BRM_CANCEL after two.
  brm::ProgressState reportProgress(std::uint32_t step, std::uint32_t bound) override;
  /// Ignored: the bar shows a percentage, never the step and bound themselves.
  void setReporterFlag(bool reporterFlag) override;
  /// BRM_CONTINUE, BRM_STOP or BRM_CANCEL, as reportProgress answers.
  brm::ProgressState getState() const override;
  /// Shown before the bar.
  void setMessage(const std::string &message) override;

  /// Tells the bar the run's units before its crossings add theirs (edges² for Crossweave): the
  /// plug-in's 32-bit step and bound wrap on large drawings, and with this the bar unwraps them.
  void expectUnits(std::uint64_t units) { expected = units; }

  /// Progress within a phase shown by showPhase: `bytes` written so far, shown before the
  /// phase's text at most once per redraw interval.
  void phaseBytes(std::uint64_t bytes);

  /// Whether a report was answered with anything but BRM_CONTINUE: the run did not finish.
  bool stopAnswered() const { return stopped; }
  /// Replaces the bar by the line of a phase outside the plug-in's search (reading, mapping,
  /// writing), drawn at once when the bar is visible.
  void showPhase(const std::string &phase);
  /// Removes the bar from the terminal, if it is shown.
  void finish();

private:
  // A report past the hidden bar's shortcut: the signals' state, and the bar when shown.
  [[gnu::noinline]] brm::ProgressState reportShown(std::uint32_t step, std::uint32_t bound);
  void draw(std::uint64_t step, std::uint64_t bound, std::chrono::steady_clock::time_point now);

  std::FILE *out;
  bool visible;
  Clock clock;
  std::chrono::steady_clock::time_point start, lastDraw;
  std::uint32_t callsUntilClock = 0;
  std::uint32_t lastStep = 0;
  std::uint64_t wraps = 0, expected = 0;
  bool drawn = false, stopped = false;
  std::string message, phase;
};

/// A stream buffer that passes what is written on to `target` in blocks and shows the bytes
/// passed so far on `bar`, for the phase of writing.
class ShownBytes final : public std::streambuf {
public:
  ShownBytes(std::ostream &target, ProgressBar &bar);
  ShownBytes(const ShownBytes &) = delete;
  ShownBytes &operator=(const ShownBytes &) = delete;

protected:
  int_type overflow(int_type c) override;
  int sync() override;

private:
  bool pass();

  std::ostream &target;
  ProgressBar &bar;
  std::vector<char> buffer;
  std::uint64_t passed = 0;
};

} // namespace crossweave::app
