// SPDX-License-Identifier: MIT
// The planarization library on arrays: results read back in input order, the checks of input
// and result, stop and cancel, and where the plug-in is looked for.
#include "Planarization.h"
#include "PluginSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using crossweave::HostGraph;
using crossweave::PlanarDrawing;

// A drawing kept in arrays for the length of a test.
using Arrays = crossweave::DrawingArrays;

// Edges "ab" (0 -> 1) and "cd" (2 -> 3) cross at (5, 5); "ef" (4 -> 5), between them, crosses
// nothing.
Arrays crossedPair() { return {{0, 0, 10, 10, 0, 10, 10, 0, 20, 0, 30, 0}, {0, 1, 4, 5, 2, 3}}; }

class PlanarizationTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { crossweave::requireCrossweave({CROSSWEAVE_PLUGIN_DIR}, ""); }
};

TEST_F(PlanarizationTest, ChainsReplaceCrossedEdgesInTheirPlace) {
  const Arrays in = crossedPair();
  const PlanarDrawing out = crossweave::planarize(in.view());
  EXPECT_EQ(out.nodeOrigin, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, -1}));
  ASSERT_EQ(out.xy.size(), 14u);
  EXPECT_EQ(std::vector<double>(out.xy.begin(), out.xy.begin() + 12), in.xy);
  EXPECT_EQ(out.xy[12], 5.0f);
  EXPECT_EQ(out.xy[13], 5.0f);
  EXPECT_EQ(out.edges, (std::vector<std::uint32_t>{0, 6, 6, 1, 4, 5, 2, 6, 6, 3}));
  EXPECT_EQ(out.edgeOrigin, (std::vector<std::int32_t>{0, 0, 1, 2, 2}));
  EXPECT_FALSE(out.stopped);
}

TEST_F(PlanarizationTest, AnEmptyDrawingGivesAnEmptyResult) {
  const PlanarDrawing out = crossweave::planarize(Arrays{}.view());
  EXPECT_TRUE(out.xy.empty() && out.edges.empty() && out.nodeOrigin.empty() &&
              out.edgeOrigin.empty());
  // Nodes without edges stay as they are.
  const Arrays lone{{1, 2, 3, 4}, {}};
  EXPECT_EQ(crossweave::planarize(lone.view()).xy, lone.xy);
}

// Twenty horizontal and twenty vertical edges: 400 crossings, enough reports to stop at.
Arrays grid() {
  Arrays a;
  for (std::uint32_t i = 0; i < 20; ++i) {
    const double at = static_cast<double>(i) + 0.5;
    a.xy.insert(a.xy.end(), {-1, at, 21, at, at, -1, at, 21});
    a.edges.insert(a.edges.end(), {4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3});
  }
  return a;
}

// Answers BRM_CONTINUE to its first reports, then its state from then on.
class AnswerAfter final : public brm::SimplePluginProgress {
public:
  AnswerAfter(brm::ProgressState answer, int reports) : answer(answer), left(reports) {}
  brm::ProgressState reportProgress(std::uint32_t, std::uint32_t) override {
    if (left > 0) {
      --left;
      return brm::BRM_CONTINUE;
    }
    setState(answer);
    return answer;
  }

private:
  brm::ProgressState answer;
  int left;
};

// The planarization of grid() with a reporter that answers `state` from its fifth report on:
// a few rows into the search.
PlanarDrawing planarizeGridAnswering(brm::ProgressState state) {
  const Arrays in = grid();
  AnswerAfter progress(state, 5);
  crossweave::RunSettings settings;
  settings.progress = &progress;
  // On one thread the stop comes a few rows in; more threads may have found every row by then
  // (SnapRoundingTest stops them in the middle of a large drawing).
  settings.threads = 1;
  return crossweave::planarize(in.view(), settings);
}

TEST_F(PlanarizationTest, AStopGivesAConsistentPartialResult) {
  const PlanarDrawing out = planarizeGridAnswering(brm::BRM_STOP);
  EXPECT_TRUE(out.stopped);
  const std::size_t inputNodes = grid().xy.size() / 2, inputEdges = grid().edges.size() / 2;
  const std::size_t crossings = out.nodeCount() - inputNodes;
  EXPECT_GT(crossings, 0u);
  EXPECT_LT(crossings, 400u);
  EXPECT_EQ(out.edgeCount(), inputEdges + 2 * crossings);
}

TEST_F(PlanarizationTest, ACancelHasNoResult) {
  EXPECT_THROW(planarizeGridAnswering(brm::BRM_CANCEL), crossweave::RunCancelled);
}

// Every mode takes the same drawing; a thread count the plug-in does not declare is left out
// (it changes the speed, not the result), and a grid no plug-in can use is refused.
TEST_F(PlanarizationTest, ModesAndOptionsReachThePluginAsItDeclaresThem) {
  const Arrays in = crossedPair();
  for (const crossweave::Mode mode :
       {crossweave::Mode::exact, crossweave::Mode::snap, crossweave::Mode::compatible}) {
    crossweave::RunSettings settings;
    settings.mode = mode;
    settings.threads = 3;
    const PlanarDrawing out = crossweave::planarize(in.view(), settings);
    EXPECT_EQ(out.nodeCount(), 7u) << static_cast<int>(mode);
    EXPECT_EQ(out.xy[12], 5.0);
  }
  crossweave::RunSettings snap;
  snap.grid = -1;
  EXPECT_THROW(crossweave::planarize(in.view(), snap), crossweave::RunError);
  snap.grid = 4; // pixels of side 4 centred on its multiples: the crossing moves to (4, 4)
  const PlanarDrawing out = crossweave::planarize(in.view(), snap);
  ASSERT_EQ(out.xy.size(), 14u);
  EXPECT_EQ(out.xy[12], 4.0);
}

struct BadArrays {
  std::string name;
  Arrays arrays;
  std::string message; // a part of the error's text
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const BadArrays &c, std::ostream *os) { *os << c.name; }

class BadArraysTest : public PlanarizationTest, public ::testing::WithParamInterface<BadArrays> {};

TEST_P(BadArraysTest, IsRefusedBeforeAnyRun) {
  try {
    crossweave::planarize(GetParam().arrays.view());
    FAIL() << "accepted";
  } catch (const crossweave::DrawingArrayError &e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(Arrays, BadArraysTest,
                         ::testing::ValuesIn(std::vector<BadArrays>{
                             {"TargetOutOfRange", {{0, 0, 1, 1}, {0, 2}}, "edge 0 names node 2"},
                             {"SourceOutOfRange", {{0, 0, 1, 1}, {0, 1, 7, 0}}, "edge 1"},
                             {"NaN", {{0, 0, nan, 1}, {0, 1}}, "node 1"},
                             {"Infinite", {{0, -inf, 1, 1}, {0, 1}}, "node 0"}}),
                         [](const ::testing::TestParamInfo<BadArrays> &c) { return c.param.name; });

// Results that no correct run gives, made by hand on the host graph of crossedPair().
struct BadResult {
  std::string name;
  void (*make)(HostGraph &host);
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const BadResult &c, std::ostream *os) { *os << c.name; }

class BadResultTest : public ::testing::TestWithParam<BadResult> {};

TEST_P(BadResultTest, IsRejected) {
  const Arrays in = crossedPair();
  HostGraph host = crossweave::buildHostGraph(in.view());
  GetParam().make(host);
  EXPECT_THROW(crossweave::readResult(host, in.view(), crossweave::Mode::snap),
               crossweave::RunError);
}

// Removes edge 0 (0 -> 1) and adds a crossing node 6 and the given chain pieces.
void replaceFirstEdge(HostGraph &host, const std::vector<std::pair<unsigned, unsigned>> &pieces,
                      int origin = 0) {
  brm::Graph &g = *host.graph;
  host.originalElts->setEdgeValue(brm::edge(0), 0);
  g.removeEdge(brm::edge(0));
  g.createNode();
  for (const auto &[s, t] : pieces)
    host.originalElts->setEdgeValue(g.createEdge(brm::node(s), brm::node(t)), origin);
}

INSTANTIATE_TEST_SUITE_P(
    Results, BadResultTest,
    ::testing::ValuesIn(std::vector<BadResult>{
        {"ChainMissesTarget",
         [](HostGraph &h) {
           replaceFirstEdge(h, {{0, 6}, {6, 2}});
         }},
        {"ChainLeavesElsewhere",
         [](HostGraph &h) {
           replaceFirstEdge(h, {{3, 6}, {6, 1}});
         }},
        {"NoChain", [](HostGraph &h) { replaceFirstEdge(h, {}); }},
        {"PieceOfAPresentEdge",
         [](HostGraph &h) {
           replaceFirstEdge(h, {{0, 6}, {6, 1}}, 1);
         }},
        {"PieceOfNoEdge",
         [](HostGraph &h) {
           replaceFirstEdge(h, {{0, 6}, {6, 1}}, 7);
         }},
        {"ChainNotConsecutive",
         [](HostGraph &h) {
           brm::Graph &g = *h.graph;
           g.removeEdge(brm::edge(0));
           g.removeEdge(brm::edge(2));
           g.createNode();
           const std::pair<unsigned, unsigned> pieces[] = {{0, 6}, {2, 6}, {6, 1}, {6, 3}};
           const int origins[] = {0, 2, 0, 2};
           for (int i = 0; i < 4; ++i)
             h.originalElts->setEdgeValue(
                 g.createEdge(brm::node(pieces[i].first), brm::node(pieces[i].second)), origins[i]);
         }},
        {"ChainBackwards",
         [](HostGraph &h) {
           brm::Graph &g = *h.graph;
           g.removeEdge(brm::edge(1));
           h.originalElts->setEdgeValue(g.createEdge(brm::node(5), brm::node(4)), 1);
         }}}),
    [](const ::testing::TestParamInfo<BadResult> &c) { return c.param.name; });

TEST(PluginSearchTest, TheLibrarysOwnFolderDecidesAndThePathVariableFollows) {
  using crossweave::pluginFolders;
  const fs::path folder = fs::path(::testing::TempDir()) / "plugin-search";
  fs::remove_all(folder);
  fs::create_directories(folder / "build" / "lib");
  fs::create_directories(folder / "lib");
  const std::string lib = (folder / "lib").string(), buildLib = (folder / "build" / "lib").string();
  const auto folders = [&](const std::vector<std::string> &given, const char *path,
                           const std::string &library) {
    return pluginFolders(given, path, library, "brimel/plugins", buildLib, "/build/plugins");
  };
  // An installed library looks beside itself only, even before its plug-in folder exists: it
  // never falls back on the plug-in of the tree it was built in.
  EXPECT_EQ(folders({}, nullptr, lib), (std::vector<std::string>{lib + "/brimel/plugins"}));
  fs::create_directories(folder / "lib" / "brimel" / "plugins");
  EXPECT_EQ(folders({}, "/x::/y:", lib),
            (std::vector<std::string>{lib + "/brimel/plugins", "/x", "/y"}));
  // The build tree's library (under any spelling of its folder) takes the build tree's.
  EXPECT_EQ(folders({}, nullptr, buildLib + "/../lib"),
            (std::vector<std::string>{"/build/plugins"}));
  EXPECT_EQ(folders({"a", "b"}, "/x", lib), (std::vector<std::string>{"a", "b", "/x"}));
  EXPECT_EQ(folders({}, "/x", ""), (std::vector<std::string>{"/x"}));
  fs::remove_all(folder);
}

TEST(PluginSearchTest, TheLibraryKnowsItsOwnFolder) {
  const std::string folder = crossweave::libraryFolder();
  ASSERT_FALSE(folder.empty());
  bool found = false;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder))
    found = found || entry.path().filename().string().rfind("libcrossweave-planarize", 0) == 0;
  EXPECT_TRUE(found) << folder;
}

TEST(PluginSearchTest, AMissingPluginIsReportedWithTheFoldersAndTheWayOut) {
  // The registry is the process's: once the plug-in is loaded it cannot be missed any more.
  if (crossweave::crossweaveLoaded())
    GTEST_SKIP() << "the plug-in is loaded in this process already";
  const std::string empty = ::testing::TempDir() + "no-plugins-here";
  fs::create_directories(empty);
  try {
    crossweave::requireCrossweave({empty}, "Use --plugins.");
    FAIL() << "found a plug-in";
  } catch (const crossweave::PluginNotFound &e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(empty), std::string::npos) << message;
    EXPECT_NE(message.find("Use --plugins."), std::string::npos) << message;
  }
}

} // namespace
