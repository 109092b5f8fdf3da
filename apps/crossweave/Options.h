// SPDX-License-Identifier: MIT
// The command line of crossweave: its options, and what they resolve to (formats, output file).
#pragma once

#include "Formats.h"
#include "Outcome.h"

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace crossweave::app {

/// The exit status of a bad command line.
inline constexpr int usageExitCode = exitStatus(Outcome::BadUsage);

/// A command line that cannot be carried out as given.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The options as given on the command line.
struct Options {
  std::string input;       ///< the drawing file, "-" for standard input; empty with --list-...
  std::string output;      ///< -o; empty for the default name
  std::string format;      ///< --format; empty to go by file extensions
  std::string coordinates; ///< --coordinates, for the reader
  std::string svg, png;    ///< pictures of the result; empty for none
  std::string origin;      ///< --origin key name; empty for none
  std::vector<std::string> pluginDirs; ///< --plugins, in order given
  bool listPlugins = false;            ///< --list-plugins: list them and do nothing else
  bool listFormats = false;            ///< --list-formats: list them and do nothing else
  bool missingAtOrigin = false;        ///< --missing-position=origin
  bool quiet = false;                  ///< --quiet: no progress bar, no summary
  bool compatible = false;             ///< --compatible: the plug-in's default mode
  bool exact = false;                  ///< --exact: the exact mode, positions rounded
  double grid = 0;                     ///< --grid: snap-rounding pixel size, 0 for doubles'
  unsigned threads = 0;                ///< --threads: for the exact and snap modes, 0 for all
  std::string mark = "crossing";       ///< --mark: the node key that marks crossing nodes
  bool count = false;                  ///< --count: count the meetings, write nothing
  bool json = false;                   ///< --json: --count's answer as a JSON object
  /// --scale: factors positions are multiplied by on the way in and divided by on the way out.
  double scaleX = 1, scaleY = 1;
  bool dotUnits = false; ///< --dot-units: positions scaled into DOT points
  bool labels = false;   ///< --labels: pictures show node and edge labels
};

/// The factors of a --scale text, "S" or "X,Y": positive finite numbers; throws UsageError.
std::pair<double, double> parseScale(const std::string &text);

/// Parses the command line into `options`. Answers an exit status when the program must end at
/// once: 0 after --help or --version (written to `out`), usageExitCode after a message on `err`.
std::optional<int> parseCommandLine(int argc, const char *const *argv, Options &options,
                                    std::ostream &out, std::ostream &err);

/// What a run reads and writes, with every default applied.
struct RunPlan {
  const io::Format *inputFormat = nullptr;  ///< the format the input is read in
  const io::Format *outputFormat = nullptr; ///< the format the result is written in
  std::string outputPath;                   ///< "-" for standard output
  io::PositionNames positionNames;          ///< --coordinates as the input's format takes it
  /// The names the two formats give positions and structure, which --origin may not take.
  std::vector<std::string> reservedNames;
};

/// The name an output gets by default: `.planar` before the extension of `input`
/// (g.graphml -> g.planar.graphml), or appended when it has none.
std::string defaultOutputPath(const std::string &input);
/// Whether `a` and `b` name the same file, existing or to be created (never for "-").
bool sameFile(const std::string &a, const std::string &b);
/// Whether `path` (followed through links) is the file that standard input is open on.
bool isStandardInput(const std::string &path);
/// The formats, the position names and the output of a run; throws UsageError for what cannot
/// be worked out, a --coordinates the input's format does not take, or an output that would
/// overwrite the input.
RunPlan planRun(const Options &options);

} // namespace crossweave::app
