// Parsing with CLI11; the derived choices (formats, output name) are worked out apart from it so
// that they can be checked without a command line.
#include "Options.h"

#include "Gzip.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace crossweave::app {

namespace {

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

std::string formatNames() {
  std::string names;
  for (const io::Format &f : io::formats())
    names += (names.empty() ? "" : ", ") + f.name;
  return names;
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
  app.option_defaults()->always_capture_default(false);

  std::vector<std::string> formatChoices;
  for (const io::Format &f : io::formats())
    formatChoices.push_back(f.name);

  app.add_option("input", options.input,
                 "The drawing to planarize (GraphML, GEXF, DOT, node-link JSON, GML; "
                 "also gzip-compressed); - for standard input")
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
  std::string missing = "error";
  app.add_option("--missing-position", missing,
                 "What a node without a position means: error (default) or origin, which places "
                 "it at (0, 0)")
      ->check(CLI::IsMember({"error", "origin"}))
      ->type_name("WHAT");
  app.add_option("--plugins", options.pluginDirs,
                 "Plug-in folder to load instead of the default one (repeatable); "
                 "BRIMEL_PLUGIN_PATH adds colon-separated folders")
      ->type_name("DIR")
      ->allow_extra_args(false);
  app.add_flag("--compatible", options.compatible,
               "Run the plug-in's default mode, as every Brimel host does, instead of its exact "
               "mode: crossings by a floating-point test with a tolerance, one node per crossing "
               "pair even where several edges cross at one point; for results identical to "
               "other Brimel hosts. The result need not be planar.");
  app.add_flag("--list-plugins", options.listPlugins, "List the plug-ins found and exit");
  app.add_flag("-q,--quiet", options.quiet, "No progress bar and no summary line");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError &e) {
    err << "crossweave: " << e.what() << "\nRun with --help for more information.\n";
    return usageExitCode;
  }
  options.missingAtOrigin = missing == "origin";
  if (!options.listPlugins && options.input.empty()) {
    err << "crossweave: no input file given\nRun with --help for more information.\n";
    return usageExitCode;
  }
  if (app.count("--origin") != 0 && options.origin.empty()) {
    err << "crossweave: --origin needs a non-empty attribute name\n";
    return usageExitCode;
  }
  return std::nullopt;
}

std::string defaultOutputPath(const std::string &fullInput) {
  // g.graphml.gz -> g.planar.graphml.gz: the mark goes before the format's extension.
  const std::string input = io::withoutGzipExtension(fullInput);
  const std::string gz = fullInput.substr(input.size());
  const std::string::size_type slash = input.rfind('/');
  const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type dot = input.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot <= nameStart)
    return input + ".planar" + gz;
  return input.substr(0, dot) + ".planar" + input.substr(dot) + gz;
}

bool sameFile(const std::string &a, const std::string &b) {
  if (a == "-" || b == "-")
    return false;
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error))
    return fs::equivalent(a, b, error);
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, error), error);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, error), error);
  return pa == pb;
}

bool isStandardInput(const std::string &path) {
  if (path == "-")
    return false;
  struct stat input, output;
  // Only a file can be replaced under the reader: a pipe or terminal is not the output's file.
  return ::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) &&
         ::stat(path.c_str(), &output) == 0 && input.st_dev == output.st_dev &&
         input.st_ino == output.st_ino;
}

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

  plan.outputPath = !options.output.empty() ? options.output
                    : fromStdin             ? std::string("-")
                                            : defaultOutputPath(options.input);
  plan.outputFormat = plan.inputFormat;
  if (plan.outputPath != "-")
    if (const io::Format *byExtension = io::formatForPath(plan.outputPath))
      plan.outputFormat = byExtension;

  try {
    plan.positionNames = plan.inputFormat->positionNames(options.coordinates);
  } catch (const io::CoordinatesError &e) {
    throw UsageError(std::string("--coordinates: ") + e.what());
  }
  // The output's writer keeps the chosen names only when it writes the input's format.
  plan.reservedNames = plan.inputFormat->reservedNames(plan.positionNames);
  for (const std::string &name :
       plan.outputFormat->reservedNames(plan.outputFormat == plan.inputFormat
                                            ? plan.positionNames
                                            : io::PositionNames{}))
    if (std::find(plan.reservedNames.begin(), plan.reservedNames.end(), name) ==
        plan.reservedNames.end())
      plan.reservedNames.push_back(name);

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
    if (o.path.empty())
      continue;
    if (o.path == "-")
      ++toStdout;
    if (!fromStdin && sameFile(o.path, options.input))
      throw UsageError(std::string(o.what) + " '" + o.path +
                       "' is the input file, which is never overwritten");
    if (fromStdin && isStandardInput(o.path))
      throw UsageError(std::string(o.what) + " '" + o.path +
                       "' is the file standard input reads, which is never overwritten");
    for (std::size_t j = 0; j < i; ++j)
      if (!outputs[j].path.empty() && sameFile(o.path, outputs[j].path))
        throw UsageError(std::string(outputs[j].what) + " and " + o.what + " are the same file '" +
                         o.path + "'");
  }
  if (toStdout > 1)
    throw UsageError("only one output can go to standard output");
  return plan;
}

} // namespace crossweave::app
