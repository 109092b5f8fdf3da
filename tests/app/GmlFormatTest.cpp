// SPDX-License-Identifier: MIT
// Tests of the GML reader and writer: files as NetworkX and igraph write them, what is kept as
// GML text, what each bad input says, and a planarized drawing written back.
#include "GmlFormat.h"

#include "FormatTestSupport.h"
#include "gml/Records.h"

#include <gtest/gtest.h>

namespace crossweave::io {
namespace {

using formattest::nodeNamed;
using formattest::readFile;
using formattest::valueOf;
using formattest::yText;

const std::filesystem::path samples = formattest::samples("gml");

Drawing readSample(const std::string &name, const std::string &coordinates = "") {
  ReadOptions options;
  options.positionNames = gmlPositionNames(coordinates);
  return readGml(readFile(samples / "valid" / name), options);
}

/// What the reader kept of an element as GML text, or none.
const gml::NodeRecord *recordOf(const Node &node) { return io::recordOf<gml::NodeRecord>(node); }
const gml::EdgeRecord *recordOf(const Edge &edge) { return io::recordOf<gml::EdgeRecord>(edge); }

// --- what the reader makes of each tool's files ------------------------------------------------

TEST(GmlRead, NetworkxGraphicsLabelsListsAndMultigraph) {
  const Drawing d = readSample("networkx.gml");
  ASSERT_EQ(d.nodes.size(), 2u);
  EXPECT_FALSE(d.directed);
  // graphics [ x y ] is the position; the node's own x and y that differ stay values.
  const Node &b = nodeNamed(d, "1");
  ASSERT_TRUE(b.position);
  EXPECT_EQ(b.position->x, 1.0);
  EXPECT_EQ(yText(b), "2.0");
  EXPECT_EQ(valueOf(d.nodeKeys, b.values, "x"), "2");
  EXPECT_EQ(valueOf(d.nodeKeys, b.values, "label"), "b");
  // A key given twice (a Python list) is no attribute: it stays GML text.
  const Node &a = nodeNamed(d, "0");
  EXPECT_EQ(valueOf(d.nodeKeys, a.values, "tags"), std::nullopt);
  ASSERT_TRUE(recordOf(a));
  EXPECT_EQ(recordOf(a)->pairs, (std::vector<std::string>{"tags 1", "tags 2"}));
  ASSERT_TRUE(recordOf(b));
  EXPECT_EQ(recordOf(b)->graphicsRest, " w 3") << "the rest of its graphics beside x and y";
  // Edges with nothing beyond attributes keep no record.
  EXPECT_FALSE(d.edges[0].record);
  const auto *record = io::recordOf<gml::DrawingRecord>(d);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->multigraph);
  EXPECT_EQ(record->positions, gml::PositionPlace::Graphics);
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[1].values, "key"), "1");
  EXPECT_EQ(formattest::keyNamed(d.edgeKeys, "weight")->type, AttributeType::Double);
  EXPECT_EQ(formattest::keyNamed(d.graphKeys, "name")->type, AttributeType::String);
}

TEST(GmlRead, IgraphPositionsInTheNodesValues) {
  const Drawing d = readSample("igraph.gml");
  EXPECT_TRUE(d.directed);
  ASSERT_EQ(d.nodes.size(), 3u);
  EXPECT_EQ(d.nodes[1].position->x, 1.5);
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[1].values, "x"), std::nullopt);
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[1].values, "name"), "q");
  EXPECT_EQ(formattest::keyNamed(d.edgeKeys, "w")->type, AttributeType::Int);
  // Written back as igraph reads positions: x and y of the node, no graphics.
  const std::string written = writeGml(d, formattest::programOptions(d));
  EXPECT_EQ(written.find("graphics"), std::string::npos);
  EXPECT_NE(written.find("    x 1.5\n    y 1\n"), std::string::npos);
  EXPECT_EQ(written.find("Creator \"igraph"), 0u);
}

TEST(GmlRead, EntitiesNestedListsAndEdgeGraphics) {
  const Drawing d = readSample("assorted.gml");
  EXPECT_EQ(valueOf(d.graphKeys, d.graphValues, "comment"), "quotes \"inside\", & an \xC3\xA9");
  const Node &left = nodeNamed(d, "10");
  EXPECT_EQ(left.position->y, 20.0);
  EXPECT_EQ(yText(left), "2e1");
  ASSERT_TRUE(recordOf(left));
  EXPECT_EQ(recordOf(left)->graphicsRest, " type \"oval\" fill \"#ff0000\"");
  EXPECT_EQ(d.edges[0].id, "7");
  ASSERT_TRUE(recordOf(d.edges[0]));
  EXPECT_EQ(recordOf(d.edges[0])->graphics.value_or("").find("graphics [ width 2 Line"), 0u);
  // An edge may name its ends in either order of keys.
  EXPECT_EQ(d.nodes[d.edges[1].source].id, "20");
  const std::string written = writeGml(d, formattest::programOptions(d));
  EXPECT_NE(written.find("graphics [ x -1.5 y 2e1 type \"oval\" fill \"#ff0000\" ]"),
            std::string::npos);
  EXPECT_NE(written.find("nested [ deeper [ value 1 ] ]"), std::string::npos);
  EXPECT_NE(written.find("&quot;inside&quot;, &amp; an &#233;"), std::string::npos);
}

TEST(GmlRead, CoordinatesOptionNamesTheNodesValues) {
  const Drawing d = readSample("networkx.gml", "x,y");
  const Node &b = nodeNamed(d, "1");
  EXPECT_EQ(b.position->x, 2.0);
  EXPECT_EQ(b.position->y, 3.0);
  // The graphics record is then one more list, kept whole.
  ASSERT_TRUE(recordOf(b));
  EXPECT_EQ(recordOf(b)->graphicsRest, "");
  EXPECT_EQ(recordOf(b)->pairs, (std::vector<std::string>{"graphics [ x 1.0 y 2.0 w 3 ]"}));
}

TEST(GmlWrite, ChosenPositionValuesAreWrittenUnderTheirNames) {
  ReadOptions options;
  options.positionNames = gmlPositionNames("px,py");
  Drawing d = readGml("graph [ node [ id 0 px 0 py 0.5 x \"left\" ] ]", options);
  formattest::addCrossing(d, {}, 0.25, 1);
  const std::string written = writeGml(d, formattest::programOptions(d));
  EXPECT_EQ(written.find("graphics"), std::string::npos) << written;
  const Drawing back = readGml(written, options);
  ASSERT_EQ(back.nodes.size(), 2u) << written;
  ASSERT_TRUE(back.nodes[0].position.has_value()) << written;
  EXPECT_EQ(yText(back.nodes[0]), "0.5");
  ASSERT_TRUE(back.nodes[1].position.has_value()) << written;
  EXPECT_EQ(back.nodes[1].position->x, 0.25);
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[0].values, "x"), "left");
}

// --- what the writer makes of drawings from elsewhere --------------------------------------------

TEST(GmlWrite, IdsAreIntegersAndOtherIdsBecomeLabels) {
  Drawing d;
  for (const char *id : {"n0", "7", "n2"}) {
    Node n;
    n.id = id;
    n.position = Position{1, 2};
    d.nodes.push_back(n);
  }
  d.edges.push_back(Edge{"", 0, 1, {}, {}});
  d.edges.push_back(Edge{"", 1, 0, {}, {}});
  d.directed = false;
  const std::size_t flag = Drawing::keyIndex(d.nodeKeys, "crossing", AttributeType::Boolean);
  d.nodes[2].values.emplace_back(flag, "true");
  const Drawing back = readGml(writeGml(d, formattest::programOptions(d)), {});
  ASSERT_EQ(back.nodes.size(), 3u);
  EXPECT_EQ(back.nodes[1].id, "7");
  EXPECT_NE(back.nodes[0].id, back.nodes[2].id);
  EXPECT_NE(back.nodes[0].id, "7");
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[0].values, "label"), "n0");
  // A drawing from elsewhere labels every node, also one whose id is an integer: NetworkX's reader
  // refuses nodes without a label.
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[1].values, "label"), "7");
  // Booleans are integers in GML.
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[2].values, "crossing"), "1");
  // Two edges between one pair: NetworkX reads them only from a multigraph.
  EXPECT_EQ(valueOf(back.graphKeys, back.graphValues, "multigraph"), std::nullopt);
  EXPECT_NE(writeGml(back, formattest::programOptions(back)).find("multigraph 1"),
            std::string::npos);
}

struct WrittenValue {
  const char *name;
  AttributeType type;
  std::string value, text;
};

class GmlValue : public ::testing::TestWithParam<WrittenValue> {};

TEST_P(GmlValue, IsWrittenAsGmlReadsIt) {
  Drawing d;
  d.nodes.push_back(Node{"a", Position{0, 0}, {}, {}});
  const std::size_t key = Drawing::keyIndex(d.nodeKeys, "v", GetParam().type);
  d.nodes[0].values.emplace_back(key, GetParam().value);
  EXPECT_NE(writeGml(d, formattest::programOptions(d)).find("\n    v " + GetParam().text + "\n"),
            std::string::npos)
      << writeGml(d, formattest::programOptions(d));
}

INSTANTIATE_TEST_SUITE_P(Values, GmlValue,
                         ::testing::ValuesIn(std::vector<WrittenValue>{
                             {"Integer", AttributeType::Int, "-12", "-12"},
                             {"IntegerTypedWord", AttributeType::Long, "many", "\"many\""},
                             {"Real", AttributeType::Double, "2.5e-3", "2.5e-3"},
                             {"RealNotFinite", AttributeType::Double, "1e400", "\"1e400\""},
                             {"True", AttributeType::Boolean, "true", "1"},
                             {"False", AttributeType::Boolean, "false", "0"},
                             {"StringWithQuote", AttributeType::String, "say \"hi\" & go",
                              "\"say &quot;hi&quot; &amp; go\""},
                             {"StringNotAscii", AttributeType::String, "\xE2\x82\xAC and \xC3\xA9",
                              "\"&#8364; and &#233;\""},
                             {"StringWithNewline", AttributeType::String, "a\nb", "\"a&#10;b\""},
                         }),
                         [](const auto &row) { return std::string(row.param.name); });

// --- what each bad input says ---------------------------------------------------------------

TEST(GmlRead, DeepListsAreRefusedNotRecursedInto) {
  std::string text = "graph [ x ";
  for (int i = 0; i < 5000; ++i)
    text += "[ a ";
  formattest::expectRefusedWith([&] { readGml(text, {}); }, "nest deeper than", 1, std::nullopt);
}

// --- a planarized drawing ---------------------------------------------------------------------

class GmlPlanarized : public formattest::PlanarizedSample {
protected:
  GmlPlanarized() : PlanarizedSample("gml", readGml, writeGml) {}
};

TEST_P(GmlPlanarized, KeepsTheOriginalsAndChainsTheCrossedEdge) {
  expectOriginalNodesKept();
  expectChainOfTheFirstCrossedEdge();
  // What each node kept as GML text comes back with it.
  for (std::size_t i = 0; i < original.nodes.size(); ++i) {
    const gml::NodeRecord *before = recordOf(original.nodes[i]), *after = recordOf(back.nodes[i]);
    ASSERT_EQ(before == nullptr, after == nullptr) << original.nodes[i].id;
    if (before) {
      EXPECT_EQ(after->graphicsRest, before->graphicsRest);
      EXPECT_EQ(after->pairs, before->pairs);
    }
  }
  const Node &crossing = back.nodes.back();
  ASSERT_TRUE(crossing.position);
  EXPECT_EQ(crossing.position->x, GetParam().x);
  EXPECT_EQ(crossing.position->y, GetParam().y);
  EXPECT_EQ(valueOf(back.nodeKeys, crossing.values, "crossing"), "1");
  // The crossing's id "c0" is no GML id; it comes back as its label.
  EXPECT_EQ(valueOf(back.nodeKeys, crossing.values, "label"), "c0");
}

TEST_P(GmlPlanarized, PiecesLeaveTheReplacedEdgesLineOut) {
  // Its graphics drew the whole edge; kept, it would draw each piece along the old line. The
  // pieces share the edge's record, which the writer then reads for the other pairs.
  ASSERT_TRUE(recordOf(replaced()) && recordOf(replaced())->graphics);
  EXPECT_EQ(changed.edges[GetParam().first].record, replaced().record);
  for (const Edge *piece : {&head(), &tail()})
    EXPECT_FALSE(recordOf(*piece) && recordOf(*piece)->graphics);
  EXPECT_EQ(writtenText(writeGml, back), written);
}

INSTANTIATE_TEST_SUITE_P(Samples, GmlPlanarized,
                         ::testing::ValuesIn(std::vector<formattest::SampleCrossing>{
                             {"Assorted", "assorted.gml", 0, 1, 1.25, 10.125},
                         }),
                         [](const auto &row) { return row.param.name; });

} // namespace
} // namespace crossweave::io
