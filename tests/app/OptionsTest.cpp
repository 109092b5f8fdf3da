// SPDX-License-Identifier: MIT
// The command line: parsing and its exit statuses, the default output name, the formats and
// outputs a run resolves to, and where plug-ins are looked for.
#include "Options.h"
#include "Planarize.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace {

using crossweave::app::Options;
using crossweave::app::planRun;
using crossweave::app::RunPlan;
using crossweave::app::UsageError;
namespace fs = std::filesystem;

// One run of the parser. The arguments leave out the name of the program, which the test puts in
// front.
struct CommandLine {
  std::string name;
  std::vector<std::string> args;
  std::optional<int> status; // none when the program goes on
  // An empty text is found in whatever is written, so the cases that go on leave it empty and
  // check the status alone.
  std::string says;          // part of what it writes (out or err), when it ends
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const CommandLine &c, std::ostream *os) { *os << c.name; }

class ParseTest : public ::testing::TestWithParam<CommandLine> {};

// Checks where parsing ends, not which values it stores. ValuesReachTheOptions and the tests after
// it look at the values.
TEST_P(ParseTest, EndsWithItsStatus) {
  const CommandLine &c = GetParam();
  // Holds pointers into the strings of the test parameter. These outlive the call, so nothing
  // needs to be copied.
  std::vector<const char *> argv{"crossweave"};
  for (const std::string &a : c.args)
    argv.push_back(a.c_str());
  Options options;
  std::ostringstream out, err;
  const std::optional<int> status = crossweave::app::parseCommandLine(
      static_cast<int>(argv.size()), argv.data(), options, out, err);
  // Compares two optionals, so "goes on" (no value) and "ends with status 0" are different
  // results. The message shows what the parser wrote to err.
  EXPECT_EQ(status, c.status) << err.str();
  // Joins both streams, so a case does not say which of them it expects the text in.
  EXPECT_NE((out.str() + err.str()).find(c.says), std::string::npos) << out.str() << err.str();
}

// Help and version end with 0, wrong usage ends with 2. In GridScaledAway both numbers are valid
// doubles, but 1e300 divided by 1e-300 is 1e600, which no double holds. The escape character given
// as a format must come back as the visible text \x1b, so that a message cannot control the
// terminal. The last two cases combine many options to show that they do not exclude each other.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ParseTest,
    ::testing::ValuesIn(std::vector<CommandLine>{
        {"Help", {"--help"}, 0, "130"},
        {"Version", {"--version"}, 0, "crossweave 5.0.0"},
        {"ListPluginsNeedsNoInput", {"--list-plugins"}, std::nullopt, ""},
        {"NoInput", {}, 2, "no input"},
        {"UnknownOption", {"--frobnicate", "g.graphml"}, 2, "frobnicate"},
        {"UnknownFormat", {"--format", "xml", "g.graphml"}, 2, "xml"},
        {"UnknownMissingPosition", {"--missing-position=zero", "g.graphml"}, 2, "zero"},
        {"EmptyOrigin", {"--origin", "", "g.graphml"}, 2, "origin"},
        {"TwoInputs", {"a.graphml", "b.graphml"}, 2, "b.graphml"},
        {"EmptyMark", {"--mark", "", "g.graphml"}, 2, "--mark"},
        {"JsonWithoutCount", {"--json", "g.graphml"}, 2, "--count"},
        {"CountWritesNothing", {"--count", "--svg", "g.svg", "g.graphml"}, 2, "writes nothing"},
        {"ScaleZero", {"--scale", "0", "g.graphml"}, 2, "positive"},
        {"ThreadsNegative", {"--threads", "-1", "g.graphml"}, 2, "--threads"},
        {"ThreadsNotANumber", {"--threads", "all", "g.graphml"}, 2, "--threads"},
        {"ThreadsInTheHelp", {"--help"}, 0, "--threads N"},
        {"ScaleThreeFactors", {"--scale", "1,2,3", "g.graphml"}, 2, "X,Y"},
        {"ScaleNotANumber", {"--scale", "inf", "g.graphml"}, 2, "inf"},
        {"ScaleAndDotUnits", {"--scale", "2", "--dot-units", "g.graphml"}, 2, "one of them"},
        {"GridWithTwoScales", {"--scale", "2,3", "--grid", "1", "g.graphml"}, 2, "square"},
        {"GridScaledAway", {"--scale", "1e300", "--grid", "1e-300", "g.graphml"}, 2, "beyond"},
        {"ControlCharactersShownAsEscapes", {"--format", "\x1b[2J"}, 2, "\\x1b[2J"},
        {"Everything",
         {"g.gv", "-o", "-", "--format", "dot", "--coordinates", "p", "--svg", "g.svg", "--png",
          "g.png", "--origin", "from", "--missing-position=origin", "--plugins", "a", "--plugins",
          "b", "--quiet"},
         std::nullopt,
         ""},
        {"Counting",
         {"g.gv", "--count", "--json", "--mark", "meets", "--scale", " 2 , 0.5 "},
         std::nullopt,
         ""}}),
    [](const ::testing::TestParamInfo<CommandLine> &c) { return c.param.name; });

TEST(ParseTest, ValuesReachTheOptions) {
  // The input stands between the options on purpose: its place on the line does not matter.
  const char *argv[] = {"crossweave", "--plugins", "a",
                        "g.gv",       "--plugins", "b",
                        "-o",         "-",         "--missing-position=origin",
                        "--origin",   "from",      "-q"};
  Options options;
  std::ostringstream out, err;
  // The 12 is the length of argv and has to change with it. ASSERT_FALSE tests whether the
  // optional holds a status, so it would also fail on status 0, with which the program would end.
  ASSERT_FALSE(crossweave::app::parseCommandLine(12, argv, options, out, err)) << err.str();
  EXPECT_EQ(options.input, "g.gv");
  EXPECT_EQ(options.output, "-");
  // A repeated --plugins adds a folder instead of replacing the last one, and the order of the
  // line is kept.
  EXPECT_EQ(options.pluginDirs, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(options.missingAtOrigin);
  EXPECT_EQ(options.origin, "from");
  EXPECT_TRUE(options.quiet);
}

TEST(ParseTest, CountMarkAndScaleReachTheOptions) {
  // The factors come as one argument with blanks around the numbers and the comma, and these must
  // not end up as an error.
  const char *argv[] = {"crossweave", "g.gv",    "--count",   "--json",  "--mark",
                        "meets",      "--scale", " 2 , 0.5 ", "--labels"};
  Options options;
  std::ostringstream out, err;
  // Again the count must match the array, which has 9 entries.
  ASSERT_FALSE(crossweave::app::parseCommandLine(9, argv, options, out, err)) << err.str();
  EXPECT_TRUE(options.count && options.json && options.labels);
  EXPECT_EQ(options.mark, "meets");
  EXPECT_EQ(options.scaleX, 2.0);
  EXPECT_EQ(options.scaleY, 0.5);
  // A single factor applies to both axes, so "1e-3" gives the pair (0.001, 0.001).
  EXPECT_EQ(crossweave::app::parseScale("1e-3"), std::make_pair(1e-3, 1e-3));
}

TEST(ParseTest, ThreadsDefaultToEveryCore) {
  Options options;
  std::ostringstream out, err;
  const char *plain[] = {"crossweave", "g.gv"};
  ASSERT_FALSE(crossweave::app::parseCommandLine(2, plain, options, out, err)) << err.str();
  // Without --threads the value stays 0, which no thread count asked for by number would be
  // confused with here: the next call sets 3.
  EXPECT_EQ(options.threads, 0u);
  const char *three[] = {"crossweave", "--threads", "3", "g.gv"};
  // Parses into the same options as before. The check above has shown 0 there, so the 3 can come
  // from this command line alone.
  ASSERT_FALSE(crossweave::app::parseCommandLine(4, three, options, out, err)) << err.str();
  EXPECT_EQ(options.threads, 3u);
}

// A name for the test, an input path and the output path expected for it. The files need not
// exist, since the cases are compared as text.
struct OutputName {
  std::string name, input, output;
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const OutputName &c, std::ostream *os) { *os << c.name; }

class DefaultOutputTest : public ::testing::TestWithParam<OutputName> {};

TEST_P(DefaultOutputTest, PutsPlanarBeforeTheExtension) {
  EXPECT_EQ(crossweave::app::defaultOutputPath(GetParam().input), GetParam().output);
}

// The dot must belong to the extension of the file itself. In "v1.2/g" it belongs to the folder,
// and in ".graphml" it starts a hidden name, so both get ".planar" at the end. Of "g.large.json"
// the last part alone counts. With "g.graphml.gz" the two endings stay together after ".planar",
// so the format can still be told from the name.
INSTANTIATE_TEST_SUITE_P(Names, DefaultOutputTest,
                         ::testing::ValuesIn(std::vector<OutputName>{
                             {"Plain", "g.graphml", "g.planar.graphml"},
                             {"InAFolder", "data/g.gv", "data/g.planar.gv"},
                             {"DottedFolder", "v1.2/g", "v1.2/g.planar"},
                             {"TwoDots", "g.large.json", "g.large.planar.json"},
                             {"HiddenFile", "dir/.graphml", "dir/.graphml.planar"},
                             {"Compressed", "g.graphml.gz", "g.planar.graphml.gz"},
                             {"CompressedNoFormat", "g.gz", "g.planar.gz"}}),
                         [](const ::testing::TestParamInfo<OutputName> &c) {
                           return c.param.name;
                         });

// A scratch folder holding one input file, g.graphml.
class PlanRunTest : public ::testing::Test {
protected:
  // Leaves options in a state that planRun accepts, so a test that changes one thing knows what
  // caused the result. The derived fixtures rely on this as well.
  void SetUp() override {
    folder =
        fs::temp_directory_path() /
        ("crossweave-options-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Creates parent folders too, which is needed because the name of a parameterized test
    // contains a slash, as in IsAUsageError/OutputIsTheInput.
    fs::create_directories(folder);
    input = (folder / "g.graphml").string();
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before a test can look at it.
    std::ofstream(input) << "<graphml/>";
    options.input = input;
  }
  // Runs after a failed test too, and also removes the links and subfolders that the cases create.
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
  std::string input;
  Options options;
};

TEST_F(PlanRunTest, FormatsComeFromExtensionsOrTheFormatOption) {
  // With no output given the path is built from the input, beside it in the same folder, and the
  // format follows.
  RunPlan plan = planRun(options);
  EXPECT_EQ(plan.inputFormat->name, "graphml");
  EXPECT_EQ(plan.outputFormat->name, "graphml");
  EXPECT_EQ(plan.outputPath, (folder / "g.planar.graphml").string());

  options.output = (folder / "out.JSON").string();
  // The extension is matched without regard to case, so "out.JSON" is JSON.
  EXPECT_EQ(planRun(options).outputFormat->name, "json");
  options.output = (folder / "out.txt").string();
  // An unknown extension on the output is no error: the format of the input is used. On the input
  // it is one, as the case UnknownExtension shows.
  EXPECT_EQ(planRun(options).outputFormat->name, "graphml");

  // Standard input has no extension, so the format has to be named, and it has no folder, so the
  // default output is standard output.
  options.input = "-";
  options.format = "dot";
  // Needed because the earlier steps set an output. The default is used when this is empty.
  options.output.clear();
  plan = planRun(options);
  EXPECT_EQ(plan.inputFormat->name, "dot");
  EXPECT_EQ(plan.outputPath, "-");
  EXPECT_EQ(plan.outputFormat->name, "dot");
}

struct BadPlan {
  std::string name;
  // A plain function pointer, so the lambdas of the cases cannot capture. They get what they need,
  // the options and the scratch folder, as arguments.
  void (*change)(Options &options, const fs::path &folder);
  std::string says;
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const BadPlan &c, std::ostream *os) { *os << c.name; }

// Takes the scratch folder from PlanRunTest and adds the parameter through WithParamInterface.
// TestWithParam would bring in a second base class Test.
class BadPlanTest : public PlanRunTest, public ::testing::WithParamInterface<BadPlan> {};

TEST_P(BadPlanTest, IsAUsageError) {
  // Applied after SetUp to options that are valid until then, so the refusal comes from this one
  // change.
  GetParam().change(options, folder);
  try {
    planRun(options);
    // Reached when planRun returns normally. Without this line a plan that is wrongly accepted
    // would pass the test unnoticed.
    FAIL() << "accepted";
  } catch (const UsageError &e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, BadPlanTest,
    ::testing::ValuesIn(std::vector<BadPlan>{{"OutputIsTheInput",
                                              [](Options &o, const fs::path &) {
                                                o.output = o.input;
                                              },
                                              "input"},
                                             {"OutputReachesTheInputAnotherWay",
                                              [](Options &o, const fs::path &f) {
                                                // The added "." makes the path differ from the input
                                                // as text while it leads to the same file, so
                                                // comparing strings would not find it.
                                                o.output = (f / "." / "g.graphml").string();
                                              },
                                              "never overwritten"},
                                             {"OutputIsALinkToTheInput",
                                              [](Options &o, const fs::path &f) {
                                                // The link has another name in the same folder, so
                                                // even a cleaned-up path differs. The files behind
                                                // the two paths have to be compared.
                                                fs::create_symlink(f / "g.graphml",
                                                                   f / "link.graphml");
                                                o.output = (f / "link.graphml").string();
                                              },
                                              "never overwritten"},
                                             {"PictureIsTheInput",
                                              [](Options &o, const fs::path &) { o.svg = o.input; },
                                              "SVG"},
                                             {"PictureIsTheOutput",
                                              [](Options &o, const fs::path &f) {
                                                // Set explicitly, so that the picture can be given
                                                // the same target by another route.
                                                o.output = (f / "out.graphml").string();
                                                // Neither path exists as a file yet, so there are no
                                                // files to compare and the paths themselves must be
                                                // resolved to see that they are equal.
                                                o.png = (f / "sub" / ".." / "out.graphml").string();
                                                // Makes "sub" a real folder, so that "sub/.." can be
                                                // followed on disk.
                                                fs::create_directories(f / "sub");
                                              },
                                              "same file"},
                                             {"TwoOutputsOnStandardOutput",
                                              [](Options &o, const fs::path &) {
                                                // Two outputs on one stream would run into each
                                                // other, and neither could be read.
                                                o.output = "-";
                                                o.svg = "-";
                                              },
                                              "standard output"},
                                             {"UnknownExtension",
                                              [](Options &o, const fs::path &f) {
                                                // This file does not exist either, but the message
                                                // expected is the one that points to --format.
                                                o.input = (f / "g.txt").string();
                                              },
                                              "--format"},
                                             {"StandardInputWithoutFormat",
                                              [](Options &o, const fs::path &) { o.input = "-"; },
                                              "--format"}}),
    [](const ::testing::TestParamInfo<BadPlan> &c) { return c.param.name; });

// --coordinates as each format takes it: the position names its reader gets, or the usage error
// that names the format and the form it takes.
struct CoordinatesCase {
  std::string name, format, coordinates;
  // x and y are filled by formats that take two names, both by DOT, where one attribute holds the
  // whole position. The fields that a format does not use stay empty.
  crossweave::io::PositionNames names; // when taken
  std::string refusal;                 // part of the message, when refused
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const CoordinatesCase &c, std::ostream *os) { *os << c.name; }

// Each case names its format, so the one file g.graphml from SetUp serves them all.
class CoordinatesTest : public PlanRunTest,
                        public ::testing::WithParamInterface<CoordinatesCase> {};

TEST_P(CoordinatesTest, IsParsedByTheInputsFormat) {
  const CoordinatesCase &c = GetParam();
  // Takes precedence over the extension of the input, which is .graphml in each case.
  options.format = c.format;
  options.coordinates = c.coordinates;
  try {
    const RunPlan plan = planRun(options);
    // A case with a refusal that gets here was accepted by mistake. The comparisons that follow
    // are meant for the cases with names.
    EXPECT_TRUE(c.refusal.empty()) << "accepted";
    EXPECT_EQ(plan.positionNames.x, c.names.x);
    EXPECT_EQ(plan.positionNames.y, c.names.y);
    EXPECT_EQ(plan.positionNames.both, c.names.both);
  } catch (const UsageError &e) {
    // Stops here when the case expected names, and shows the message. The checks below would say
    // little, since an empty refusal is found in any text.
    ASSERT_FALSE(c.refusal.empty()) << e.what();
    const std::string message = e.what();
    EXPECT_NE(message.find("--coordinates"), std::string::npos) << message;
    EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
    // The value must be quoted just as it was typed, blanks included, so "  " shows up as two
    // blanks between quotes.
    EXPECT_NE(message.find("\"" + c.coordinates + "\""), std::string::npos) << message;
  }
}

// Blanks around a name are dropped, but one inside it stays: "p x" is no GML key and is refused. A
// pair needs two different names, both not empty. DOT turns this around: "where" is taken and
// "x,y" is refused. The names that a format uses for its own node values are refused even where
// their form is right.
INSTANTIATE_TEST_SUITE_P(
    Formats, CoordinatesTest,
    ::testing::ValuesIn(std::vector<CoordinatesCase>{
        {"GraphmlNone", "graphml", "", {}, ""},
        {"GraphmlPair", "graphml", "lon,lat", {"lon", "lat", ""}, ""},
        {"GraphmlBlanksAroundNames", "graphml", " lon , lat", {"lon", "lat", ""}, ""},
        {"GraphmlOneName", "graphml", "lon", {}, "GraphML takes two different node key names"},
        {"GraphmlNameTwice", "graphml", "x,x", {}, "as X,Y"},
        {"GraphmlEmptyHalf", "graphml", "lon,", {}, "GraphML"},
        {"GraphmlThreeNames", "graphml", "a,b,c", {}, "GraphML"},
        {"GexfPair", "gexf", "px,py", {"px", "py", ""}, ""},
        {"GexfOneName", "gexf", "px", {}, "GEXF takes two different node attribute titles"},
        {"JsonPair", "json", "px,py", {"px", "py", ""}, ""},
        {"JsonNameTwice", "json", "px,px", {}, "JSON takes two different node member names"},
        {"JsonEmptyFirstHalf", "json", ",py", {}, "JSON"},
        // Names every node is written with: a coordinate there would be written twice.
        {"JsonIdAsX", "json", "id,y", {}, "a JSON node's id cannot hold a coordinate"},
        {"JsonIdAsY", "json", "x,id", {}, "a JSON node's id cannot hold a coordinate"},
        {"GmlPair", "gml", "px,py", {"px", "py", ""}, ""},
        {"GmlNoKey", "gml", "p x,py", {}, "GML takes two value names of letters, digits and '_'"},
        {"GmlOneName", "gml", "px", {}, "GML"},
        {"GmlIdAsX", "gml", "id,y", {}, "GML node values id, label and graphics cannot hold"},
        {"GmlLabelAsY", "gml", "x,label", {}, "GML node values id, label and graphics"},
        {"GmlGraphicsAsX", "gml", "graphics,y", {}, "GML node values id, label and graphics"},
        {"DotName", "dot", "where", {"", "", "where"}, ""},
        {"DotBlanksAroundName", "dot", "where ", {"", "", "where"}, ""},
        {"DotPair", "dot", "x,y", {}, "DOT takes one node attribute that holds \"x,y\" as NAME"},
        {"DotOnlyBlanks", "dot", "  ", {}, "DOT"}}),
    [](const ::testing::TestParamInfo<CoordinatesCase> &c) { return c.param.name; });

// --origin against the names of the run's two formats: the input's, with its chosen position
// names, and the output's.
struct OriginNameCase {
  // The format is that of the input, while the extension of output selects the other one, so a
  // case can mix the two.
  std::string name, format, output, coordinates, origin;
  bool refused;
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const OriginNameCase &c, std::ostream *os) { *os << c.name; }

class OriginNameTest : public PlanRunTest, public ::testing::WithParamInterface<OriginNameCase> {};

// The check has two steps. planRun gathers the reserved names of both formats and does not
// complain about the origin, then prepareDrawing compares the origin key with them.
TEST_P(OriginNameTest, ClashesOnlyWithTheRunsFormats) {
  const OriginNameCase &c = GetParam();
  options.format = c.format;
  options.output = (folder / c.output).string();
  options.coordinates = c.coordinates;
  const RunPlan plan = planRun(options);
  // Stays empty, so a clash can come from the reserved names alone and not from an attribute that
  // the drawing already has.
  crossweave::io::Drawing drawing;
  crossweave::app::PlanarizeOptions planarize;
  planarize.originKey = c.origin;
  // Carries the names from the plan to the planarizer. Without this line the cases that expect a
  // refusal would have nothing to clash with.
  planarize.reservedNames = plan.reservedNames;
  if (c.refused)
    EXPECT_THROW(crossweave::app::prepareDrawing(drawing, planarize), crossweave::app::OptionClash);
  else
    EXPECT_NO_THROW(crossweave::app::prepareDrawing(drawing, planarize));
}

// A name can be taken in one format and free in another: "x" clashes in GraphML but not in GEXF or
// DOT. "pos" is refused for GraphML input because the output is DOT, and "key" for DOT input with
// GraphML output. In GraphML the default "x" stays reserved beside the chosen lon,lat, and the
// chosen px of a JSON input is reserved in a GraphML output too.
INSTANTIATE_TEST_SUITE_P(
    Formats, OriginNameTest,
    ::testing::ValuesIn(std::vector<OriginNameCase>{
        {"GraphmlPosition", "graphml", "out.graphml", "", "y", true},
        {"GraphmlChosenPosition", "graphml", "out.graphml", "lon,lat", "lat", true},
        {"GraphmlDefaultBesideChosen", "graphml", "out.graphml", "lon,lat", "x", true},
        {"GraphmlHasNoIdAttribute", "graphml", "out.graphml", "", "id", false},
        {"GexfHasNoXAttribute", "gexf", "out.gexf", "", "x", false},
        {"GexfChosenPosition", "gexf", "out.gexf", "px,py", "px", true},
        {"JsonLinkEnd", "json", "out.json", "", "source", true},
        {"JsonMultigraphKey", "json", "out.json", "", "key", true},
        {"JsonChosenPosition", "json", "out.json", "px,py", "py", true},
        {"GmlGraphics", "gml", "out.gml", "", "graphics", true},
        {"GmlNodeId", "gml", "out.gml", "", "id", true},
        {"DotPos", "dot", "out.gv", "", "pos", true},
        {"DotChosenPosition", "dot", "out.gv", "where", "where", true},
        {"DotEdgeName", "dot", "out.gv", "", "key", true},
        {"DotHasNoX", "dot", "out.gv", "", "x", false},
        {"TheOutputsFormatToo", "graphml", "out.gv", "", "pos", true},
        {"TheInputsFormatToo", "dot", "out.graphml", "", "key", true},
        {"ChosenNamesStayReservedInAnotherOutput", "json", "out.graphml", "px,py", "px", true},
        {"AFreeName", "json", "out.gv", "px,py", "from", false}}),
    [](const ::testing::TestParamInfo<OriginNameCase> &c) { return c.param.name; });

} // namespace
