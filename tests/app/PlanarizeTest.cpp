// SPDX-License-Identifier: MIT
// The planarization of Drawings built in code: ids, attributes, chains and origin ids carried back
// from the plug-in's result, and the checks before a run.
#include "Planarize.h"
#include "Program.h"

#include "Count.h"
#include "DotFormat.h"
#include "XmlSupport.h"

#include <brimel/PluginLibraryLoader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using crossweave::app::DrawingError;
using crossweave::app::Failure;
using crossweave::app::OptionClash;
using crossweave::app::Outcome;
using crossweave::app::PlanarizeOptions;
using crossweave::app::PlanarizeStats;
namespace io = crossweave::io;

/// The x text of `node`'s position that its GraphML record holds while it spells the position.
std::string xText(const io::Node &node) {
  const std::optional<io::PositionTexts> texts = io::xml::positionTexts<io::xml::Graphml>(node);
  return texts ? texts->x : std::string();
}
std::string yText(const io::Node &node) {
  const std::optional<io::PositionTexts> texts = io::xml::positionTexts<io::xml::Graphml>(node);
  return texts ? texts->y : std::string();
}

struct NodeSpec {
  std::string id;
  double x, y;
};
struct EdgeSpec {
  std::string id;
  std::uint32_t source, target;
};

io::Drawing makeDrawing(const std::vector<NodeSpec> &nodes, const std::vector<EdgeSpec> &edges) {
  io::Drawing d;
  for (const NodeSpec &n : nodes) {
    io::Node node;
    node.id = n.id;
    // As GraphML's reader leaves it: the texts of the position in its record.
    io::xml::keep<io::xml::Graphml>(
        node, io::PositionTexts{{n.x, n.y}, std::to_string(n.x), std::to_string(n.y)}, "");
    d.nodes.push_back(node);
  }
  for (const EdgeSpec &e : edges) {
    io::Edge edge;
    edge.id = e.id;
    edge.source = e.source;
    edge.target = e.target;
    d.edges.push_back(edge);
  }
  return d;
}

// The value of key `name` on an element, or "(none)".
std::string valueOf(const std::vector<io::AttributeKey> &keys, const io::AttributeValues &values,
                    const std::string &name) {
  for (const auto &[key, text] : values)
    if (keys[key].name == name)
      return text;
  return "(none)";
}

std::vector<std::string> edgeIds(const io::Drawing &d) {
  std::vector<std::string> ids;
  for (const io::Edge &e : d.edges)
    ids.push_back(e.id);
  return ids;
}

// Edges as "source->target" by node id.
std::vector<std::string> edgeEnds(const io::Drawing &d) {
  std::vector<std::string> ends;
  for (const io::Edge &e : d.edges)
    ends.push_back(d.nodes[e.source].id + "->" + d.nodes[e.target].id);
  return ends;
}

// `d` planarized by the program's own phases (prepare, planarize, map), reporting to
// `progress`; throws the Failure a phase reports.
PlanarizeStats planarizeDrawing(io::Drawing &d, const PlanarizeOptions &options,
                                brm::PluginProgress &progress) {
  const crossweave::app::Options commandLine;
  crossweave::app::ProgramRun run(commandLine, false);
  run.drawing = std::move(d);
  run.planarizeOptions = options;
  run.progress = &progress;
  crossweave::app::runPhases(run, crossweave::app::planarizationPhases);
  d = std::move(run.drawing);
  return run.stats;
}

class PlanarizeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::vector<std::string> errors;
    brm::PluginLibraryLoader::loadPluginsFromDir(CROSSWEAVE_PLUGIN_DIR, errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
  }

  PlanarizeStats planarize(io::Drawing &d, const PlanarizeOptions &options = {}) {
    return planarizeDrawing(d, options, progress);
  }

  brm::SimplePluginProgress progress;
};

// Two crossing edges "ab" and "cd" and, between them in the file, an edge that crosses nothing.
io::Drawing crossedPair() {
  io::Drawing d = makeDrawing(
      {{"a", 0, 0}, {"b", 10, 10}, {"c", 0, 10}, {"d", 10, 0}, {"e", 20, 0}, {"f", 30, 0}},
      {{"ab", 0, 1}, {"ef", 4, 5}, {"cd", 2, 3}});
  const std::size_t weight = io::Drawing::keyIndex(d.edgeKeys, "weight", io::AttributeType::Double);
  d.edges[0].values.emplace_back(weight, "1.5");
  io::xml::keep<io::xml::Graphml>(d.edges[0], "<style>dashed</style>");
  d.edges[2].values.emplace_back(weight, "2");
  return d;
}

TEST_F(PlanarizeTest, CrossedEdgesBecomeChainsInTheirPlace) {
  io::Drawing d = crossedPair();
  const PlanarizeStats stats = planarize(d);
  EXPECT_EQ(stats.nodesIn, 6u);
  EXPECT_EQ(stats.edgesIn, 3u);
  EXPECT_EQ(stats.crossings, 1u);
  EXPECT_EQ(stats.nodesOut, 7u);
  EXPECT_EQ(stats.edgesOut, 5u);

  ASSERT_EQ(d.nodes.size(), 7u);
  const io::Node &crossing = d.nodes[6];
  EXPECT_EQ(crossing.id, "c0");
  ASSERT_TRUE(crossing.position);
  EXPECT_EQ(crossing.position->x, 5.0);
  EXPECT_EQ(crossing.position->y, 5.0);
  EXPECT_TRUE(xText(crossing).empty() && yText(crossing).empty());
  EXPECT_EQ(valueOf(d.nodeKeys, crossing.values, "crossing"), "true");
  EXPECT_EQ(d.nodeKeys[d.nodes[6].values[0].first].type, io::AttributeType::Boolean);
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "crossing"), "(none)");
  EXPECT_EQ(xText(d.nodes[0]), std::to_string(0.0)) << "original texts are kept";

  EXPECT_EQ(edgeEnds(d), (std::vector<std::string>{"a->c0", "c0->b", "e->f", "c->c0", "c0->d"}));
  EXPECT_EQ(edgeIds(d), (std::vector<std::string>{"ab_0", "ab_1", "ef", "cd_0", "cd_1"}));
  for (std::size_t i : {0, 1}) {
    EXPECT_EQ(valueOf(d.edgeKeys, d.edges[i].values, "weight"), "1.5");
    EXPECT_EQ(io::xml::extraText<io::xml::Graphml>(d.edges[i]), "<style>dashed</style>");
  }
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[2].values, "weight"), "(none)");
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[4].values, "weight"), "2");
}

TEST_F(PlanarizeTest, AnEmptyDrawingStaysEmpty) {
  io::Drawing d = makeDrawing({}, {});
  const PlanarizeStats stats = planarize(d);
  EXPECT_EQ(stats.nodesOut + stats.edgesOut + stats.crossings, 0u);
  EXPECT_TRUE(d.nodes.empty() && d.edges.empty());
}

TEST_F(PlanarizeTest, ChainsRunFromSourceToTargetThroughEveryCrossing) {
  // One long edge from right to left, crossed by three short ones that the file lists out of
  // position order.
  io::Drawing d = makeDrawing({{"r", 10, 0},
                               {"l", 0, 0},
                               {"p", 5, -1},
                               {"q", 5.5, 1},
                               {"s", 8, -1},
                               {"t", 8.5, 1},
                               {"u", 2, -1},
                               {"v", 2.5, 1}},
                              {{"long", 0, 1}, {"", 2, 3}, {"", 4, 5}, {"", 6, 7}});
  ASSERT_EQ(planarize(d).crossings, 3u);
  std::vector<double> xs;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(d.edges[i].source, at);
    at = d.edges[i].target;
    xs.push_back(d.nodes[at].position->x);
  }
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(xs, (std::vector<double>{8.25, 5.25, 2.25, 0}));
  EXPECT_EQ(edgeIds(d), (std::vector<std::string>{"long_0", "long_1", "long_2", "long_3", "", "",
                                                  "", "", "", ""}));
}

// Node ids that number the nodes ("n0", "n1", ...; "0", "1", ...) are set aside as their prefix
// while the library runs; they, and ids that almost number them, come back as they were.
TEST_F(PlanarizeTest, NumberingNodeIdsComeBack) {
  const std::vector<std::vector<std::string>> schemes = {{"n0", "n1", "n2", "n3", "n4", "n5"},
                                                         {"0", "1", "2", "3", "4", "5"},
                                                         {"n0", "n1", "n2", "n3", "n4", "n05"},
                                                         {"c0", "c1", "c2", "c3", "c4", "c5"}};
  for (const std::vector<std::string> &ids : schemes) {
    SCOPED_TRACE(ids.back());
    io::Drawing d = crossedPair();
    for (std::size_t i = 0; i < ids.size(); ++i)
      d.nodes[i].id = ids[i];
    planarize(d);
    ASSERT_EQ(d.nodes.size(), 7u);
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(d.nodes[i].id, ids[i]);
    EXPECT_EQ(d.nodes[6].id, ids[0] == "c0" ? "c6" : "c0") << "a free crossing id";
    EXPECT_EQ(edgeEnds(d), (std::vector<std::string>{
                               ids[0] + "->" + d.nodes[6].id, d.nodes[6].id + "->" + ids[1],
                               ids[4] + "->" + ids[5], ids[2] + "->" + d.nodes[6].id,
                               d.nodes[6].id + "->" + ids[3]}));
    EXPECT_EQ(xText(d.nodes[0]), std::to_string(0.0)) << "the position's texts come back too";
  }
}

TEST_F(PlanarizeTest, NewIdsAvoidEveryExistingId) {
  io::Drawing d = crossedPair();
  d.nodes[4].id = "c0";   // a node already named like the first crossing
  d.edges[1].id = "ab_0"; // an edge already named like the first chain piece
  d.nodes[5].id = "cd_1"; // a node named like a chain piece
  planarize(d);
  EXPECT_EQ(d.nodes[6].id, "c1");
  EXPECT_EQ(edgeIds(d), (std::vector<std::string>{"ab_0_1", "ab_1", "ab_0", "cd_0", "cd_1_1"}));
}

// Edge ids of the input as given (empty for none), and the edge origins expected in the result,
// whose edges are ab's two pieces, ef, and cd's two pieces.
struct OriginCase {
  const char *name;
  std::vector<std::string> ids;
  std::vector<std::string> origins;
};

class OriginTest : public PlanarizeTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(OriginTest, OriginIdsNameEachInputElementOnce) {
  io::Drawing d = crossedPair();
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    d.edges[i].id = GetParam().ids[i];
  PlanarizeOptions options;
  options.originKey = "from";
  planarize(d, options);
  std::vector<std::string> nodeOrigins, edgeOrigins, edgeIds;
  for (const io::Node &n : d.nodes)
    nodeOrigins.push_back(valueOf(d.nodeKeys, n.values, "from"));
  for (const io::Edge &e : d.edges) {
    edgeOrigins.push_back(valueOf(d.edgeKeys, e.values, "from"));
    edgeIds.push_back(e.id);
  }
  EXPECT_EQ(nodeOrigins, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "(none)"}));
  EXPECT_EQ(edgeOrigins, GetParam().origins);
  // Ids stay as the file gave them, duplicates included; pieces number theirs.
  const std::vector<std::string> &ids = GetParam().ids;
  const auto piece = [](const std::string &id, int k) {
    return id.empty() ? id : id + "_" + std::to_string(k);
  };
  EXPECT_EQ(edgeIds, (std::vector<std::string>{piece(ids[0], 0), piece(ids[0], 1), ids[1],
                                               piece(ids[2], 0), piece(ids[2], 1)}));
  for (const std::vector<io::AttributeKey> *keys : {&d.nodeKeys, &d.edgeKeys}) {
    const auto key = std::find_if(keys->begin(), keys->end(),
                                  [](const io::AttributeKey &k) { return k.name == "from"; });
    ASSERT_NE(key, keys->end());
    EXPECT_EQ(key->type, io::AttributeType::String);
    EXPECT_TRUE(key->formatId.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeIds, OriginTest,
    ::testing::ValuesIn(std::vector<OriginCase>{
        {"UniqueIdsAreTheOrigins", {"ab", "ef", "cd"}, {"ab", "ab", "ef", "cd", "cd"}},
        {"AMissingIdMakesIndicesTheOrigins", {"ab", "ef", ""}, {"0", "0", "1", "2", "2"}},
        // A file index and an id could name different edges alike, so all go by index.
        {"AnIdLikeAnIndexStillGoesByIndex", {"2", "ef", ""}, {"0", "0", "1", "2", "2"}},
        // NetworkX writes multigraph keys as edge ids: "0" for most edges.
        {"DuplicateIdsMakeIndicesTheOrigins", {"0", "1", "0"}, {"0", "0", "1", "2", "2"}},
        // Ids that number the edges (set aside as their prefix during the run), and ids that
        // almost do.
        {"NumberingIdsAreTheOrigins", {"e0", "e1", "e2"}, {"e0", "e0", "e1", "e2", "e2"}},
        {"AlmostNumberingIdsAreTheOrigins", {"e0", "e1", "e3"}, {"e0", "e0", "e1", "e3", "e3"}},
        {"BareNumbersAreTheOrigins", {"0", "1", "2"}, {"0", "0", "1", "2", "2"}},
    }),
    [](const ::testing::TestParamInfo<OriginCase> &param) { return param.param.name; });

TEST_F(PlanarizeTest, AnExistingBooleanCrossingKeyIsReused) {
  io::Drawing d = crossedPair();
  const std::size_t key = io::Drawing::keyIndex(d.nodeKeys, "crossing", io::AttributeType::Boolean);
  d.nodeKeys[key].formatId = "d7";
  d.nodes[0].values.emplace_back(key, "false");
  planarize(d);
  EXPECT_EQ(d.nodeKeys.size(), 1u);
  EXPECT_EQ(d.nodes[6].values, (io::AttributeValues{{key, "true"}}));
  EXPECT_EQ(d.nodes[0].values, (io::AttributeValues{{key, "false"}}));
}

TEST_F(PlanarizeTest, MissingPositionsAtTheOriginTakePartInTheRun) {
  // "m" has no position; at (0, 0) its edge to (10, 10) crosses the edge (0, 10)-(10, 0).
  io::Drawing d = makeDrawing({{"m", 0, 0}, {"b", 10, 10}, {"c", 0, 10}, {"d", 10, 0}},
                              {{"", 0, 1}, {"", 2, 3}});
  d.nodes[0].position.reset();
  d.nodes[0].record.reset(); // a file without its position has no text of it either
  PlanarizeOptions options;
  options.missingAtOrigin = true;
  EXPECT_EQ(planarize(d, options).crossings, 1u);
  ASSERT_TRUE(d.nodes[0].position);
  EXPECT_EQ(d.nodes[0].position->x, 0.0);
  EXPECT_TRUE(xText(d.nodes[0]).empty());
}

TEST_F(PlanarizeTest, TheRunSeesThePositionsAsTheModeTakesThem) {
  // The crossing of the two diagonals of the double square of side 0.2 is half of 0.2: the
  // double nearest 0.1, exactly. The compatible mode computes on floats: 0.1f.
  for (const crossweave::Mode mode :
       {crossweave::Mode::snap, crossweave::Mode::exact, crossweave::Mode::compatible}) {
    io::Drawing d = makeDrawing({{"a", 0, 0}, {"b", 0.2, 0.2}, {"c", 0, 0.2}, {"d", 0.2, 0}},
                                {{"", 0, 1}, {"", 2, 3}});
    PlanarizeOptions options;
    options.mode = mode;
    brm::SimplePluginProgress progress;
    ASSERT_EQ(planarizeDrawing(d, options, progress).crossings, 1u);
    const double x = d.nodes[4].position->x;
    EXPECT_EQ(x, mode == crossweave::Mode::compatible ? double(0.1f) : 0.1);
    EXPECT_EQ(d.nodes[1].position->x, 0.2) << "original positions keep their double value";
    EXPECT_EQ(xText(d.nodes[1]), std::to_string(0.2)) << "and their text";
  }
}

// Answers BRM_CONTINUE to its first reports, then BRM_STOP.
class StopAfter final : public brm::SimplePluginProgress {
public:
  explicit StopAfter(int reports) : left(reports) {}
  brm::ProgressState reportProgress(std::uint32_t, std::uint32_t) override {
    if (left > 0) {
      --left;
      return brm::BRM_CONTINUE;
    }
    setState(brm::BRM_STOP);
    return brm::BRM_STOP;
  }

private:
  int left;
};

// A stopped run still gives a consistent drawing, with the crossings found until the stop.
TEST_F(PlanarizeTest, AStoppedRunIsAppliedInFull) {
  std::vector<NodeSpec> nodes;
  std::vector<EdgeSpec> edges;
  for (int i = 0; i < 20; ++i) {
    const auto base = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back({"h" + std::to_string(i) + "a", -1, i + 0.5});
    nodes.push_back({"h" + std::to_string(i) + "b", 21, i + 0.5});
    nodes.push_back({"v" + std::to_string(i) + "a", i + 0.5, -1});
    nodes.push_back({"v" + std::to_string(i) + "b", i + 0.5, 21});
    edges.push_back({"h" + std::to_string(i), base, base + 1});
    edges.push_back({"v" + std::to_string(i), base + 2, base + 3});
  }
  io::Drawing full = makeDrawing(nodes, edges), stopped = full;
  EXPECT_EQ(planarize(full).crossings, 400u);
  // A stop a few reports in: the modes that count their own work report row by row here. On
  // one thread, which has found only those rows by then.
  StopAfter stopping(5);
  crossweave::app::PlanarizeOptions oneThread;
  oneThread.threads = 1;
  const std::size_t partial = planarizeDrawing(stopped, oneThread, stopping).crossings;
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, 400u);
  EXPECT_EQ(stopped.nodes.size(), nodes.size() + partial);
  // Every crossing node joins two chains: two pieces end there and two start there.
  std::vector<int> in(stopped.nodes.size()), out(stopped.nodes.size());
  for (const io::Edge &e : stopped.edges)
    ++out[e.source], ++in[e.target];
  for (std::size_t n = nodes.size(); n < stopped.nodes.size(); ++n)
    EXPECT_TRUE(in[n] == 2 && out[n] == 2) << stopped.nodes[n].id;
}

TEST_F(PlanarizeTest, ACancelledRunIsAnError) {
  // Thirty edges through one point: enough pairs for the plug-in to ask for progress.
  std::vector<NodeSpec> nodes;
  std::vector<EdgeSpec> edges;
  for (std::uint32_t i = 0; i < 30; ++i) {
    nodes.push_back({"s" + std::to_string(i), double(i), 0});
    nodes.push_back({"t" + std::to_string(i), double(29 - i), 10});
    edges.push_back({"", 2 * i, 2 * i + 1});
  }
  io::Drawing d = makeDrawing(nodes, edges);
  progress.setState(brm::BRM_CANCEL);
  // The program tells it as its own failure, with the exit status of a failed run.
  try {
    planarize(d);
    ADD_FAILURE() << "a cancelled run gave a result";
  } catch (const Failure &f) {
    EXPECT_EQ(f.outcome(), Outcome::BadInput);
    EXPECT_EQ(f.message(), "crossweave: the Crossweave run was cancelled\n");
  }
}

struct BadDrawing {
  std::string name;
  double x, y;
  bool noPosition;
  std::string message; // a part of the error's text
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const BadDrawing &c, std::ostream *os) { *os << c.name; }

class BadDrawingTest : public PlanarizeTest, public ::testing::WithParamInterface<BadDrawing> {};

TEST_P(BadDrawingTest, IsRefusedNamingTheNode) {
  const BadDrawing &bad = GetParam();
  io::Drawing d = makeDrawing({{"fine", 0, 0}, {"bad", bad.x, bad.y}}, {{"", 0, 1}});
  if (bad.noPosition)
    d.nodes[1].position.reset();
  try {
    PlanarizeOptions options;
    // Values only single precision cannot hold are refused only where it is used.
    options.mode = crossweave::Mode::compatible;
    crossweave::app::prepareDrawing(d, options);
    FAIL() << "accepted";
  } catch (const DrawingError &e) {
    EXPECT_NE(std::string(e.what()).find("'bad'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
  }
}

const double inf = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(Positions, BadDrawingTest,
                         ::testing::ValuesIn(std::vector<BadDrawing>{
                             {"Missing", 0, 0, true, "no position"},
                             {"NaN", std::nan(""), 0, false, "not a finite number"},
                             {"Infinite", 0, -inf, false, "not a finite number"},
                             {"BeyondFloat", 1e39, 0, false, "single-precision"},
                             {"BeyondFloatNegative", 0, -3.5e38, false, "single-precision"},
                             {"ZeroInFloat", 1e-46, 0, false, "takes for 0"}}),
                         [](const ::testing::TestParamInfo<BadDrawing> &c) {
                           return c.param.name;
                         });

struct KeyClash {
  std::string name;
  std::string origin;                // the --origin name
  std::vector<std::string> reserved; // the formats' names
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const KeyClash &c, std::ostream *os) { *os << c.name; }

class KeyClashTest : public ::testing::TestWithParam<KeyClash> {};

TEST_P(KeyClashTest, RefusesTheOriginName) {
  io::Drawing d = crossedPair();
  io::Drawing::keyIndex(d.nodeKeys, "label", io::AttributeType::String);
  PlanarizeOptions options;
  options.originKey = GetParam().origin;
  options.reservedNames = GetParam().reserved;
  EXPECT_THROW(crossweave::app::prepareDrawing(d, options), OptionClash);
}

INSTANTIATE_TEST_SUITE_P(Names, KeyClashTest,
                         ::testing::ValuesIn(std::vector<KeyClash>{
                             {"AnEdgeKey", "weight", {}},
                             {"ANodeKey", "label", {}},
                             {"TheCrossingKey", "crossing", {}},
                             {"AFormatsName", "py", {"px", "py", "id"}}}),
                         [](const ::testing::TestParamInfo<KeyClash> &c) { return c.param.name; });

TEST_F(PlanarizeTest, AFreeOriginNameIsTaken) {
  io::Drawing d = crossedPair();
  PlanarizeOptions options;
  options.originKey = "from";
  options.reservedNames = {"px", "py"};
  EXPECT_NO_THROW(crossweave::app::prepareDrawing(d, options));
}

// A "crossing" key the drawing already has, of `type`: the mark crossing nodes get in it, or
// none when the key cannot hold one.
struct CrossingKeyCase {
  const char *name;
  io::AttributeType type;
  std::optional<std::string> mark;
  const char *existing = nullptr; ///< a value node "a" already holds
};

class CrossingKeyTest : public PlanarizeTest,
                        public ::testing::WithParamInterface<CrossingKeyCase> {};

TEST_P(CrossingKeyTest, IsReusedWhenItCanHoldTheMark) {
  io::Drawing d = crossedPair();
  const std::size_t key = io::Drawing::keyIndex(d.nodeKeys, "crossing", GetParam().type);
  if (GetParam().existing)
    d.nodes[0].values.emplace_back(key, GetParam().existing);
  if (!GetParam().mark) {
    try {
      crossweave::app::prepareDrawing(d, {});
      ADD_FAILURE() << "the key is taken";
    } catch (const DrawingError &e) {
      EXPECT_NE(std::string(e.what()).find("--mark"), std::string::npos) << e.what();
    }
    return;
  }
  planarize(d);
  EXPECT_EQ(d.nodeKeys.size(), 1u);
  EXPECT_EQ(d.nodes[6].values, (io::AttributeValues{{key, *GetParam().mark}}));
}

INSTANTIATE_TEST_SUITE_P(
    Types, CrossingKeyTest,
    ::testing::ValuesIn(std::vector<CrossingKeyCase>{
        // Untyped formats such as DOT read the mark of an earlier run back as a string.
        {"String", io::AttributeType::String, "true"},
        // Formats without Booleans (GML) read it back as an integer.
        {"Int", io::AttributeType::Int, "1"},
        {"Long", io::AttributeType::Long, "1"},
        {"Double", io::AttributeType::Double, std::nullopt},
        // A key that already means something else is no mark.
        {"StringOfOtherValues", io::AttributeType::String, std::nullopt, "maybe"},
        {"StringOfMarks", io::AttributeType::String, "true", "FALSE"},
        {"IntOfOtherValues", io::AttributeType::Int, std::nullopt, "2"},
        {"IntOfMarks", io::AttributeType::Int, "1", "0"},
        {"BooleanAlways", io::AttributeType::Boolean, "true", "false"},
    }),
    [](const ::testing::TestParamInfo<CrossingKeyCase> &c) { return c.param.name; });

TEST_F(PlanarizeTest, TheMarkTakesTheNameItIsGiven) {
  io::Drawing d = crossedPair();
  PlanarizeOptions options;
  options.markKey = "meets";
  planarize(d, options);
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[6].values, "meets"), "true");
  // Writers that draw crossing nodes apart are told the mark by the program.
  io::WriteOptions marked;
  marked.markKey = options.markKey;
  marked.realEnds = &d.realEnds;
  EXPECT_NE(io::writeDot(d, marked).find("c0\t[height=0.05,\n\t\tmeets=true,\n\t\tpos=\"5,5\",\n"
                                         "\t\tshape=point,"),
            std::string::npos)
      << io::writeDot(d, marked);
  options.reservedNames = {"pos"};
  options.markKey = "pos";
  io::Drawing again = crossedPair();
  EXPECT_THROW(crossweave::app::prepareDrawing(again, options), OptionClash);
}

// An edge a--b along the x axis, crossed at x = 10, 60 and 80 by short verticals, with a label:
// the piece holding the midpoint (50, 0) keeps it, whichever the direction of the edge.
class LabelPlacementTest : public PlanarizeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LabelPlacementTest, ALabelStaysOnThePieceWithTheMidpoint) {
  const bool reversed = GetParam();
  io::Drawing d = makeDrawing(
      {{"a", 0, 0},
       {"b", 100, 0},
       {"p", 10, -5},
       {"q", 10, 5},
       {"r", 60, -5},
       {"s", 60, 5},
       {"t", 80, -5},
       {"u", 80, 5}},
      {{"ab", reversed ? 1u : 0u, reversed ? 0u : 1u}, {"pq", 2, 3}, {"rs", 4, 5}, {"tu", 6, 7}});
  const std::size_t label = io::Drawing::keyIndex(d.edgeKeys, "label", io::AttributeType::String);
  const std::size_t xlabel = io::Drawing::keyIndex(d.edgeKeys, "xlabel", io::AttributeType::String);
  const std::size_t weight = io::Drawing::keyIndex(d.edgeKeys, "weight", io::AttributeType::Double);
  d.edges[0].values.emplace_back(label, "L");
  d.edges[0].values.emplace_back(weight, "2");
  d.edges[0].values.emplace_back(xlabel, "X");
  d.edges[1].values.emplace_back(label, "short");
  planarize(d);
  std::vector<std::string> labelled, weighted;
  for (const io::Edge &e : d.edges) {
    const std::string ends = d.nodes[e.source].id + "->" + d.nodes[e.target].id;
    if (valueOf(d.edgeKeys, e.values, "label") == "L" &&
        valueOf(d.edgeKeys, e.values, "xlabel") == "X")
      labelled.push_back(ends);
    if (valueOf(d.edgeKeys, e.values, "weight") == "2")
      weighted.push_back(ends);
  }
  // Crossings are numbered along the edge: c0 at x = 10, c1 at 60, c2 at 80.
  EXPECT_EQ(labelled, (std::vector<std::string>{reversed ? "c1->c0" : "c0->c1"}));
  EXPECT_EQ(weighted.size(), 4u) << "every other value stays on every piece";
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[4].values, "label"), "short")
      << "the label of a crossed edge of two pieces goes on one of them";
}

INSTANTIATE_TEST_SUITE_P(Directions, LabelPlacementTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &c) {
                           return c.param ? "TargetFirst" : "SourceFirst";
                         });

// Every kind of meeting once or twice: the diagonals of a square cross; e lies inside c--d, so
// that e--f touches it; g--h and i--j overlap along 35..40 (i inside g--h, h inside i--j).
io::Drawing meetings() {
  return makeDrawing({{"a", 0, 0},
                      {"b", 10, 10},
                      {"c", 0, 10},
                      {"d", 10, 0},
                      {"e", 2, 8},
                      {"f", 2, 20},
                      {"g", 30, 0},
                      {"h", 40, 0},
                      {"i", 35, 0},
                      {"j", 50, 0},
                      {"k", 0, 5},
                      {"l", 10, 5}},
                     {{"ab", 0, 1},
                      {"cd", 2, 3},
                      {"ef", 4, 5},
                      {"gh", 6, 7},
                      {"ij", 8, 9},
                      // Through the crossing of the diagonals: three pairs at one point.
                      {"kl", 10, 11},
                      // Beside e--f, between its two nodes: the whole edge overlaps.
                      {"fe", 5, 4}});
}

TEST_F(PlanarizeTest, CountsTellEachKindOfMeeting) {
  const crossweave::app::DrawingArrays arrays = crossweave::app::drawingArrays(meetings());
  crossweave::RunSettings settings;
  settings.mode = crossweave::Mode::exact;
  const crossweave::PlanarDrawing exact = crossweave::planarize(arrays.view(), settings);
  const crossweave::app::MeetingCounts c =
      crossweave::app::countMeetings(arrays.view(), exact, true);
  EXPECT_EQ(c.nodes, 12u);
  EXPECT_EQ(c.edges, 7u);
  EXPECT_EQ(c.crossingNodes, 1u);
  EXPECT_EQ(c.crossingPairs, 3u);
  EXPECT_EQ(c.nodesOnEdges, 3u);
  // e--f and f--e both touch c--d at e.
  EXPECT_EQ(c.touchingPairs, 3u);
  EXPECT_EQ(c.overlappingPairs, 2u);
  EXPECT_EQ(crossweave::app::countLine(c),
            "12 nodes, 7 edges: 1 crossing point (3 crossing pairs), 3 touching pairs, "
            "2 overlapping pairs, 3 nodes on edges; 0 of the crossing points at a node's "
            "position");
  EXPECT_EQ(crossweave::app::countJson(c),
            "{\"mode\":\"exact\",\"nodes\":12,\"edges\":7,\"crossing_nodes\":1,"
            "\"crossing_pairs\":3,\"touching_pairs\":3,\"overlapping_pairs\":2,"
            "\"nodes_on_edges\":3,\"crossings_at_nodes\":0,\"stopped\":false}");

  settings.mode = crossweave::Mode::compatible;
  const crossweave::PlanarDrawing compatible = crossweave::planarize(arrays.view(), settings);
  const crossweave::app::MeetingCounts d =
      crossweave::app::countMeetings(arrays.view(), compatible, false);
  // One node per crossing pair, three at the one point; touching and overlapping edges whole.
  EXPECT_EQ(d.crossingNodes, 3u);
  EXPECT_EQ(d.crossingPairs, 3u);
  EXPECT_EQ(d.nodesOnEdges + d.touchingPairs, 0u);
}

// p lies a hair off a--b (its position rounded to a float), on the side away from q: a crossing
// that single precision puts at p's position, and doubles a hair beside it.
TEST_F(PlanarizeTest, CountsTellCrossingsAtANodesPosition) {
  const io::Drawing d = makeDrawing({{"a", 118.98231506347656, 272.1146240234375},
                                     {"b", 184.9775848388672, 301.96002197265625},
                                     {"p", 156.95811462402344, 289.28863525390625},
                                     {"q", 32.76443099975586, 6.583995819091797}},
                                    {{"ab", 0, 1}, {"pq", 2, 3}});
  const crossweave::app::DrawingArrays arrays = crossweave::app::drawingArrays(d);
  for (const bool exact : {true, false}) {
    crossweave::RunSettings settings;
    settings.mode = exact ? crossweave::Mode::exact : crossweave::Mode::compatible;
    const crossweave::app::MeetingCounts c = crossweave::app::countMeetings(
        arrays.view(), crossweave::planarize(arrays.view(), settings), exact);
    EXPECT_EQ(c.crossingNodes, 1u) << exact;
    EXPECT_EQ(c.crossingsOnNodes, exact ? 0u : 1u) << exact;
  }
}

// The hint of a node without a position: the numbers it holds, as the --coordinates to read.
struct HintCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> values;
  const char *says;
};

class PositionHintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(PositionHintTest, NamesTheNodesNumbers) {
  io::Drawing d;
  io::Node n;
  n.id = "a";
  for (const auto &[name, value] : GetParam().values)
    n.values.emplace_back(io::Drawing::keyIndex(d.nodeKeys, name, io::AttributeType::String),
                          value);
  const std::string hint = crossweave::app::positionHint(d, n, " (otherwise)");
  EXPECT_NE(hint.find(GetParam().says), std::string::npos) << hint;
}

INSTANTIATE_TEST_SUITE_P(
    Values, PositionHintTest,
    ::testing::ValuesIn(std::vector<HintCase>{
        {"TwoNumbers", {{"name", "x1"}, {"lon", "8.5"}, {"lat", "-47"}}, "--coordinates lon,lat"},
        {"MoreNumbers", {{"px", "1"}, {"py", "2"}, {"size", "3"}}, "the numbers px, py, size"},
        {"APoint", {{"where", "12.5,3!"}}, "--coordinates where"},
        {"NoNumbers", {{"name", "x"}, {"weight", "1"}}, " (otherwise)"},
    }),
    [](const ::testing::TestParamInfo<HintCase> &c) { return c.param.name; });

} // namespace
