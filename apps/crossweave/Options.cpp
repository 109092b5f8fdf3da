// SPDX-License-Identifier: MIT
// Parsing with CLI11; the derived choices (formats, output name) are worked out apart from it so
// that they can be checked without a command line.
#include "Options.h"

#include "Gzip.h"
#include "TextPositions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace crossweave::app {

namespace {

// Shown as the footer of --help. The numbers are typed in by hand, so a change to exitStatus() in
// Outcome.h needs the same change here.
const char *const exitCodeText = R"(Exit status:
  0    success: the whole result is written
  1    bad input (unreadable or malformed file, a node without a usable position), an output
       that cannot be written, memory running out, or a run that failed or found no plug-in
  2    bad usage (unknown option, a --coordinates the input's format does not take, no format
       known for a file, output naming the input)
  3    stopped by one Ctrl-C (SIGINT, SIGTERM or SIGHUP) during the search: the partial result
       is written
  130  cancelled by a second Ctrl-C, or stopped before the search began: nothing is written

The input file is never changed. Outputs are written beside their target and renamed over it
only when everything succeeded (devices and FIFOs are written directly). One Ctrl-C during the
search stops it and writes what was found so far; after the search it changes nothing.)";

// Joined from io::formats() on each call, so the help text and the errors of planRun follow the
// format table by themselves.
std::string formatNames() {
  std::string names;
  for (const io::Format &f : io::formats())
    names += (names.empty() ? "" : ", ") + f.name;
  return names;
}

// "GraphML, GEXF, DOT, node-link JSON, GML".
std::string formatTitles() {
  std::string titles;
  for (const io::Format &f : io::formats())
    titles += (titles.empty() ? "" : ", ") + f.title;
  return titles;
}

} // namespace

std::optional<int> parseCommandLine(int argc, const char *const *argv, Options &options,
                                    std::ostream &out, std::ostream &err) {
  CLI::App app{"crossweave: makes a straight-line graph drawing planar. It adds a node at every "
               "crossing of two edges and replaces each crossed edge by a chain of edges through "
               "its crossing nodes, keeping everything else the file holds.",
               "crossweave"};
  app.set_version_flag("--version", std::string("crossweave ") + CROSSWEAVE_VERSION);
  app.footer(exitCodeText);
  // Options copy these defaults when they are added, so this has to come before the first
  // add_option. The help texts name the defaults worth knowing themselves.
  app.option_defaults()->always_capture_default(false);

  // The check against this list happens during parsing, so planRun can look up a --format name
  // without handling an unknown one.
  std::vector<std::string> formatChoices;
  for (const io::Format &f : io::formats())
    formatChoices.push_back(f.name);

  // Not marked as required, because --list-plugins and --list-formats run without an input; its
  // absence is tested after parsing instead.
  app.add_option("input", options.input,
                 "The drawing to planarize (" + formatTitles() +
                     "; also gzip-compressed); - for standard input")
      ->type_name("FILE");
  app.add_option("-o,--output", options.output,
                 "Where to write the result; - for standard output. Default: the input's name "
                 "with .planar before the extension (standard output for standard input). Its "
                 "extension picks the output format.")
      ->type_name("OUT");
  app.add_option("--format", options.format,
                 "Format of the input (and of the output unless its extension names one): " +
                     formatNames())
      ->check(CLI::IsMember(formatChoices))
      ->type_name("NAME");
  app.add_option("--coordinates", options.coordinates,
                 "Attributes holding the node positions: X,Y names for GraphML, GEXF, JSON and "
                 "GML, one attribute for DOT (default pos)")
      ->type_name("NAME");
  app.add_option("--svg", options.svg, "Also draw the result as SVG")->type_name("FILE");
  app.add_option("--png", options.png, "Also draw the result as PNG")->type_name("FILE");
  app.add_option("--origin", options.origin,
                 "Add a string attribute NAME with each element's input id (chain edges: the "
                 "id of the edge they replace; edges go by their index in the file instead when "
                 "some edge has no id or two share one)")
      ->type_name("NAME");
  // Held as text only for the parse; it becomes the Boolean options.missingAtOrigin below. The
  // initial value is what counts when the option is absent.
  std::string missing = "error";
  app.add_option("--missing-position", missing,
                 "What a node without a position means: error (default) or origin, which places "
                 "it at (0, 0)")
      ->check(CLI::IsMember({"error", "origin"}))
      ->type_name("WHAT");
  // A vector option would otherwise go on taking the arguments that follow. With one value per
  // use, "--plugins DIR g.gml" leaves g.gml to be the input, and further folders need the option
  // repeated.
  app.add_option("--plugins", options.pluginDirs,
                 "Plug-in folder to load instead of the default one (repeatable); "
                 "BRIMEL_PLUGIN_PATH adds colon-separated folders")
      ->type_name("DIR")
      ->allow_extra_args(false);
  // The check admits no 0, which leaves options.grid == 0 free to mean that the option was not
  // given; the tests after parsing rely on that.
  app.add_option("--grid", options.grid,
                 "Snap onto a uniform grid of square pixels of side SIZE: nodes move to their "
                 "pixel's centre (by at most SIZE/2 in x and in y), and points in one pixel "
                 "become one. Without it the grid is that of double precision itself: nodes "
                 "stay where they are and new points go to the nearest double.")
      ->check(CLI::PositiveNumber)
      ->type_name("SIZE");
  CLI::Option *exact =
      app.add_flag("--exact", options.exact,
                   "Run the exact mode instead of snap rounding: the planar graph of the "
                   "drawing, decided exactly, with each new point at the nearest double; the "
                   "written drawing may still touch where points lie closer than that.");
  CLI::Option *compatible = app.add_flag(
      "--compatible", options.compatible,
      "Run the plug-in's default mode, as every Brimel host does, instead of snap rounding: "
      "crossings by a floating-point test with a tolerance on single-precision positions, one "
      "node per crossing pair even where several edges cross at one point; for results "
      "identical to other Brimel hosts. The result need not be planar.");
  // --exact, --compatible and --grid each choose a different way to run, so any two of them
  // together are a parse error and end with usageExitCode.
  exact->excludes(compatible);
  app.get_option("--grid")->excludes(exact)->excludes(compatible);
  app.add_option("--threads", options.threads,
                 "Threads the exact and snap-rounding modes use (default 0: one per core); the "
                 "result is the same with any number. The compatible mode uses one. Reading "
                 "GraphML (on at most four) and writing GraphML and GEXF use them too.")
      ->check(CLI::Range(0u, 1024u))
      ->type_name("N");
  app.add_option("--mark", options.mark,
                 "Name of the Boolean node attribute set on crossing nodes (default crossing); "
                 "an attribute of that name that is no such mark is refused")
      ->type_name("NAME");
  app.add_flag("--count", options.count,
               "Only count: find the crossings (and touching pairs, overlaps and nodes on edges) "
               "in the chosen mode, print them on one line and write nothing");
  app.add_flag("--json", options.json, "With --count: print the counts as one JSON object");
  // Kept as text because one option fills two fields: parseScale splits and checks it once parsing
  // is over.
  std::string scale;
  app.add_option("--scale", scale,
                 "Multiply positions by S (or x by X and y by Y) for the run, and divide the "
                 "result's by the same: the run's units")
      ->type_name("S|X,Y");
  app.add_flag("--dot-units", options.dotUnits,
               "Scale positions into DOT points for the result: the median edge length becomes "
               "72 points (an inch), for drawings in layout units such as NetworkX's");
  app.add_flag("--labels", options.labels, "Pictures also show node and edge labels");
  app.add_flag("--list-plugins", options.listPlugins, "List the plug-ins found and exit");
  app.add_flag("--list-formats", options.listFormats,
               "List the formats (name, extensions, title; one per line) and exit");
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no summary line");

  try {
    // Values go straight into `options` through the references bound above, so after a failure it
    // may be partly filled and should not be used.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stand before the general one, or --help would be reported as bad usage. For them exit()
    // prints to `out` and answers 0.
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError &e) {
    // The parser's message can quote arguments as they were typed, hence visibleText before it
    // reaches the terminal.
    err << "crossweave: " << io::visibleText(e.what())
        << "\nRun with --help for more information.\n";
    // The parser has exit codes of its own for each kind of error; answering this one keeps to the
    // statuses that --help lists.
    return usageExitCode;
  }
  options.missingAtOrigin = missing == "origin";
  // Writes the message and answers the status, so that a check can report and leave in a single
  // return statement.
  const auto refuse = [&](const std::string &message) {
    err << "crossweave: " << io::visibleText(message) << '\n';
    return usageExitCode;
  };
  if (!scale.empty()) {
    try {
      // parseScale throws before anything is assigned, so a refused text leaves both factors at 1.
      std::tie(options.scaleX, options.scaleY) = parseScale(scale);
    } catch (const UsageError &e) {
      return refuse(e.what());
    }
    if (options.dotUnits)
      return refuse("--scale and --dot-units both set the units: give one of them");
    // Off the compatible mode a scale only sets the unit of --grid, whose pixels are square.
    if (options.grid != 0 && options.scaleX != options.scaleY)
      return refuse("--grid takes one --scale factor for x and y: its pixels are square");
    // The quotient is the pixel's side in the file's own units and must stay a positive finite
    // double. For example, --grid 1e300 with --scale 1e-10 overflows to infinity, and --grid
    // 1e-300 with --scale 1e100 underflows to 0; both are refused.
    if (options.grid != 0 &&
        !(std::isfinite(options.grid / options.scaleX) && options.grid / options.scaleX > 0))
      return refuse("--grid divided by --scale is beyond double precision");
  }
  if (app.count("--mark") != 0 && options.mark.empty())
    return refuse("--mark needs a non-empty attribute name");
  if (options.json && !options.count)
    return refuse("--json goes with --count");
  // Any non-empty path is refused, "-" included: the counts are the only result of such a run.
  if (options.count && (!options.output.empty() || !options.svg.empty() || !options.png.empty()))
    return refuse("--count writes nothing: leave out -o, --svg and --png");
  if (!options.listPlugins && !options.listFormats && options.input.empty()) {
    err << "crossweave: no input file given\nRun with --help for more information.\n";
    return usageExitCode;
  }
  // An empty options.origin also stands for "not given", so only the parser's count can tell
  // --origin "" from no --origin at all.
  if (app.count("--origin") != 0 && options.origin.empty()) {
    err << "crossweave: --origin needs a non-empty attribute name\n";
    return usageExitCode;
  }
  // No status means that the program goes on with `options`.
  return std::nullopt;
}

std::pair<double, double> parseScale(const std::string &text) {
  // Reads one factor. The error quotes the whole --scale text rather than the part, so the user
  // sees what was typed.
  const auto number = [&](const std::string &part) {
    double value = 0;
    const char *first = part.data(), *last = first + part.size();
    // from_chars skips no blanks, so spaces at both ends are cut first: "1.5 , 2" gives 1.5 and 2.
    // Other white space is not cut and makes the number invalid.
    while (first < last && *first == ' ')
      ++first;
    while (last > first && last[-1] == ' ')
      --last;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // ec catches an empty part, as in "2,", and values out of range; ptr != last catches trailing
    // text, as in "2x". from_chars also reads "inf" and "nan", which the finiteness test turns
    // away.
    if (ec != std::errc() || ptr != last || !std::isfinite(value) || value <= 0)
      throw UsageError("--scale takes S or X,Y, positive numbers, not \"" + text + "\"");
    return value;
  };
  // Only the first comma splits. In "1,2,3" the second part is "2,3", where reading stops at the
  // comma, so the text is refused.
  const std::string::size_type comma = text.find(',');
  if (comma == std::string::npos) {
    const double s = number(text);
    return {s, s};
  }
  return {number(text.substr(0, comma)), number(text.substr(comma + 1))};
}

std::string defaultOutputPath(const std::string &fullInput) {
  // g.graphml.gz -> g.planar.graphml.gz: the mark goes before the format's extension.
  const std::string input = io::withoutGzipExtension(fullInput);
  // What was cut from the end, put back last; empty for an input without a gzip extension.
  const std::string gz = fullInput.substr(input.size());
  const std::string::size_type slash = input.rfind('/');
  // Only a dot inside the last path component counts. In "dir.v1/graph" the name starts at 7 and
  // the last dot is at 3, so the result is "dir.v1/graph.planar".
  const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type dot = input.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot <= nameStart)
    return input + ".planar" + gz;
  // The last dot decides: "a.b.gml" becomes "a.b.planar.gml".
  return input.substr(0, dot) + ".planar" + input.substr(dot) + gz;
}

bool sameFile(const std::string &a, const std::string &b) {
  if (a == "-" || b == "-")
    return false;
  namespace fs = std::filesystem;
  // Passing an error code selects the overloads that report failures instead of throwing them.
  std::error_code error;
  // Two existing files are compared by identity, so a symbolic or hard link to the input is
  // recognised under its other name.
  if (fs::exists(a, error) && fs::exists(b, error))
    return fs::equivalent(a, b, error);
  // With one of them still to be created there is no identity to compare, so the paths are. Making
  // them absolute and resolving the part that exists lets "./g.svg" and "g.svg" match.
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, error), error);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, error), error);
  return pa == pb;
}

// Covers what sameFile cannot: in "crossweave - -o g.gml < g.gml" the input has no path, only an
// open descriptor. Device and inode numbers are compared instead, and a path that does not exist
// yet fails stat and answers false.
bool isStandardInput(const std::string &path) {
  if (path == "-")
    return false;
  struct stat input, output;
  // Only a file can be replaced under the reader: a pipe or terminal is not the output's file.
  return ::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) &&
         ::stat(path.c_str(), &output) == 0 && input.st_dev == output.st_dev &&
         input.st_ino == output.st_ino;
}

// The steps build on each other: the input's format comes first, then the output path, whose
// extension may change the output's format, then the names both formats reserve, and last the
// clashes between files.
RunPlan planRun(const Options &options) {
  RunPlan plan;
  const bool fromStdin = options.input == "-";
  if (!options.format.empty())
    plan.inputFormat = io::formatByName(options.format);
  else if (fromStdin)
    throw UsageError("the format of standard input is unknown: give --format (" + formatNames() +
                     ")");
  else if ((plan.inputFormat = io::formatForPath(options.input)) == nullptr)
    throw UsageError("the format of '" + options.input +
                     "' is unknown from its extension: give --format (" + formatNames() + ")");

  // An explicit -o wins. Otherwise standard input goes to standard output, having no name to
  // derive one from, and a file gets its default name.
  plan.outputPath = !options.output.empty() ? options.output
                    : fromStdin             ? std::string("-")
                                            : defaultOutputPath(options.input);
  // The extension overrides --format even in a default name: g.graphml read with --format gexf
  // goes to g.planar.graphml and is written as GraphML. Standard output and unknown extensions
  // keep the input's format.
  plan.outputFormat = plan.inputFormat;
  if (plan.outputPath != "-")
    if (const io::Format *byExtension = io::formatForPath(plan.outputPath))
      plan.outputFormat = byExtension;

  try {
    // Only the input's format can interpret --coordinates. Its error is rethrown as a UsageError,
    // the one type callers of planRun have to expect for bad options.
    plan.positionNames = plan.inputFormat->positionNames(options.coordinates);
  } catch (const io::CoordinatesError &e) {
    throw UsageError(std::string("--coordinates: ") + e.what());
  }
  // The output's writer keeps the chosen names only when it writes the input's format.
  plan.reservedNames = plan.inputFormat->reservedNames(plan.positionNames);
  // Adds the output format's names to the input format's, each once. A different output format is
  // asked with default position names.
  for (const std::string &name : plan.outputFormat->reservedNames(
           plan.outputFormat == plan.inputFormat ? plan.positionNames : io::PositionNames{}))
    if (std::find(plan.reservedNames.begin(), plan.reservedNames.end(), name) ==
        plan.reservedNames.end())
      plan.reservedNames.push_back(name);

  // Holds a reference, so the table below is valid only while `plan` and `options` are.
  struct Named {
    const char *what;
    const std::string &path;
  };
  const Named outputs[] = {{"the output", plan.outputPath},
                           {"the SVG picture", options.svg},
                           {"the PNG picture", options.png}};
  int toStdout = 0;
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    const Named &o = outputs[i];
    // An empty path is a picture that was not asked for.
    if (o.path.empty())
      continue;
    // Counted here because sameFile answers false for "-", so the pairwise test below would miss
    // two outputs sent there.
    if (o.path == "-")
      ++toStdout;
    if (!fromStdin && sameFile(o.path, options.input))
      throw UsageError(std::string(o.what) + " '" + o.path +
                       "' is the input file, which is never overwritten");
    if (fromStdin && isStandardInput(o.path))
      throw UsageError(std::string(o.what) + " '" + o.path +
                       "' is the file standard input reads, which is never overwritten");
    // Comparing with earlier entries only takes each pair once, and names the two in table order
    // in the message.
    for (std::size_t j = 0; j < i; ++j)
      if (!outputs[j].path.empty() && sameFile(o.path, outputs[j].path))
        throw UsageError(std::string(outputs[j].what) + " and " + o.what + " are the same file '" +
                         o.path + "'");
  }
  // With standard input and "--svg -" the count is 2, as the result goes to standard output by
  // default too; -o with a file name resolves it.
  if (toStdout > 1)
    throw UsageError("only one output can go to standard output");
  return plan;
}

} // namespace crossweave::app
