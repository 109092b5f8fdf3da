// crossweave: reads a drawing, planarizes it with the Crossweave plug-in loaded through the host's
// registry, and writes the result (and pictures of it) without ever leaving a torn output.
#include "AtomicFile.h"
#include "Count.h"
#include "Formats.h"
#include "Gzip.h"
#include "InputSource.h"
#include "Interrupt.h"
#include "Options.h"
#include "Planarize.h"
#include "PluginSearch.h"
#include "ProgressBar.h"
#include "Render.h"
#include "TextPositions.h"

#include <brimel/Plugin.h>
#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace crossweave;
using namespace crossweave::app;

constexpr int inputExitCode = 1;

// Messages quote the input's ids and texts, which must not reach a terminal as they are.
void error(const std::string &message) {
  std::cerr << "crossweave: " << io::visibleText(message) << '\n';
}

// `path:line:col: message`, leaving out what the reader could not tell.
void inputError(const std::string &path, const std::string &message, long line = 0,
                long column = 0) {
  std::cerr << io::visibleText(path);
  if (line > 0) {
    std::cerr << ':' << line;
    if (column > 0)
      std::cerr << ':' << column;
  }
  std::cerr << ": " << io::visibleText(message) << '\n';
}

// Whether `path` names a regular file, which a reader may read a piece at a time and again.
bool regularFile(const std::string &path) {
  struct stat info;
  return path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void listPlugins() {
  for (const std::string &name : brm::PluginLister::availablePlugins()) {
    const std::unique_ptr<brm::Plugin> plugin(brm::PluginLister::getPluginObject(name, nullptr));
    std::cout << name;
    if (plugin)
      std::cout << ' ' << plugin->release() << " (" << plugin->category() << ", for host "
                << plugin->brimelRelease() << ')';
    std::cout << '\n';
  }
}

// "1 crossing", "2 crossings".
std::string count(std::size_t n, const char *what) {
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
const std::string missingPositionHint =
    " (--missing-position=origin places such nodes at (0, 0))";

// On the progress line after the search, where one Ctrl-C no longer changes the result.
const std::string afterSearchHint = " (search done: one Ctrl-C changes nothing, two cancel)";

std::string seconds(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
  return text;
}

int run(int argc, char **argv) {
  const auto started = std::chrono::steady_clock::now();
  Options options;
  if (const std::optional<int> status = parseCommandLine(argc, argv, options, std::cout, std::cerr))
    return *status;
  setStopNotice(!options.quiet, ::isatty(STDERR_FILENO) != 0);

  // Still one thread: a library whose loading would kill the program is first loaded in a
  // child process that can die instead.
  brm::PluginLibraryLoader::setTrialLoading(true);
  const std::vector<std::string> folders = crossweave::pluginFolders(options.pluginDirs);
  const std::vector<std::string> loadErrors = crossweave::loadPlugins(folders);
  if (options.listPlugins) {
    for (const std::string &e : loadErrors)
      error("warning: " + e);
    listPlugins();
    return 0;
  }

  RunPlan plan;
  try {
    plan = planRun(options);
  } catch (const UsageError &e) {
    error(e.what());
    return usageExitCode;
  }
  if (!crossweave::crossweaveLoaded()) {
    for (const std::string &e : loadErrors)
      error(e);
    std::string searched;
    for (const std::string &f : folders)
      searched += (searched.empty() ? "" : ", ") + f;
    error("no Crossweave plug-in found in " + searched + " (see --plugins)");
    return inputExitCode;
  }

  const std::string inputName = options.input == "-" ? "<stdin>" : options.input;
  ProgressBar bar(stderr, !options.quiet && ::isatty(STDERR_FILENO) != 0);
  bar.showPhase("Reading the drawing");
  io::Drawing drawing;
  try {
    io::ReadOptions readOptions;
    readOptions.positionNames = plan.positionNames;
    // The run needs every position (in single precision for --compatible): the readers say
    // where one is not.
    readOptions.singlePrecision = options.compatible;
    // A format that reads a piece at a time reads a file so (inflating gzip as it goes), never
    // holding its whole text; other input is read whole first.
    std::unique_ptr<io::InputSource> source;
    std::string text;
    if (plan.inputFormat->readSource != nullptr && regularFile(options.input)) {
      source = std::make_unique<io::FileSource>(options.input);
    } else {
      text = io::readFileText(options.input);
      // Compressed input is known by its first bytes, whatever its name.
      if (io::gzipped(text))
        text = io::gunzip(text);
    }
    const auto readDrawing = [&] {
      if (!source)
        return plan.inputFormat->read(text, readOptions);
      source->rewind();
      return plan.inputFormat->readSource(*source, readOptions);
    };
    // A node without a position is found in the drawing read as it is, and the reader, asked
    // again, names its place, with a hint at the numbers the node holds under other names.
    drawing = readDrawing();
    if (!options.missingAtOrigin)
      for (const io::Node &node : drawing.nodes)
        if (!node.position) {
          readOptions.positionsRequired = true;
          readOptions.missingPositionHint = positionHint(drawing, node, missingPositionHint);
          drawing = io::Drawing();
          drawing = readDrawing();
          break;
        }
  } catch (const io::FormatError &e) {
    bar.finish();
    inputError(inputName, e.what(), e.line, e.column);
    return inputExitCode;
  }

  if (!options.quiet && !drawing.warnings.empty()) {
    bar.finish(); // a warning on a line of its own; the bar comes back with the next phase
    for (const std::string &warning : drawing.warnings)
      error("warning: " + warning);
  }
  std::vector<std::pair<double, double>> readPositions;
  if (options.dotUnits)
    intoDotPoints(drawing);
  else if (options.scaleX != 1 || options.scaleY != 1)
    readPositions = scalePositions(drawing, options.scaleX, options.scaleY);

  PlanarizeOptions planarizeOptions;
  // A count adds nothing to the drawing: no mark or origin to check.
  planarizeOptions.markKey = options.count ? std::string() : options.mark;
  planarizeOptions.originKey = options.count ? std::string() : options.origin;
  planarizeOptions.missingAtOrigin = options.missingAtOrigin;
  planarizeOptions.mode = options.compatible ? crossweave::Mode::compatible
                         : options.exact    ? crossweave::Mode::exact
                                            : crossweave::Mode::snap;
  planarizeOptions.grid = options.grid;
  // A count on the grid of doubles counts the drawing's own meetings: the exact mode's, before
  // any routing through nearby cells; on a chosen grid, the snapped points.
  if (options.count && planarizeOptions.mode == crossweave::Mode::snap && options.grid == 0)
    planarizeOptions.mode = crossweave::Mode::exact;
  planarizeOptions.reservedNames = plan.reservedNames;
  PlanarizeStats stats;
  try {
    prepareDrawing(drawing, planarizeOptions);
    DrawingArrays arrays = drawingArrays(drawing);
    // The compatible mode counts edge pairs, whose 32-bit count wraps on large drawings; the
    // other modes count their own work, whose bound the bar reads as it is.
    bar.expectUnits(planarizeOptions.mode == crossweave::Mode::compatible
                        ? std::uint64_t(drawing.edges.size()) * drawing.edges.size()
                        : 0);
    {
      // Held back so that a signal is counted either before the check or within the search,
      // and its notice speaks of the phase it stops.
      const SignalBlock block;
      if (interruption() != Interruption::None) {
        error("stopped before the search began: nothing is written");
        return cancelledExitCode;
      }
      setRunPhase(RunPhase::Search);
    }
    setCancelExitsAtOnce(false);
    PlanarDrawing result;
    try {
      RunSettings settings;
      settings.mode = planarizeOptions.mode;
      settings.grid = planarizeOptions.grid;
      settings.progress = &bar;
      // The library's stages one by one, so that the positions go as soon as the host graph
      // holds them (a count reads them again); the ends stay for reading the result back.
      DrawingView view = arrays.view();
      checkDrawing(view, settings.mode);
      HostGraph host = buildHostGraph(view);
      if (!options.count) {
        arrays.xy = std::vector<double>();
        view.xy = nullptr; // reading the result back takes the ends alone
      }
      runCrossweave(host, bar, settings);
      result = readResult(host, view, settings.mode);
      result.stopped = bar.getState() == brm::BRM_STOP;
    } catch (...) {
      bar.finish();
      if (interruption() == Interruption::Cancel)
        return cancelledExitCode;
      throw;
    }
    setRunPhase(RunPhase::AfterSearch);
    if (interruption() == Interruption::Cancel) {
      bar.finish();
      return cancelledExitCode;
    }
    if (options.count) {
      bar.finish();
      MeetingCounts counts = countMeetings(arrays.view(), result,
                                           planarizeOptions.mode != crossweave::Mode::compatible);
      counts.mode = planarizeOptions.mode == crossweave::Mode::compatible ? "compatible"
                    : planarizeOptions.mode == crossweave::Mode::exact     ? "exact"
                                                                           : "snap";
      std::cout << (options.json ? countJson(counts) : countLine(counts)) << std::endl;
      return counts.stopped ? stoppedExitCode : 0;
    }
    arrays = DrawingArrays();
    setCancelExitsAtOnce(true);
    bar.showPhase("Mapping the result" + afterSearchHint);
    stats = applyResult(drawing, std::move(result), planarizeOptions);
    if (!readPositions.empty())
      scaleBack(drawing, readPositions, options.scaleX, options.scaleY);
  } catch (const DrawingError &e) {
    bar.finish();
    inputError(inputName, e.what());
    return inputExitCode;
  } catch (const OptionClash &e) {
    bar.finish();
    inputError(inputName, e.what());
    return usageExitCode;
  } catch (const RunError &e) {
    bar.finish();
    error(e.what());
    return inputExitCode;
  }

  if (plan.outputFormat != plan.inputFormat)
    forgetFormatDetails(drawing, plan.outputFormat->name);
  std::vector<std::unique_ptr<AtomicFile>> files;
  try {
    bar.showPhase("Writing the result" + afterSearchHint);
    files.push_back(std::make_unique<AtomicFile>(plan.outputPath));
    const bool compress = io::gzipPath(plan.outputPath);
    try {
      files.back()->write([&](std::ostream &out) {
        // The writer streams into the output (deflated for a .gz name), and the bar counts it.
        const auto shown = [&](std::ostream &to) {
          ShownBytes counter(to, bar);
          std::ostream counted(&counter);
          plan.outputFormat->write(drawing, counted);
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
    PictureOptions pictureOptions;
    pictureOptions.labels = options.labels;
    if (!options.svg.empty()) {
      files.push_back(std::make_unique<AtomicFile>(options.svg));
      files.back()->write(renderSvg(drawing, stats.nodesIn, pictureOptions));
    }
    if (!options.png.empty()) {
      files.push_back(std::make_unique<AtomicFile>(options.png));
      files.back()->write(renderPng(drawing, stats.nodesIn, pictureOptions));
    }
    std::vector<AtomicFile *> all;
    for (const auto &f : files)
      all.push_back(f.get());
    const bool committed = commitAll(all);
    bar.finish();
    if (!committed)
      return cancelledExitCode;
  } catch (const std::exception &e) {
    bar.finish();
    error(failureText(e));
    return inputExitCode;
  }

  if (bar.stopAnswered())
    error("warning: stopped before the end: the result holds the " +
          count(stats.crossings, planarizeOptions.mode != crossweave::Mode::compatible ? "crossing point"
                                                                        : "crossing node") +
          " found until then and may still have crossing edges");
  if (!options.quiet)
    std::cerr << "crossweave: " << count(stats.nodesIn, "node") << ", "
              << count(stats.edgesIn, "edge") << " in; "
              << count(stats.crossings, planarizeOptions.mode != crossweave::Mode::compatible ? "crossing point"
                                                                        : "crossing node")
              << " added, "
              << count(stats.splitEdges, "edge") << " split; " << count(stats.nodesOut, "node")
              << ", "
              << count(stats.edgesOut, "edge") << " out; "
              << seconds(std::chrono::steady_clock::now() - started) << '\n';
  return bar.stopAnswered() ? stoppedExitCode : 0;
}

} // namespace

int main(int argc, char **argv) {
  installInterruptHandlers();
  try {
    return run(argc, argv);
  } catch (const std::exception &e) {
    error(failureText(e));
    return inputExitCode;
  }
}
