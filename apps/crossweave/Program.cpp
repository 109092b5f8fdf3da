// SPDX-License-Identifier: MIT
// The phases of the program. Each one catches what it calls where that tells the user something
// of its own (a line of the input, an option that clashes) and reports it as a Failure; the
// signals' phases (Interrupt.h) are set where the search begins and ends.
#include "Program.h"

#include "Count.h"
#include "Formats.h"
#include "Gzip.h"
#include "InputSource.h"
#include "Interrupt.h"
#include "PluginSearch.h"
#include "Render.h"
#include "TextPositions.h"

#include <brimel/Plugin.h>
#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <ostream>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossweave::app {

namespace {

// A line of the program's own on standard error.
void error(const std::string &message) {
  std::cerr << "crossweave: " << io::visibleText(message) << '\n';
}

// Whether `path` names a regular file, which a reader may read a piece at a time and again.
bool regularFile(const std::string &path) {
  struct stat info;
  return path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "1 crossing", "2 crossings".
std::string howMany(std::size_t n, const char *what) {
  return std::to_string(n) + ' ' + what + (n == 1 ? "" : "s");
}

// What a failure says: memory running out in words, not the exception's type name.
std::string failureText(const std::exception &e) {
  if (dynamic_cast<const std::bad_alloc *>(&e) != nullptr)
    return "out of memory: the drawing and its result do not fit in the memory available; "
           "nothing is written";
  return e.what();
}

// What the message of a node without a position adds when the drawing holds no likely
// position attributes.
const std::string missingPositionHint = " (--missing-position=origin places such nodes at (0, 0))";

// On the progress line after the search, where one Ctrl-C no longer changes the result.
const std::string afterSearchHint = " (search done: one Ctrl-C changes nothing, two cancel)";

std::string seconds(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
  return text;
}

// Runs `step`, a part of the planarization, reporting what the planarization throws: a drawing
// that cannot be planarized and an option that clashes with the drawing name the input, a run
// that failed is the program's.
template <typename Step> void planarizationStep(const ProgramRun &run, Step step) {
  try {
    step();
  } catch (const DrawingError &e) {
    throw Failure::ofInput(Outcome::BadInput, run.inputName, e.what());
  } catch (const OptionClash &e) {
    throw Failure::ofInput(Outcome::BadUsage, run.inputName, e.what());
  } catch (const RunError &e) {
    throw Failure::ofProgram(Outcome::BadInput, e.what());
  }
}

std::string crossingsText(const ProgramRun &run) {
  return howMany(run.stats.crossings, run.planarizeOptions.mode != crossweave::Mode::compatible
                                          ? "crossing point"
                                          : "crossing node");
}

} // namespace

ProgramRun::ProgramRun(const Options &options, bool showProgress)
    : options(options), bar(stderr, showProgress) {}

namespace phase {

void loadPlugins(ProgramRun &run) {
  // Still one thread: a library whose loading would kill the program is first loaded in a
  // child process that can die instead.
  brm::PluginLibraryLoader::setTrialLoading(true);
  run.pluginFolders = crossweave::pluginFolders(run.options.pluginDirs);
  run.loadErrors = crossweave::loadPlugins(run.pluginFolders);
}

void listPlugins(ProgramRun &run) {
  for (const std::string &e : run.loadErrors)
    error("warning: " + e);
  for (const std::string &name : brm::PluginLister::availablePlugins()) {
    const std::unique_ptr<brm::Plugin> plugin(brm::PluginLister::getPluginObject(name, nullptr));
    std::cout << name;
    if (plugin)
      std::cout << ' ' << plugin->release() << " (" << plugin->category() << ", for host "
                << plugin->brimelRelease() << ')';
    std::cout << '\n';
  }
}

void listFormats(ProgramRun &) {
  for (const io::Format &f : io::formats()) {
    std::string extensions;
    for (const std::string &e : f.extensions)
      extensions += (extensions.empty() ? "" : " ") + e;
    std::cout << f.name << '\t' << extensions << '\t' << f.title << '\n';
  }
}

void plan(ProgramRun &run) {
  const Options &options = run.options;
  try {
    run.plan = planRun(options);
  } catch (const UsageError &e) {
    throw Failure::ofProgram(Outcome::BadUsage, e.what());
  }
  PlanarizeOptions &asked = run.planarizeOptions;
  // A count adds nothing to the drawing: no mark or origin to check.
  asked.markKey = options.count ? std::string() : options.mark;
  asked.originKey = options.count ? std::string() : options.origin;
  asked.missingAtOrigin = options.missingAtOrigin;
  asked.mode = options.compatible ? crossweave::Mode::compatible
               : options.exact    ? crossweave::Mode::exact
                                  : crossweave::Mode::snap;
  asked.grid = options.grid;
  asked.threads = options.threads;
  // A count on the grid of doubles counts the drawing's own meetings: the exact mode's, before
  // any routing through nearby cells; on a chosen grid, the snapped points.
  if (options.count && asked.mode == crossweave::Mode::snap && options.grid == 0)
    asked.mode = crossweave::Mode::exact;
  asked.reservedNames = run.plan.reservedNames;
}

void requirePlugin(ProgramRun &run) {
  if (crossweave::crossweaveLoaded())
    return;
  std::string message;
  for (const std::string &e : run.loadErrors)
    message += Failure::ofProgram(Outcome::BadInput, e).message();
  std::string searched;
  for (const std::string &f : run.pluginFolders)
    searched += (searched.empty() ? "" : ", ") + f;
  message += Failure::ofProgram(Outcome::BadInput,
                                "no Crossweave plug-in found in " + searched + " (see --plugins)")
                 .message();
  throw Failure(Outcome::BadInput, message);
}

void read(ProgramRun &run) {
  const Options &options = run.options;
  run.inputName = options.input == "-" ? "<stdin>" : options.input;
  run.bar.showPhase("Reading the drawing");
  try {
    io::ReadOptions readOptions;
    readOptions.positionNames = run.plan.positionNames;
    // The run needs every position (in single precision for --compatible): the readers say
    // where one is not.
    readOptions.singlePrecision = options.compatible;
    readOptions.threads = options.threads;
    // A format that reads a piece at a time reads a file so (inflating gzip as it goes), never
    // holding its whole text; other input is read whole first.
    std::unique_ptr<io::InputSource> source;
    std::string text;
    if (run.plan.inputFormat->readSource != nullptr && regularFile(options.input)) {
      source = std::make_unique<io::FileSource>(options.input);
    } else {
      text = io::readFileText(options.input);
      // Compressed input is known by its first bytes, whatever its name.
      if (io::gzipped(text))
        text = io::gunzip(text);
    }
    const auto readDrawing = [&] {
      if (!source)
        return run.plan.inputFormat->read(text, readOptions);
      source->rewind();
      return run.plan.inputFormat->readSource(*source, readOptions);
    };
    // A node without a position is found in the drawing read as it is, and the reader, asked
    // again, names its place, with a hint at the numbers the node holds under other names.
    run.drawing = readDrawing();
    if (!options.missingAtOrigin)
      for (const io::Node &node : run.drawing.nodes)
        if (!node.position) {
          readOptions.positionsRequired = true;
          readOptions.missingPositionHint = positionHint(run.drawing, node, missingPositionHint);
          run.drawing = io::Drawing();
          run.drawing = readDrawing();
          break;
        }
  } catch (const io::FormatError &e) {
    throw Failure::ofInput(Outcome::BadInput, run.inputName, e.what(), e.line, e.column);
  }
  if (!options.quiet && !run.drawing.warnings.empty()) {
    run.bar.finish(); // a warning on a line of its own; the bar comes back with the next phase
    for (const std::string &warning : run.drawing.warnings)
      error("warning: " + warning);
  }
}

void prepare(ProgramRun &run) {
  const Options &options = run.options;
  if (options.dotUnits)
    intoDotPoints(run.drawing);
  else if ((options.scaleX != 1 || options.scaleY != 1) &&
           run.planarizeOptions.mode == crossweave::Mode::compatible)
    run.readPositions = scalePositions(run.drawing, options.scaleX, options.scaleY);
  else if (options.scaleX != 1)
    // The exact and snap modes decide on the drawing's own numbers, which no unit changes, and
    // write what they decided: positions divided back would be rounded again, and edges could
    // cross in the file. The scale gives only the grid's unit.
    run.planarizeOptions.grid /= options.scaleX;
  planarizationStep(run, [&] { prepareDrawing(run.drawing, run.planarizeOptions); });
  run.arrays = drawingArrays(run.drawing);
  // The compatible mode counts edge pairs, whose 32-bit count wraps on large drawings; the
  // other modes count their own work, whose bound the bar reads as it is.
  run.bar.expectUnits(run.planarizeOptions.mode == crossweave::Mode::compatible
                          ? std::uint64_t(run.drawing.edges.size()) * run.drawing.edges.size()
                          : 0);
}

void planarize(ProgramRun &run) {
  {
    // Held back so that a signal is counted either before the check or within the search,
    // and its notice speaks of the phase it stops.
    const SignalBlock block;
    if (interruption() != Interruption::None)
      throw Failure::ofProgram(Outcome::Cancelled,
                               "stopped before the search began: nothing is written",
                               /*afterProgressLine=*/true);
    setRunPhase(RunPhase::Search);
  }
  setCancelExitsAtOnce(false);
  planarizationStep(run, [&] {
    try {
      RunSettings settings;
      settings.mode = run.planarizeOptions.mode;
      settings.grid = run.planarizeOptions.grid;
      settings.threads = run.planarizeOptions.threads;
      settings.progress = run.progress;
      // The library's stages one by one, so that the positions go as soon as the host graph
      // holds them (a count reads them again); the ends stay for reading the result back.
      DrawingView view = run.arrays.view();
      checkDrawing(view, settings.mode);
      // The drawing's nodes and edges wait in less memory while the library holds the most; a
      // count writes nothing and needs none of them again. The compatible mode answers floats
      // for the drawing's doubles, so its positions are kept; the others give them back.
      if (!run.options.count)
        run.parked = parkElements(run.drawing, settings.mode == crossweave::Mode::compatible);
      HostGraph host = buildHostGraph(view);
      if (!run.options.count) {
        run.arrays.xy = std::vector<double>();
        view.xy = nullptr; // reading the result back takes the ends alone
      }
      runCrossweave(host, *run.progress, settings);
      run.result = readResult(host, view, settings.mode);
      run.result.stopped = run.progress->getState() == brm::BRM_STOP;
    } catch (...) {
      run.bar.finish();
      // The cancel's notice is written: nothing more to say.
      if (interruption() == Interruption::Cancel)
        throw Failure(Outcome::Cancelled, "");
      throw;
    }
  });
#if defined(__GLIBC__)
  // What the search's threads freed stays in their heaps unless given back: the mapping that
  // follows would add to it.
  malloc_trim(0);
#endif
  setRunPhase(RunPhase::AfterSearch);
  if (interruption() == Interruption::Cancel)
    throw Failure(Outcome::Cancelled, "");
}

void count(ProgramRun &run) {
  run.bar.finish();
  const crossweave::Mode mode = run.planarizeOptions.mode;
  MeetingCounts counts =
      countMeetings(run.arrays.view(), run.result, mode != crossweave::Mode::compatible);
  counts.mode = mode == crossweave::Mode::compatible ? "compatible"
                : mode == crossweave::Mode::exact    ? "exact"
                                                     : "snap";
  std::cout << (run.options.json ? countJson(counts) : countLine(counts)) << std::endl;
  run.stopped = counts.stopped;
}

void map(ProgramRun &run) {
  // The arrays go before the drawing grows: the result's arrays and the drawing are the peak.
  run.arrays = DrawingArrays();
  setCancelExitsAtOnce(true);
  run.bar.showPhase("Mapping the result" + afterSearchHint);
  planarizationStep(run, [&] {
    if (run.parked.holds)
      run.stats = applyResult(run.drawing, std::exchange(run.parked, ParkedElements()),
                              std::move(run.result), run.planarizeOptions);
    else
      run.stats = applyResult(run.drawing, std::move(run.result), run.planarizeOptions);
  });
  if (!run.readPositions.empty())
    scaleBack(run.drawing, run.readPositions, run.options.scaleX, run.options.scaleY);
}

void write(ProgramRun &run) {
  const RunPlan &plan = run.plan;
  // The writer draws the crossing nodes apart and leaves arrows off a chain's inner ends.
  io::WriteOptions writeOptions;
  writeOptions.markKey = run.planarizeOptions.markKey;
  writeOptions.realEnds = &run.drawing.realEnds;
  writeOptions.threads = run.options.threads;
  run.bar.showPhase("Writing the result" + afterSearchHint);
  run.files.push_back(std::make_unique<AtomicFile>(plan.outputPath));
  const bool compress = io::gzipPath(plan.outputPath);
  try {
    run.files.back()->write([&](std::ostream &out) {
      // The writer streams into the output (deflated for a .gz name), and the bar counts it.
      const auto shown = [&](std::ostream &to) {
        ShownBytes counter(to, run.bar);
        std::ostream counted(&counter);
        plan.outputFormat->write(run.drawing, writeOptions, counted);
        counted.flush();
        return counted.good();
      };
      if (!compress) {
        if (!shown(out))
          out.setstate(std::ios::badbit);
        return;
      }
      io::GzipBuffer deflated(out);
      std::ostream gz(&deflated);
      if (!shown(gz) || !deflated.finish())
        out.setstate(std::ios::badbit);
    });
  } catch (const io::FormatError &e) {
    throw WriteError(plan.outputPath + ": " + e.what());
  }
}

void render(ProgramRun &run) {
  PictureOptions pictureOptions;
  pictureOptions.labels = run.options.labels;
  if (!run.options.svg.empty()) {
    run.files.push_back(std::make_unique<AtomicFile>(run.options.svg));
    run.files.back()->write(renderSvg(run.drawing, run.stats.nodesIn, pictureOptions));
  }
  if (!run.options.png.empty()) {
    run.files.push_back(std::make_unique<AtomicFile>(run.options.png));
    run.files.back()->write(renderPng(run.drawing, run.stats.nodesIn, pictureOptions));
  }
}

void commit(ProgramRun &run) {
  std::vector<AtomicFile *> all;
  for (const auto &f : run.files)
    all.push_back(f.get());
  const bool committed = commitAll(all);
  run.bar.finish();
  if (!committed)
    throw Failure(Outcome::Cancelled, "");
}

void summary(ProgramRun &run) {
  const PlanarizeStats &stats = run.stats;
  if (run.bar.stopAnswered())
    error("warning: stopped before the end: the result holds the " + crossingsText(run) +
          " found until then and may still have crossing edges");
  if (!run.options.quiet)
    std::cerr << "crossweave: " << howMany(stats.nodesIn, "node") << ", "
              << howMany(stats.edgesIn, "edge") << " in; " << crossingsText(run) << " added, "
              << howMany(stats.splitEdges, "edge") << " split; " << howMany(stats.nodesOut, "node")
              << ", " << howMany(stats.edgesOut, "edge") << " out; "
              << seconds(std::chrono::steady_clock::now() - run.started) << '\n';
  run.stopped = run.bar.stopAnswered();
}

} // namespace phase

const std::vector<Phase> planarizationPhases = {phase::prepare, phase::planarize, phase::map};

std::vector<Phase> programPhases(const Options &options) {
  if (options.listFormats)
    return {phase::listFormats};
  if (options.listPlugins)
    return {phase::loadPlugins, phase::listPlugins};
  std::vector<Phase> phases = {phase::loadPlugins, phase::plan, phase::requirePlugin, phase::read};
  if (options.count) {
    phases.insert(phases.end(), {phase::prepare, phase::planarize, phase::count});
    return phases;
  }
  phases.insert(phases.end(), planarizationPhases.begin(), planarizationPhases.end());
  phases.insert(phases.end(), {phase::write, phase::render, phase::commit, phase::summary});
  return phases;
}

void runPhases(ProgramRun &run, const std::vector<Phase> &phases) {
  for (const Phase p : phases)
    p(run);
}

int endUnexpectedly(const std::exception &e) {
  error(failureText(e));
  return exitStatus(Outcome::BadInput);
}

int runProgram(const Options &options) {
  const bool onTerminal = ::isatty(STDERR_FILENO) != 0;
  setStopNotice(!options.quiet, onTerminal);
  ProgramRun run(options, !options.quiet && onTerminal);
  try {
    runPhases(run, programPhases(options));
  } catch (const Failure &failure) {
    if (!failure.afterProgressLine())
      run.bar.finish();
    std::cerr << failure.what();
    return exitStatus(failure.outcome());
  } catch (const std::exception &e) {
    run.bar.finish();
    return endUnexpectedly(e);
  }
  return exitStatus(run.stopped ? Outcome::Stopped : Outcome::Done);
}

} // namespace crossweave::app
