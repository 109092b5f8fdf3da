// SPDX-License-Identifier: MIT
// The program's list of phases and its table of exit statuses.
#include "Program.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using crossweave::app::exitStatus;
using crossweave::app::Options;
using crossweave::app::Outcome;
using crossweave::app::Phase;
namespace phase = crossweave::app::phase;

// The help's table of exit statuses tells each outcome's status, and no other.
TEST(ProgramTest, TheHelpTellsTheExitStatusTable) {
  const char *argv[] = {"crossweave", "--help"};
  Options options;
  std::ostringstream out, err;
  ASSERT_EQ(crossweave::app::parseCommandLine(2, argv, options, out, err), std::optional<int>(0));
  const std::string help = out.str();
  const std::string table = help.substr(help.find("Exit status:"));
  // Its rows: lines of two blanks, a status, blanks and the words.
  std::vector<int> told;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 3 && line.compare(0, 2, "  ") == 0 && std::isdigit(line[2]) != 0)
      told.push_back(std::stoi(line.substr(2)));
  const std::vector<int> statuses = {exitStatus(Outcome::Done), exitStatus(Outcome::BadInput),
                                     exitStatus(Outcome::BadUsage), exitStatus(Outcome::Stopped),
                                     exitStatus(Outcome::Cancelled)};
  EXPECT_EQ(told, statuses);
  EXPECT_EQ(crossweave::app::usageExitCode, exitStatus(Outcome::BadUsage));
}

// The phases in the order the program runs them; the planarization's are those its tests run.
TEST(ProgramTest, EachRunIsItsListOfPhases) {
  Options writing;
  writing.input = "g.graphml";
  const std::vector<Phase> planarization = crossweave::app::planarizationPhases;
  EXPECT_EQ(planarization, (std::vector<Phase>{phase::prepare, phase::planarize, phase::map}));
  EXPECT_EQ(crossweave::app::programPhases(writing),
            (std::vector<Phase>{phase::loadPlugins, phase::plan, phase::requirePlugin, phase::read,
                                phase::prepare, phase::planarize, phase::map, phase::write,
                                phase::render, phase::commit, phase::summary}));

  Options counting = writing;
  counting.count = true;
  EXPECT_EQ(crossweave::app::programPhases(counting),
            (std::vector<Phase>{phase::loadPlugins, phase::plan, phase::requirePlugin, phase::read,
                                phase::prepare, phase::planarize, phase::count}));

  Options plugins;
  plugins.listPlugins = true;
  EXPECT_EQ(crossweave::app::programPhases(plugins),
            (std::vector<Phase>{phase::loadPlugins, phase::listPlugins}));
  Options formats;
  formats.listFormats = true;
  EXPECT_EQ(crossweave::app::programPhases(formats), (std::vector<Phase>{phase::listFormats}));
}

// A failure tells where it happened in the form of its kind: the program's own, or the
// input's with its line and column where known; texts reach a terminal escaped.
TEST(ProgramTest, FailuresTellTheirPlace) {
  using crossweave::app::Failure;
  EXPECT_EQ(Failure::ofProgram(Outcome::BadUsage, "no").message(), "crossweave: no\n");
  EXPECT_EQ(Failure::ofInput(Outcome::BadInput, "g.gv", "bad", 3, 7).message(), "g.gv:3:7: bad\n");
  EXPECT_EQ(Failure::ofInput(Outcome::BadInput, "g.gv", "bad", 3).message(), "g.gv:3: bad\n");
  EXPECT_EQ(Failure::ofInput(Outcome::BadInput, "g.gv", "bad").message(), "g.gv: bad\n");
  const std::string escaped = Failure::ofProgram(Outcome::BadInput, "a\x1b[2Jb").message();
  EXPECT_EQ(escaped.find('\x1b'), std::string::npos) << escaped;
  EXPECT_EQ(Failure::ofProgram(Outcome::Cancelled, "x").outcome(), Outcome::Cancelled);
}

} // namespace
