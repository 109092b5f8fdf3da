// SPDX-License-Identifier: MIT
// The program as a list of phases over one run: load the plug-ins, plan, read, prepare,
// planarize, map, write, render, commit, summarize. Each phase takes the run one step further
// and reports a Failure when it cannot; runProgram turns that into the exit status.
#pragma once

#include "AtomicFile.h"
#include "Drawing.h"
#include "Options.h"
#include "Outcome.h"
#include "Planarize.h"
#include "ProgressBar.h"

#include <Planarization.h>
#include <brimel/PluginProgress.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace crossweave::app {

/// One run of the program: what its phases hand on to each other, in the order they fill it.
struct ProgramRun {
  /// A run of `options`, its progress line on standard error when `showProgress`.
  ProgramRun(const Options &options, bool showProgress);
  ProgramRun(const ProgramRun &) = delete;
  ProgramRun &operator=(const ProgramRun &) = delete;

  const Options &options;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  /// The progress line, which also answers the signals counted so far.
  ProgressBar bar;
  /// What the search reports to and asks whether to go on: the bar, unless a caller gives its
  /// own.
  brm::PluginProgress *progress = &bar;

  std::vector<std::string> pluginFolders; ///< searched for plug-ins, in order
  std::vector<std::string> loadErrors;    ///< why a library there did not load
  RunPlan plan;                           ///< formats and outputs
  /// What the planarization is asked (from the options, or given by the caller).
  PlanarizeOptions planarizeOptions;

  /// The input as messages name it ("<stdin>" for standard input).
  std::string inputName;
  /// The drawing: as read, then prepared, then holding the result.
  io::Drawing drawing;
  /// The positions as read, when --scale changed them for the run.
  std::vector<std::pair<double, double>> readPositions;
  /// The drawing as the library takes it, from prepare until the result is mapped.
  DrawingArrays arrays;
  /// The drawing's nodes and edges while the library runs, set aside in less memory (the
  /// drawing holds none of them meanwhile), until the result is mapped.
  ParkedElements parked;
  /// The library's result, from planarize until it is mapped (or counted).
  PlanarDrawing result;
  /// The counts for the summary.
  PlanarizeStats stats;
  /// The outputs written so far, each waiting for the commit.
  std::vector<std::unique_ptr<AtomicFile>> files;
  /// A stop ended the search: the run ends with Outcome::Stopped.
  bool stopped = false;
};

/// One phase: it takes `run` one step further, or throws Failure (any other exception is a
/// failure with the exception's text).
using Phase = void (*)(ProgramRun &run);

namespace phase {
/// Loads the plug-ins of the folders the options give (a library whose loading would kill
/// the program is first loaded in a child process).
void loadPlugins(ProgramRun &run);
/// Lists the plug-ins loaded on standard output (--list-plugins), warning of the libraries that
/// did not load.
void listPlugins(ProgramRun &run);
/// Lists the formats on standard output (--list-formats): per line the name, the extensions
/// and the title, separated by tabs.
void listFormats(ProgramRun &run);
/// Works out the formats, the outputs and what the planarization is asked.
void plan(ProgramRun &run);
/// Fails unless a Crossweave plug-in was loaded, saying why each library did not load.
void requirePlugin(ProgramRun &run);
/// Reads the input (gzip-compressed or not) into the drawing, and tells its warnings.
void read(ProgramRun &run);
/// Scales the positions as the options say, checks that the drawing can be planarized and
/// makes its arrays.
void prepare(ProgramRun &run);
/// Runs the plug-in on the arrays (the one phase during which a first signal stops the search
/// rather than the program).
void planarize(ProgramRun &run);
/// --count: prints the meetings the run found, from the arrays and the result.
void count(ProgramRun &run);
/// Carries the result back into the drawing (crossing nodes, chains, origins) and scales it
/// back.
void map(ProgramRun &run);
/// Writes the drawing to the output in its format (deflated for a .gz name), not yet in place.
void write(ProgramRun &run);
/// Draws the --svg and --png pictures, not yet in place.
void render(ProgramRun &run);
/// Puts every output in place, all or none.
void commit(ProgramRun &run);
/// Tells what the run did on standard error: a stop's warning and the summary line.
void summary(ProgramRun &run);
} // namespace phase

/// The phases that make a drawing read into its planarization: prepare, planarize, map.
extern const std::vector<Phase> planarizationPhases;

/// The program's phases for `options`: --list-formats, --list-plugins, --count, or a run that
/// writes.
std::vector<Phase> programPhases(const Options &options);

/// Runs `phases` on `run` in order; a failure ends them and is passed on.
void runPhases(ProgramRun &run, const std::vector<Phase> &phases);

/// How a failure outside the phases ends the program: its text on standard error; answers the
/// exit status.
int endUnexpectedly(const std::exception &e);

/// The whole program for parsed `options`: runs its phases, tells a failure on standard error
/// and answers the exit status.
int runProgram(const Options &options);

} // namespace crossweave::app
