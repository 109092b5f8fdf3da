// The command line: parsing and its exit statuses, the default output name, the formats and
// outputs a run resolves to, and where plug-ins are looked for.
#include "Options.h"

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

struct CommandLine {
  std::string name;
  std::vector<std::string> args;
  std::optional<int> status; // none when the program goes on
  std::string says;          // part of what it writes (out or err), when it ends
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const CommandLine &c, std::ostream *os) { *os << c.name; }

class ParseTest : public ::testing::TestWithParam<CommandLine> {};

TEST_P(ParseTest, EndsWithItsStatus) {
  const CommandLine &c = GetParam();
  std::vector<const char *> argv{"crossweave"};
  for (const std::string &a : c.args)
    argv.push_back(a.c_str());
  Options options;
  std::ostringstream out, err;
  const std::optional<int> status = crossweave::app::parseCommandLine(
      static_cast<int>(argv.size()), argv.data(), options, out, err);
  EXPECT_EQ(status, c.status) << err.str();
  EXPECT_NE((out.str() + err.str()).find(c.says), std::string::npos) << out.str() << err.str();
}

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
        {"Everything",
         {"g.gv", "-o", "-", "--format", "dot", "--coordinates", "p", "--svg", "g.svg", "--png",
          "g.png", "--origin", "from", "--missing-position=origin", "--plugins", "a", "--plugins",
          "b", "--quiet"},
         std::nullopt,
         ""}}),
    [](const ::testing::TestParamInfo<CommandLine> &c) { return c.param.name; });

TEST(ParseTest, ValuesReachTheOptions) {
  const char *argv[] = {"crossweave", "--plugins", "a",
                        "g.gv",       "--plugins", "b",
                        "-o",         "-",         "--missing-position=origin",
                        "--origin",   "from",      "-q"};
  Options options;
  std::ostringstream out, err;
  ASSERT_FALSE(crossweave::app::parseCommandLine(12, argv, options, out, err)) << err.str();
  EXPECT_EQ(options.input, "g.gv");
  EXPECT_EQ(options.output, "-");
  EXPECT_EQ(options.pluginDirs, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(options.missingAtOrigin);
  EXPECT_EQ(options.origin, "from");
  EXPECT_TRUE(options.quiet);
}

struct OutputName {
  std::string name, input, output;
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const OutputName &c, std::ostream *os) { *os << c.name; }

class DefaultOutputTest : public ::testing::TestWithParam<OutputName> {};

TEST_P(DefaultOutputTest, PutsPlanarBeforeTheExtension) {
  EXPECT_EQ(crossweave::app::defaultOutputPath(GetParam().input), GetParam().output);
}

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
  void SetUp() override {
    folder =
        fs::temp_directory_path() /
        ("crossweave-options-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    input = (folder / "g.graphml").string();
    std::ofstream(input) << "<graphml/>";
    options.input = input;
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
  std::string input;
  Options options;
};

TEST_F(PlanRunTest, FormatsComeFromExtensionsOrTheFormatOption) {
  RunPlan plan = planRun(options);
  EXPECT_EQ(plan.inputFormat->name, "graphml");
  EXPECT_EQ(plan.outputFormat->name, "graphml");
  EXPECT_EQ(plan.outputPath, (folder / "g.planar.graphml").string());

  options.output = (folder / "out.JSON").string();
  EXPECT_EQ(planRun(options).outputFormat->name, "json");
  options.output = (folder / "out.txt").string();
  EXPECT_EQ(planRun(options).outputFormat->name, "graphml");

  options.input = "-";
  options.format = "dot";
  options.output.clear();
  plan = planRun(options);
  EXPECT_EQ(plan.inputFormat->name, "dot");
  EXPECT_EQ(plan.outputPath, "-");
  EXPECT_EQ(plan.outputFormat->name, "dot");
}

struct BadPlan {
  std::string name;
  void (*change)(Options &options, const fs::path &folder);
  std::string says;
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const BadPlan &c, std::ostream *os) { *os << c.name; }

class BadPlanTest : public PlanRunTest, public ::testing::WithParamInterface<BadPlan> {};

TEST_P(BadPlanTest, IsAUsageError) {
  GetParam().change(options, folder);
  try {
    planRun(options);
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
                                                o.output = (f / "." / "g.graphml").string();
                                              },
                                              "never overwritten"},
                                             {"OutputIsALinkToTheInput",
                                              [](Options &o, const fs::path &f) {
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
                                                o.output = (f / "out.graphml").string();
                                                o.png = (f / "sub" / ".." / "out.graphml").string();
                                                fs::create_directories(f / "sub");
                                              },
                                              "same file"},
                                             {"TwoOutputsOnStandardOutput",
                                              [](Options &o, const fs::path &) {
                                                o.output = "-";
                                                o.svg = "-";
                                              },
                                              "standard output"},
                                             {"UnknownExtension",
                                              [](Options &o, const fs::path &f) {
                                                o.input = (f / "g.txt").string();
                                              },
                                              "--format"},
                                             {"StandardInputWithoutFormat",
                                              [](Options &o, const fs::path &) { o.input = "-"; },
                                              "--format"}}),
    [](const ::testing::TestParamInfo<BadPlan> &c) { return c.param.name; });

} // namespace
