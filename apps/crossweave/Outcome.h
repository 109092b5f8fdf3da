// SPDX-License-Identifier: MIT
// How a run of the program ends: the kinds of ending, the one table from them to exit statuses,
// and the failure a phase reports when the run cannot go on.
#pragma once

#include <stdexcept>
#include <string>

namespace crossweave::app {

/// How a run ends.
enum class Outcome {
  /// The whole result is written (or counted).
  Done,
  /// Bad input: an unreadable or malformed file, a node without a usable position, an output
  /// that cannot be written, memory running out, a run that failed or no plug-in found.
  BadInput,
  /// Bad usage: an option that cannot be carried out as given.
  BadUsage,
  /// Stopped by one signal during the search: the partial result is written.
  Stopped,
  /// Cancelled by a second signal, or stopped before the search began: nothing is written.
  Cancelled,
};

/// The exit status of `outcome`: the program's one table of them (its --help tells it).
constexpr int exitStatus(Outcome outcome) {
  switch (outcome) {
  case Outcome::Done:
    return 0;
  case Outcome::BadInput:
    return 1;
  case Outcome::BadUsage:
    return 2;
  case Outcome::Stopped:
    return 3;
  case Outcome::Cancelled:
    return 130;
  }
  return 1;
}

/// What a phase of the program reports when the run cannot go on: how the run ends, and the
/// lines it leaves on standard error (already made safe for a terminal; none for a cancel,
/// whose notice the signal handler wrote).
class Failure : public std::runtime_error {
public:
  /// A failure with `message`, the whole text for standard error, each line ending in '\n'.
  /// `afterProgressLine`: the message goes below the progress line rather than in its place.
  Failure(Outcome outcome, const std::string &message, bool afterProgressLine = false)
      : std::runtime_error(message), ending(outcome), belowBar(afterProgressLine) {}

  /// A failure told as the program's own: "crossweave: " and `message`.
  static Failure ofProgram(Outcome outcome, const std::string &message,
                           bool afterProgressLine = false);
  /// A failure of the input named `path`: "path:line:col: message", leaving out what is not
  /// known (0).
  static Failure ofInput(Outcome outcome, const std::string &path, const std::string &message,
                         long line = 0, long column = 0);

  /// How the run ends.
  Outcome outcome() const { return ending; }
  /// The text for standard error.
  std::string message() const { return what(); }
  /// Whether the message goes below the progress line, which stays.
  bool afterProgressLine() const { return belowBar; }

private:
  Outcome ending;
  bool belowBar;
};

} // namespace crossweave::app
