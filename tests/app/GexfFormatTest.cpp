// SPDX-License-Identifier: MIT
// Tests of the GEXF reader and writer: 1.2draft and 1.3 files as NetworkX and Gephi write them,
// round trips, drawings the program changed, drawings from other formats, and bad input.
#include "GexfFormat.h"

#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace crossweave::io {
namespace {

using formattest::addCrossing;
using formattest::difference;
using formattest::keptXml;
using formattest::keyNamed;
using formattest::readFile;
using formattest::valueOf;
using formattest::xText;
using formattest::yText;

const std::filesystem::path samples = formattest::samples("gexf");

// Reads with default options, so positions come from where GEXF itself keeps them. readFile does
// not report a file it cannot open: a mistyped name gives the reader an empty text.
Drawing readSample(const std::string &name) {
  return readGexf(readFile(samples / "valid" / name), {});
}

// Passes no write options, so the writer is given neither the crossing mark nor the chains' real
// ends that programOptions supplies.
Drawing reread(const Drawing &drawing) { return readGexf(writeGexf(drawing), {}); }

// --- what each bad input says ---------------------------------------------------------------

// --- what the reader makes of each tool's files ------------------------------------------------

TEST(GexfRead, NetworkxLabelsWeightsAndViz) {
  const Drawing d = readSample("networkx-1.2draft.gexf");
  EXPECT_FALSE(d.directed);
  ASSERT_EQ(d.nodes.size(), 4u);
  // Node 1 and node 3 have the same x, spelled "10" and "1e1". Comparing texts rather than numbers
  // shows that the file's own spelling is kept; "-0.0" below likewise keeps its sign and its
  // decimal.
  EXPECT_EQ(xText(d.nodes[1]), "10");
  EXPECT_EQ(xText(d.nodes[3]), "1e1");
  EXPECT_EQ(yText(d.nodes[3]), "-0.0");
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "label"), "zero");
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "score"), "3");
  EXPECT_EQ(keyNamed(d.nodeKeys, "score")->type, AttributeType::Long);
  EXPECT_EQ(keyNamed(d.nodeKeys, "ratio")->type, AttributeType::Double);
  EXPECT_EQ(keyNamed(d.nodeKeys, "seen")->type, AttributeType::Boolean);
  EXPECT_EQ(keyNamed(d.nodeKeys, "seen")->formatId, "3");
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[0].values, "weight"), "2.5");
  EXPECT_EQ(keyNamed(d.edgeKeys, "weight")->type, AttributeType::Double);
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[1].values, "label"), "cross");
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[0].values, "colour"), "red");
  // Colour has no place among the drawing's attributes, so it has to survive in the XML kept with
  // the node, from which the writer takes it below.
  EXPECT_NE(keptXml(d.nodes[0]).find("viz:color"), std::string::npos);

  const std::string written = writeGexf(d);
  EXPECT_NE(written.find("<viz:color r=\"255\" g=\"0\" b=\"0\" a=\"1.0\" />"), std::string::npos);
  // A position in the drawing has just x and y. The z here can come back only from the kept XML,
  // with x and y set into the same element.
  EXPECT_NE(written.find("<viz:position x=\"10\" y=\"10\" z=\"0.0\" />"), std::string::npos);
  EXPECT_NE(written.find("<creator>hand-written in the style NetworkX saves</creator>"),
            std::string::npos);
  EXPECT_NE(written.find("<edge id=\"0\" source=\"0\" target=\"1\" weight=\"2.5\">"),
            std::string::npos);
}

TEST(GexfRead, Gephi13NamespacesTypesAndMetaStay) {
  const Drawing d = readSample("gephi-1.3.gexf");
  EXPECT_TRUE(d.directed);
  // This points into d.nodeKeys, so it holds only as long as that vector is not changed. The
  // assertion stops the test before a null pointer is followed.
  const AttributeKey *tags = keyNamed(d.nodeKeys, "Tags");
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->type, AttributeType::String); // liststring has no match in the model
  EXPECT_EQ(tags->defaultValue, "none");
  EXPECT_EQ(keyNamed(d.nodeKeys, "Weight")->defaultValue, "1.5");
  EXPECT_EQ(keyNamed(d.nodeKeys, "Modularity Class")->type, AttributeType::Int);
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "Since"), "2020-01-31");
  EXPECT_EQ(xText(d.nodes[1]), "50.25");
  // The drawing has a single directed flag, which is true here, so an edge that departs from it
  // keeps its own type in its XML.
  EXPECT_NE(keptXml(d.edges[1]).find("type=\"undirected\""), std::string::npos);

  // Tags is a String key in the drawing, yet its declaration must go back as liststring with its
  // options. The writer therefore cannot derive the declared type from the key's type alone. The
  // two positions check that a z is kept where there was one and not invented where there was
  // none.
  const std::string written = writeGexf(d);
  for (const char *kept :
       {"xmlns=\"http://gexf.net/1.3\"", "xmlns:viz=\"http://gexf.net/1.3/viz\"", "version=\"1.3\"",
        "<description>a small directed drawing</description>", "type=\"liststring\"",
        "<options>none|red|blue</options>", "type=\"date\"", "<viz:thickness value=\"2\" />",
        "<viz:position x=\"0.0\" y=\"40.0\" z=\"3.0\" />", "<viz:position x=\"50.25\" y=\"0.0\" />",
        "kind=\"road\"", "<viz:shape value=\"disc\" />"})
    EXPECT_NE(written.find(kept), std::string::npos) << kept;
}

TEST(GexfRead, DeclaredLabelDynamicValuesAndMutualEdges) {
  const Drawing d = readSample("assorted.gexf");
  EXPECT_TRUE(d.directed); // mutual edges go both ways
  // The file declares an attribute titled label, so GEXF's own label stays GEXF's.
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "label"), "capital");
  EXPECT_NE(keptXml(d.nodes[0]).find("label=\"Berlin\""), std::string::npos);
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "country"), "DE");
  // Values over time intervals stay GEXF's too.
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "population"), std::nullopt);
  EXPECT_NE(keptXml(d.nodes[0]).find("value=\"3600000\" start=\"2.0\""), std::string::npos);
  EXPECT_FALSE(d.nodes[2].position.has_value());
  EXPECT_EQ(d.edges[0].id, "");
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[0].values, "weight"), "1");

  // The first edge has no id in the drawing, but the text written for it has one, so a first round
  // trip may add edge ids. The edge that is called x keeps its name.
  const Drawing back = reread(d);
  EXPECT_EQ(back.edges[0].id, "0");
  EXPECT_EQ(back.edges[1].id, "1");
  EXPECT_EQ(back.edges[2].id, "x");
  const std::string written = writeGexf(d);
  EXPECT_NE(written.find("defaultedgetype=\"mutual\""), std::string::npos);
  // This file binds the viz namespace to the prefix v, and positions must be written with the
  // file's prefix, not with a fixed one.
  EXPECT_NE(written.find("<v:position x=\"13.4\" y=\"52.52\" />"), std::string::npos);
  // Each attribute goes back to its own block.
  const std::size_t dynamicBlock = written.find("mode=\"dynamic\">");
  const std::size_t staticBlock = written.find("<attributes class=\"node\" mode=\"static\">");
  const std::size_t population = written.find("title=\"population\"");
  const std::size_t country = written.find("title=\"country\"");
  EXPECT_LT(dynamicBlock, population);
  EXPECT_LT(population, staticBlock);
  EXPECT_LT(staticBlock, country);
}

// Positions in two attributes chosen by title: px is an integer, py has a default, a string
// attribute also titled py is no position, and a's viz:position is left as it is.
const char *const attributePositions = R"(<?xml version="1.0" encoding="UTF-8"?>
<gexf xmlns="http://www.gexf.net/1.2draft" xmlns:viz="http://www.gexf.net/1.2draft/viz">
  <graph defaultedgetype="undirected">
    <attributes class="node">
      <attribute id="s" title="py" type="string"/>
      <attribute id="0" title="px" type="integer"/>
      <attribute id="1" title="py" type="double"><default>4</default></attribute>
    </attributes>
    <nodes>
      <node id="a"><attvalues><attvalue for="0" value="1"/><attvalue for="1" value="2.50"/>
        <attvalue for="s" value="north"/></attvalues><viz:position x="9" y="9" z="1"/></node>
      <node id="b"><attvalues><attvalue for="0" value="3"/></attvalues></node>
      <node id="c"/>
    </nodes>
  </graph>
</gexf>
)";

// Takes the titles of the x and y attributes as one text with a comma between them, such as
// "px,py". The same options are needed to read a written file back, or its positions are not
// looked for in these attributes.
ReadOptions chosenPositions(const std::string &coordinates) {
  ReadOptions options;
  options.positionNames = gexfPositionNames(coordinates);
  return options;
}

TEST(GexfRead, ChosenAttributesHoldThePositionsAndAreWrittenBack) {
  const ReadOptions options = chosenPositions("px,py");
  Drawing d = readGexf(attributePositions, options);
  ASSERT_EQ(d.nodes.size(), 3u);
  // Refers into d.nodes, which addCrossing below makes longer. It must not be used after that
  // call, since growing the vector can move the nodes.
  const Node &a = d.nodes[0];
  ASSERT_TRUE(a.position.has_value());
  EXPECT_EQ(xText(a), "1");
  EXPECT_EQ(yText(a), "2.50");
  // Node b has px 3 and no py value, so the declared default 4 completes it to (3, 4). Node c has
  // neither value, and the default of py alone does not give it a position.
  ASSERT_TRUE(d.nodes[1].position.has_value()) << "y from its attribute's default";
  EXPECT_EQ(d.nodes[1].position->y, 4.0);
  EXPECT_FALSE(d.nodes[2].position.has_value());
  EXPECT_EQ(keyNamed(d.nodeKeys, "px"), nullptr) << "positions are no attribute key";
  // Two attributes are titled py. The double one became the y coordinate, while the string one is
  // still an ordinary key with its value.
  EXPECT_EQ(valueOf(d.nodeKeys, a.values, "py"), "north");

  // With four arguments this is the overload that takes a list of crossed edges. The list is
  // empty, so no edge is split and the drawing just gains a crossing node at (0.5, 3), besides the
  // origin values.
  addCrossing(d, {}, 0.5, 3);
  const std::string written = writeGexf(d);
  EXPECT_NE(written.find("<attribute id=\"0\" title=\"px\" type=\"double\""), std::string::npos)
      << "an integer attribute cannot hold the crossing's 0.5:\n"
      << written;
  EXPECT_NE(written.find("<viz:position x=\"9\" y=\"9\" z=\"1\""), std::string::npos) << written;
  const Drawing back = readGexf(written, options);
  ASSERT_EQ(back.nodes.size(), d.nodes.size());
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    ASSERT_EQ(back.nodes[i].position.has_value(), d.nodes[i].position.has_value()) << i;
    if (d.nodes[i].position) {
      EXPECT_EQ(back.nodes[i].position->x, d.nodes[i].position->x) << i;
      EXPECT_EQ(back.nodes[i].position->y, d.nodes[i].position->y) << i;
    }
  }
  EXPECT_EQ(yText(back.nodes[0]), "2.50");
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[0].values, "py"), "north");
}

// One way to spoil attributePositions: the first occurrence of `change` is replaced by `by`, and
// `message` is a part of the expected complaint. An empty `change` leaves the file as it is, for
// cases where the chosen titles are at fault.
struct ChosenAttributeProblem {
  std::string name, coordinates, change, by, message;
};

// Names the case in test listings.
[[maybe_unused]] void PrintTo(const ChosenAttributeProblem &c, std::ostream *os) { *os << c.name; }

class ChosenAttributeProblemTest : public ::testing::TestWithParam<ChosenAttributeProblem> {};

TEST_P(ChosenAttributeProblemTest, IsRefused) {
  const ChosenAttributeProblem &p = GetParam();
  std::string text = attributePositions;
  // A non-empty `change` must occur in the text, letter for letter. Otherwise find gives npos and
  // replace throws std::out_of_range, which is not the error this test catches.
  if (!p.change.empty())
    text.replace(text.find(p.change), p.change.size(), p.by);
  try {
    readGexf(text, chosenPositions(p.coordinates));
    // FAIL returns from the test, so this is reached and reported only when the reader throws
    // nothing.
    FAIL() << "accepted";
  } catch (const FormatError &e) {
    EXPECT_NE(std::string(e.what()).find(p.message), std::string::npos) << e.what();
    EXPECT_GT(e.line, 0);
  }
}

// Without its default, py is missing for node b, which still has px 3, so the second case fails
// there. The third changes node a's y. The case names become part of the test names, so they must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, ChosenAttributeProblemTest,
    ::testing::ValuesIn(std::vector<ChosenAttributeProblem>{
        {"NoSuchTitle", "px,height", "", "", "no node attribute titled 'height'"},
        {"OneWithoutTheOther", "px,py", "<default>4</default>", "", "has px but no py"},
        {"NotANumber", "px,py", "value=\"2.50\"", "value=\"high\"",
         "not a finite number: 'high'"}}),
    [](const ::testing::TestParamInfo<ChosenAttributeProblem> &c) { return c.param.name; });

// --- drawings the program changed ----------------------------------------------------------------

class GexfPlanarized : public formattest::PlanarizedSample {
protected:
  // The fixture stores plain function pointers, and their types select the writeGexf that returns
  // a string over the one that writes to a stream.
  GexfPlanarized() : PlanarizedSample("gexf", readGexf, writeGexf) {}
};

TEST_P(GexfPlanarized, CrossingNodeIsWhereTheRunPutIt) {
  ASSERT_EQ(back.nodes.size(), original.nodes.size() + 1);
  const Node &crossing = back.nodes.back();
  // The expected id is taken from the changed drawing because addCrossing appends a number to c0
  // if a sample already has a node of that name.
  EXPECT_EQ(crossing.id, changed.nodes.back().id);
  ASSERT_TRUE(crossing.position.has_value());
  // Compared exactly, without a tolerance: the number written must have enough digits to read back
  // as the same double, even for 1/3.
  EXPECT_EQ(crossing.position->x, GetParam().x);
  EXPECT_EQ(crossing.position->y, GetParam().y);
  EXPECT_EQ(valueOf(back.nodeKeys, crossing.values, "crossing"), "true");
  ASSERT_NE(keyNamed(back.nodeKeys, "crossing"), nullptr);
  EXPECT_EQ(keyNamed(back.nodeKeys, "crossing")->type, AttributeType::Boolean);
}

TEST_P(GexfPlanarized, OriginalNodesKeepTheirTextAndAttributes) { expectOriginalNodesKept(); }

// addCrossing leaves the format ids of its new keys empty, so the writer has to choose them. They
// must not collide with the ids the file declares; nodes and edges are checked as separate tables.
TEST_P(GexfPlanarized, NewAttributesGetFreshIds) {
  for (const auto *table : {&back.nodeKeys, &back.edgeKeys}) {
    std::vector<std::string> ids;
    for (const AttributeKey &key : *table)
      if (!key.formatId.empty()) // GEXF's own label and weight have none
        ids.push_back(key.formatId);
    // Sorting puts equal ids next to each other, so adjacent_find reaching the end means that
    // there are no duplicates.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  }
  // The loop above skips empty ids, so it would not notice a new key that got none. This checks
  // that case for origin.
  EXPECT_FALSE(keyNamed(back.nodeKeys, "origin")->formatId.empty());
}

TEST_P(GexfPlanarized, ChainEdgesCarryTheReplacedEdgesAttributes) {
  // An ASSERT inside the helper leaves just the helper. This macro stops the test as well, so that
  // head() and tail() are not used to index an edge list of the wrong length.
  ASSERT_NO_FATAL_FAILURE(expectChainOfTheFirstCrossedEdge());
  for (const Edge *piece : {&head(), &tail()})
    EXPECT_EQ(keptXml(*piece), keptXml(replaced()));
  EXPECT_NE(head().id, tail().id);
}

TEST_P(GexfPlanarized, WritingAgainChangesNothing) {
  // Starts from the drawing already read back, whose edges have ids by now, so difference is not
  // told to tolerate new ones.
  EXPECT_EQ(difference(back, reread(back)), "");
}

// Each row gives the two crossed edges and the crossing point. The first edge must have the lower
// index: a chain takes one place more than its edge, so splitting an earlier edge would shift the
// chain that head() and tail() look for. With edges 1 and 2, the pieces of edge 1 are at 1 and 2,
// and those of edge 2 at 3 and 4.
INSTANTIATE_TEST_SUITE_P(Samples, GexfPlanarized,
                         ::testing::ValuesIn(std::vector<formattest::SampleCrossing>{
                             {"Networkx", "networkx-1.2draft.gexf", 0, 1, 5, 5},
                             {"Gephi13", "gephi-1.3.gexf", 0, 1, 1.0 / 3, 0.1},
                             {"DynamicMutual", "assorted.gexf", 1, 2, 7.875, 50.000001},
                         }),
                         [](const auto &row) { return row.param.name; });

TEST(GexfWrite, ThreadsWriteTheTextOfOne) {
  // More nodes and edges than a thread writes at a time; edges without ids among edges whose
  // ids are the numbers those would get, kept GEXF content, labels, weights and values.
  std::string text = "<gexf xmlns=\"http://gexf.net/1.3\" xmlns:viz=\"http://gexf.net/1.3/viz\" "
                     "version=\"1.3\"><graph><attributes class=\"node\"><attribute id=\"0\" "
                     "title=\"kind\" type=\"string\"/></attributes><nodes>";
  const int n = 7000;
  for (int i = 0; i < n; ++i)
    text += "<node id=\"" + std::to_string(i) + "\" label=\"<" + std::to_string(i % 13) +
            ">\"><attvalues><attvalue for=\"0\" value=\"k" + std::to_string(i % 3) +
            "\"/></attvalues><viz:position x=\"" + std::to_string(i) + ".5\" y=\"" +
            std::to_string(i % 101) + "\" z=\"1\"/>" +
            (i % 5 == 0 ? "<viz:size value=\"2\"/>" : "") + "</node>";
  text += "</nodes><edges>";
  // Edges whose i is a multiple of 3 get no id, the others get 2i: edge 1 is "2", edge 2 is "4",
  // edge 4 is "8". The writer must therefore know the ids of later edges before it numbers an
  // earlier one.
  for (int i = 0; i < 3 * n; ++i)
    text += "<edge " + (i % 3 == 0 ? std::string() : "id=\"" + std::to_string(i * 2) + "\" ") +
            "source=\"" + std::to_string(i % n) + "\" target=\"" + std::to_string((i * 7) % n) +
            "\"" + (i % 4 == 0 ? " weight=\"1.5\"" : "") + "/>";
  text += "</edges></graph></gexf>";
  Drawing d = readGexf(text, {});
  ASSERT_EQ(d.edges.size(), std::size_t(3 * n));
  // Empty until the first pass fills it. The list of thread counts starts with 1, which makes the
  // single-threaded text the one the others are compared with.
  std::string one;
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WriteOptions options;
    options.threads = threads;
    const std::string written = writtenText(writeGexf, d, options);
    if (one.empty()) {
      one = written;
      // The edges without ids (every third) take the numbers no edge has, in order: 0, 1, 3,
      // 5, 6, 7, 9, ... (the others have the even numbers but multiples of 6).
      EXPECT_NE(one.find("<edge id=\"1\" source=\"3\""), std::string::npos);
      EXPECT_NE(one.find("<edge id=\"5\" source=\"9\""), std::string::npos);
      // Each run of six numbers has four free ones, at offsets 0, 1, 3 and 5. Edge 6000 is
      // preceded by 2000 edges without ids, which use up 500 such runs, so it gets 500 * 6 = 3000.
      // A thread that starts in the middle of the edges must arrive at the same number.
      EXPECT_NE(one.find("<edge id=\"3000\" source=\"6000\""), std::string::npos);
    }
    EXPECT_TRUE(written == one); // (too long to print)
  }
  // A value of an undeclared attribute ends the text before its element, on any threads.
  d.nodes[5000].values.emplace_back(7, "v");
  std::string stopped;
  for (unsigned threads : {1u, 4u}) {
    WriteOptions options;
    options.threads = threads;
    // Declared outside the throwing call, so what was written before the error can still be
    // examined. The pass with one thread comes first and sets the text the other must match.
    std::ostringstream out;
    EXPECT_THROW(writeGexf(d, options, out), FormatError);
    if (threads == 1) {
      stopped = out.str();
      EXPECT_NE(stopped.find("<node id=\"4999\""), std::string::npos);
      EXPECT_EQ(stopped.find("<node id=\"5000\""), std::string::npos);
    }
    EXPECT_TRUE(out.str() == stopped);
  }
}

TEST(GexfWrite, FirstPositionsBringTheVizNamespace) {
  Drawing d = readGexf(R"(<gexf xmlns="http://gexf.net/1.3" version="1.3"><graph>
    <nodes><node id="a"/><node id="b"/></nodes><edges><edge id="e" source="a" target="b"/></edges>
    </graph></gexf>)",
                       {});
  EXPECT_FALSE(d.directed); // GEXF's default edge type
  // Set directly, without the texts a reader would keep, so the writer has to spell the number
  // itself. The file declares no viz prefix, and the one added must belong to the file's own GEXF
  // version.
  d.nodes[0].position = Position{1, 2};
  const std::string written = writeGexf(d);
  EXPECT_NE(written.find("xmlns:viz=\"http://gexf.net/1.3/viz\""), std::string::npos);
  const Drawing back = readGexf(written, {});
  EXPECT_EQ(xText(back.nodes[0]), "1");
  EXPECT_FALSE(back.nodes[1].position.has_value());
}

TEST(GexfWrite, IntegerIdTypeGivesWayToTheProgramsIds) {
  Drawing d = readGexf(R"(<gexf xmlns="http://www.gexf.net/1.2draft" version="1.2">
    <graph idtype="integer"><nodes><node id="1"/><node id="2"/><node id="3"/><node id="4"/>
    </nodes><edges><edge id="1" source="1" target="2"/><edge id="2" source="3" target="4"/>
    </edges></graph></gexf>)",
                       {});
  EXPECT_NE(writeGexf(d).find("idtype=\"integer\""), std::string::npos);
  // Five arguments select the overload for two edge indices. It adds node c0 and chain edges such
  // as 1-1 and 1-2, none of which are integers, so the declared id type can no longer stand.
  addCrossing(d, 0, 1, 0, 0);
  EXPECT_NE(writeGexf(d).find("idtype=\"string\""), std::string::npos);
}

// --- drawings from other formats -----------------------------------------------------------------

/// A drawing as the GraphML reader leaves it: GraphML key ids, GraphML records.
Drawing foreignDrawing() {
  Drawing d;
  d.directed = true;
  xml::DrawingRecord<xml::Graphml> skeleton;
  skeleton.skeleton = R"(<crossweave positions="keys"/><graphml/>)";
  formattest::give(d, skeleton);
  // The order in which keys are added fixes the indices that the values below use: for nodes 0 is
  // label and 1 is rank, for edges 0 is weight and 1 is label.
  d.graphKeys.push_back({"title", AttributeType::String, std::nullopt, "d0"});
  d.graphValues.emplace_back(0, "dropped: GEXF has no graph attributes");
  d.nodeKeys.push_back({"label", AttributeType::String, std::nullopt, "d1"});
  d.nodeKeys.push_back({"rank", AttributeType::Int, std::string("0"), "d2"});
  d.edgeKeys.push_back({"weight", AttributeType::Double, std::nullopt, "d3"});
  d.edgeKeys.push_back({"label", AttributeType::String, std::nullopt, "d4"});
  for (const char *id : {"p", "q"}) {
    Node n;
    n.id = id;
    xml::keep<xml::Graphml>(n, std::nullopt,
                            R"(<node><data key="d9"><y:ShapeNode/></data></node>)");
    n.values.emplace_back(0, std::string("Node ") + id);
    d.nodes.push_back(n);
  }
  // Only p gets a rank of its own; q is left to the key's default of 0.
  d.nodes[0].values.emplace_back(1, "4");
  // Replaces the record p got in the loop with one that has a position. The text "1.50"
  // deliberately differs from the shortest form "1.5", so a test can tell whether the writer used
  // the number or another format's text.
  xml::keep<xml::Graphml>(d.nodes[0], formattest::readAs(1.5, -2, "1.50", "-2"),
                          R"(<node><data key="d9"><y:ShapeNode/></data></node>)");
  Edge e;
  e.source = 0;
  e.target = 1;
  e.id = "pq";
  xml::keep<xml::Graphml>(e, R"(<edge directed="false"/>)");
  e.values.emplace_back(0, "0.5");
  e.values.emplace_back(1, "p to q");
  d.edges.push_back(e);
  return d;
}

TEST(GexfWrite, ForeignLabelAndWeightBecomeGexfsOwn) {
  // The drawing has no GEXF record to supply a header, so the writer falls back on its own version
  // and namespace. Everything kept as GraphML must stay out of the text.
  const std::string written = writeGexf(foreignDrawing());
  EXPECT_NE(written.find("xmlns=\"http://www.gexf.net/1.2draft\""), std::string::npos);
  EXPECT_NE(written.find("<node id=\"p\" label=\"Node p\">"), std::string::npos);
  EXPECT_NE(
      written.find("<edge id=\"pq\" source=\"p\" target=\"q\" label=\"p to q\" weight=\"0.5\""),
      std::string::npos);
  EXPECT_NE(written.find("defaultedgetype=\"directed\""), std::string::npos);
  for (const char *foreign : {"ShapeNode", "crossweave positions", "dropped"})
    EXPECT_EQ(written.find(foreign), std::string::npos) << foreign;

  const Drawing back = readGexf(written, {});
  EXPECT_TRUE(back.directed);
  EXPECT_EQ(xText(back.nodes[0]), "1.5") << "the number, not GraphML's text of it";
  EXPECT_FALSE(back.nodes[1].position.has_value());
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[1].values, "label"), "Node q");
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[0].values, "rank"), "4");
  EXPECT_EQ(keyNamed(back.nodeKeys, "rank")->type, AttributeType::Int);
  EXPECT_EQ(keyNamed(back.nodeKeys, "rank")->defaultValue, "0");
  EXPECT_EQ(valueOf(back.edgeKeys, back.edges[0].values, "weight"), "0.5");
}

TEST(GexfWrite, AWeightThatIsNoNumberIsAnAttributeNotGexfsWeight) {
  // GEXF's weight is a finite number: a text key, or a numeric one holding other text (as
  // GraphML files do), is written as a declared attribute and read back as it was.
  const struct {
    const char *name;
    AttributeType type;
    const char *value;
    std::optional<std::string> fallback;
  } cases[] = {
      {"text key", AttributeType::String, "0.5", std::nullopt},
      {"double key, no number", AttributeType::Double, "1.`0", std::nullopt},
      {"double key, not finite", AttributeType::Double, "inf", std::nullopt},
      {"double key, default no number", AttributeType::Double, "0.5", std::string("heavy")},
  };
  for (const auto &c : cases) {
    // Built afresh for each case, so that the type, default and value set here do not carry over
    // to the next one.
    Drawing d = foreignDrawing();
    d.edgeKeys[0].type = c.type;
    d.edgeKeys[0].defaultValue = c.fallback;
    d.edges[0].values = {{0, c.value}, {1, "p to q"}};
    const Drawing back = reread(d);
    const AttributeKey *weight = keyNamed(back.edgeKeys, "weight");
    ASSERT_NE(weight, nullptr) << c.name;
    // GEXF's own weight is read as a key without a format id, so a non-empty id shows that the
    // value went through a declared attribute. In the last case the value 0.5 is a number, but the
    // default is not, and that alone rules out GEXF's weight.
    EXPECT_FALSE(weight->formatId.empty()) << c.name << ": read back as a declared attribute";
    EXPECT_EQ(valueOf(back.edgeKeys, back.edges[0].values, "weight"), c.value) << c.name;
  }
}

TEST(GexfWrite, ValueOfAnUndeclaredKeyIsRefused) {
  Drawing d = foreignDrawing();
  // The drawing has two edge keys, with indices 0 and 1, so there is no declaration that index 9
  // could refer to.
  d.edges[0].values.emplace_back(9, "lost");
  EXPECT_THROW(writeGexf(d), FormatError);
}

} // namespace
} // namespace crossweave::io

namespace crossweave::io {
namespace {

TEST(GexfWrite, GraphAttributesKeepTheirOwnBlock) {
  Drawing d =
      readGexf(readFile(formattest::samples("gexf") / "valid" / "graph-class-attributes.gexf"), {});
  // Adds the node keys crossing and origin, so the writer has new declarations to place although
  // the file also has a block for the graph.
  formattest::addCrossing(d, 0, 1, 5, 5);
  const std::string written = writeGexf(d);
  // The graph's block holds its one declaration; node declarations, new ones too, go to theirs.
  const std::size_t graphBlock = written.find("<attributes class=\"graph\">");
  const std::size_t nodeBlock = written.find("<attributes class=\"node\"");
  ASSERT_NE(graphBlock, std::string::npos);
  ASSERT_NE(nodeBlock, std::string::npos);
  // The slice from the start of the graph's block to the start of the nodes' block, which relies
  // on the graph's block coming first.
  const std::string graphPart = written.substr(graphBlock, nodeBlock - graphBlock);
  EXPECT_NE(graphPart.find("title=\"author\""), std::string::npos);
  EXPECT_EQ(graphPart.find("title=\"kind\""), std::string::npos) << graphPart;
  EXPECT_EQ(graphPart.find("title=\"crossing\""), std::string::npos) << graphPart;
  // Looks up values read from the new text by the keys of the old drawing, so it also needs kind
  // to have the same index in both.
  EXPECT_EQ(formattest::valueOf(d.nodeKeys, readGexf(written, {}).nodes[0].values, "kind"), "left");
}

} // namespace
} // namespace crossweave::io
