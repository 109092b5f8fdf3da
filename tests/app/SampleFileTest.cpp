// SPDX-License-Identifier: MIT
// Every sample file of every format, through the format table: the valid ones survive a round
// trip and settle, the invalid ones are refused at a line.
#include "Formats.h"
#include "XmlSupport.h"

#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace crossweave::io {
namespace {

using formattest::readFile;

struct SampleFile {
  std::string format, kind, file;
};

void PrintTo(const SampleFile &s, std::ostream *out) {
  *out << s.format << '/' << s.kind << '/' << s.file;
}

// The sample files of one kind, of every format in the table that has a folder of them.
std::vector<SampleFile> sampleFiles(const char *kind) {
  std::vector<SampleFile> rows;
  for (const Format &f : formats()) {
    const std::filesystem::path dir = formattest::samples(f.name) / kind;
    if (std::filesystem::is_directory(dir))
      for (const std::string &file : formattest::fileNames(dir))
        rows.push_back({f.name, kind, file});
  }
  return rows;
}

std::string rowName(const ::testing::TestParamInfo<SampleFile> &row) {
  return row.param.format + "_" + formattest::testName(row.param.file);
}

const Format &formatOf(const SampleFile &s) {
  const Format *f = formatByName(s.format);
  if (!f)
    throw std::runtime_error("no format " + s.format);
  return *f;
}

std::string text(const SampleFile &s) {
  return readFile(formattest::samples(s.format) / s.kind / s.file);
}

class ValidSample : public ::testing::TestWithParam<SampleFile> {};

TEST_P(ValidSample, RoundTripKeepsEverythingAndSettles) {
  const Format &format = formatOf(GetParam());
  const Drawing read = format.read(text(GetParam()), {});
  EXPECT_EQ(formattest::readFormat(read), format.name);
  const std::string written = writtenText(format.write, read);
  const Drawing again = format.read(written, {});
  if (format.name == "dot") {
    // Subgraphs' members are written first and edges grouped by tail: the order may change.
    EXPECT_EQ(formattest::describe(again, false), formattest::describe(read, false));
  } else if (format.name == "json") {
    // An element's values come back in the document's member order.
    EXPECT_EQ(formattest::describe(again), formattest::describe(read));
  } else {
    // Edges the file left without ids may get some (GEXF wants them).
    EXPECT_EQ(formattest::difference(read, again, true), "");
  }
  EXPECT_EQ(writtenText(format.write, again), written);
}

INSTANTIATE_TEST_SUITE_P(Files, ValidSample, ::testing::ValuesIn(sampleFiles("valid")), rowName);

// The positions of a drawing's nodes that have one, sorted: writers may change the node order
// (DOT) and the ids (GML), never the positions.
std::vector<std::pair<double, double>> positions(const Drawing &d) {
  std::vector<std::pair<double, double>> found;
  for (const Node &n : d.nodes)
    if (n.position)
      found.emplace_back(n.position->x, n.position->y);
  std::sort(found.begin(), found.end());
  return found;
}

/// `d` without any format's records: what every format reads of it alike.
Drawing withoutRecords(Drawing d) {
  d.record.reset();
  for (Node &n : d.nodes)
    n.record.reset();
  for (Edge &e : d.edges)
    e.record.reset();
  return d;
}

// Each valid sample in every format, handed as it was read to every writer through the table
// (and also with the nodes that have no position placed at the origin as --missing-position=origin
// does): every writer's text is read back by its own reader, with the same elements and
// positions, and a writer of another format writes what it writes of the drawing without the
// reading format's records.
TEST_P(ValidSample, EveryFormatReadsBackWhatItsWriterMakesOfIt) {
  const Format &from = formatOf(GetParam());
  const Drawing read = from.read(text(GetParam()), {});
  Drawing placed = read;
  for (Node &n : placed.nodes)
    if (!n.position)
      n.position = Position{};
  const Drawing *const drawings[] = {&read, &placed};
  for (const Drawing *drawing : drawings)
    for (const Format &to : formats()) {
      SCOPED_TRACE(to.name + (drawing == &placed ? ", missing positions placed" : ""));
      const Drawing &written = *drawing;
      std::string file;
      try {
        file = writtenText(to.write, written);
      } catch (const FormatError &) {
        continue; // a drawing the format cannot hold is refused before anything is written
      }
      Drawing back;
      ASSERT_NO_THROW(back = to.read(file, {})) << file;
      EXPECT_EQ(back.nodes.size(), written.nodes.size()) << file;
      EXPECT_EQ(back.edges.size(), written.edges.size()) << file;
      EXPECT_EQ(positions(back), positions(written)) << file;
      // The reading format's records are no other writer's: its file is the one it writes of the
      // drawing without them.
      if (to.name != from.name) {
        EXPECT_EQ(file, writtenText(to.write, withoutRecords(written)));
      }
    }
}

// One small drawing per format whose texts only that format keeps (positions spelt unlike any
// writer spells them, graphics, subgraphs, members and pairs the model has no field for), and
// those texts.
struct ForeignTexts {
  std::string format, text;
  std::vector<std::string> own;
};

void PrintTo(const ForeignTexts &f, std::ostream *out) { *out << f.format; }

class ForeignWriters : public ::testing::TestWithParam<ForeignTexts> {};

// Handed straight to every other format's writer, the drawing comes out with none of the
// reading format's texts, and the file reads back with the same nodes, edges and positions.
TEST_P(ForeignWriters, WriteNoTextOfTheReadingFormat) {
  const ForeignTexts &row = GetParam();
  const Drawing read = formatByName(row.format)->read(row.text, {});
  ASSERT_EQ(read.nodes.size(), 3u);
  ASSERT_EQ(read.edges.size(), 2u);
  // The texts are the reading format's to keep: its own writer writes them back.
  const std::string again = writtenText(formatByName(row.format)->write, read);
  for (const std::string &own : row.own) {
    EXPECT_NE(again.find(own), std::string::npos) << own << " in\n" << again;
  }
  for (const Format &to : formats()) {
    if (to.name == row.format)
      continue;
    SCOPED_TRACE(row.format + " to " + to.name);
    const std::string file = writtenText(to.write, read);
    for (const std::string &own : row.own) {
      EXPECT_EQ(file.find(own), std::string::npos) << own << " in\n" << file;
    }
    const Drawing back = to.read(file, {});
    ASSERT_EQ(back.nodes.size(), read.nodes.size()) << file;
    ASSERT_EQ(back.edges.size(), read.edges.size()) << file;
    EXPECT_EQ(positions(back), positions(read)) << file;
    // The same edges: each between the nodes at the same positions.
    const auto ends = [](const Drawing &d) {
      std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> found;
      for (const Edge &e : d.edges) {
        const Position a = d.nodes[e.source].position.value_or(Position{}),
                       b = d.nodes[e.target].position.value_or(Position{});
        found.push_back({{a.x, a.y}, {b.x, b.y}});
      }
      std::sort(found.begin(), found.end());
      return found;
    };
    EXPECT_EQ(ends(back), ends(read)) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ForeignWriters,
    ::testing::Values(
        ForeignTexts{"graphml",
                     R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns" xmlns:y="http://www.yworks.com/xml/graphml">
  <key id="kx" for="node" attr.name="x" attr.type="double"/>
  <key id="ky" for="node" attr.name="y" attr.type="double"/>
  <key id="g" for="node" yfiles.type="nodegraphics"/>
  <key id="eg" for="edge" yfiles.type="edgegraphics"/>
  <graph edgedefault="undirected">
    <node id="a"><data key="kx">1.50</data><data key="ky">+2.0</data>
      <data key="g"><y:ShapeNode><y:Fill color="#FF0000"/></y:ShapeNode></data></node>
    <node id="b"><data key="kx">4.25E0</data><data key="ky">-0.5</data></node>
    <node id="c"><data key="kx">0</data><data key="ky">7</data></node>
    <edge source="a" target="b"><data key="eg"><y:PolyLineEdge/></data></edge>
    <edge source="b" target="c"/>
  </graph>
</graphml>
)",
                     {"1.50", "+2.0", "4.25E0", "ShapeNode", "#FF0000", "PolyLineEdge"}},
        ForeignTexts{"gexf",
                     R"(<?xml version="1.0" encoding="UTF-8"?>
<gexf xmlns="http://www.gexf.net/1.2draft" xmlns:viz="http://www.gexf.net/1.2draft/viz" version="1.2">
  <meta><creator>a tool of its own</creator></meta>
  <graph defaultedgetype="undirected">
    <nodes>
      <node id="a"><viz:position x="1.50" y="2.0E0" z="9.75"/><viz:color r="1" g="2" b="3"/></node>
      <node id="b"><viz:position x="4.25" y="-0.50"/></node>
      <node id="c"><viz:position x="0" y="7"/></node>
    </nodes>
    <edges><edge id="0" source="a" target="b"/><edge id="1" source="b" target="c"/></edges>
  </graph>
</gexf>
)",
                     {"1.50", "2.0E0", "9.75", "-0.50", "viz:color", "a tool of its own"}},
        ForeignTexts{"dot",
                     R"(graph {
  a [pos="1.5,2!"];
  b [pos="4.25,-0.50!"];
  c [pos="0,7!"];
  subgraph cluster_q { label=quarter; a -- b }
  b -- c;
}
)",
                     {"1.5,2!", "4.25,-0.50!", "0,7!", "-0.50", "cluster_q", "quarter"}},
        ForeignTexts{"json",
                     R"({"directed": false, "nodes": [
  {"id": "a", "x": 1.50, "y": 2e0},
  {"id": "b", "x": 4.25, "y": -0.50},
  {"id": "c", "x": 0, "y": 7}],
 "links": [{"source": "a", "target": "b"}, {"source": "b", "target": "c"}],
 "layout": {"engine": "a tool of its own"}}
)",
                     {"1.50", "2e0", "-0.50", "a tool of its own"}},
        ForeignTexts{"gml",
                     R"(graph [
  node [ id 1 graphics [ x 1.50 y 2.0E0 fill "#ABCDEF" ] tags "p" tags "q" ]
  node [ id 2 graphics [ x 4.25 y -0.50 ] ]
  node [ id 3 graphics [ x 0 y 7 ] ]
  edge [ source 1 target 2 graphics [ width 3.5 ] ]
  edge [ source 2 target 3 ]
]
)",
                     {"1.50", "2.0E0", "-0.50", "#ABCDEF", "width 3.5"}}),
    [](const auto &row) { return row.param.format; });

// Content the model keeps as read (unknown elements), nested deep and wide, in a node and beside
// the graph: written back about as large as it was read, where an indentation per level on each
// of its lines made a megabyte into a hundred, and read back the same.
struct DeepContent {
  std::string format, name, head, tail;
};

class DeepKeptContent : public ::testing::TestWithParam<DeepContent> {};

TEST_P(DeepKeptContent, IsWrittenOnce) {
  const DeepContent &c = GetParam();
  std::string deep;
  for (int level = 0; level < 200; ++level)
    deep += "<k>t";
  for (int leaf = 0; leaf < 100000; ++leaf)
    deep += "<b/>";
  for (int level = 0; level < 200; ++level)
    deep += "</k>";
  const std::string file = c.head + deep + c.tail;
  ASSERT_LT(file.size(), std::size_t(maxXmlDepth) * 10000);
  const Format &format = formatOf({c.format, "", ""});
  const Drawing read = format.read(file, {});
  const std::string written = writtenText(format.write, read);
  EXPECT_LT(written.size(), file.size() + 2000);
  const std::string before = formattest::describe(read);
  const std::string after = formattest::describe(format.read(written, {}));
  // (Not EXPECT_EQ: the texts are a megabyte each.)
  EXPECT_TRUE(after == before) << "read back differently";
}

INSTANTIATE_TEST_SUITE_P(
    XmlFormats, DeepKeptContent,
    ::testing::ValuesIn(std::vector<DeepContent>{
        {"graphml", "InANode",
         "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"><graph><node id=\"a\">",
         "</node></graph></graphml>"},
        {"graphml", "BesideTheGraph", "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">",
         "<graph><node id=\"a\"/></graph></graphml>"},
        {"gexf", "InANode",
         "<gexf xmlns=\"http://gexf.net/1.3\" version=\"1.3\"><graph "
         "defaultedgetype=\"undirected\">"
         "<nodes><node id=\"a\">",
         "</node></nodes></graph></gexf>"},
    }),
    [](const auto &row) { return row.param.format + "_" + row.param.name; });

class InvalidSample : public ::testing::TestWithParam<SampleFile> {};

TEST_P(InvalidSample, IsRefusedNamingALine) {
  const Format &format = formatOf(GetParam());
  // cgraph's messages name lines only.
  formattest::expectRefusedNamingALine([&] { format.read(text(GetParam()), {}); },
                                       format.name != "dot");
}

INSTANTIATE_TEST_SUITE_P(Files, InvalidSample, ::testing::ValuesIn(sampleFiles("invalid")),
                         rowName);

// A node without a position, or with one beyond single precision, in each format: with the
// run's options the reader names it at its line (it alone knows the place).
struct PlacedProblem {
  std::string format, name, text, message;
  long line;
};

class PositionProblem : public ::testing::TestWithParam<PlacedProblem> {};

TEST_P(PositionProblem, IsNamedAtTheNode) {
  const PlacedProblem &p = GetParam();
  const Format &format = formatOf({p.format, "", ""});
  ReadOptions options;
  EXPECT_NO_THROW(format.read(p.text, options)) << "only the run's options make it an error";
  options.positionsRequired = true;
  options.singlePrecision = true;
  formattest::expectRefusedWith([&] { format.read(p.text, options); }, p.message, p.line,
                                std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PositionProblem,
    ::testing::ValuesIn(std::vector<PlacedProblem>{
        {"graphml", "Missing",
         "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
         "<key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
         "<key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
         "<graph edgedefault=\"undirected\">\n"
         "<node id=\"a\"><data key=\"x\">0</data><data key=\"y\">0</data></node>\n"
         "<node id=\"zz\"/>\n</graph></graphml>\n",
         "node 'zz' has no position", 6},
        {"gexf", "TooLarge",
         "<gexf xmlns=\"http://gexf.net/1.3\" xmlns:viz=\"http://gexf.net/1.3/viz\">\n"
         "<graph><nodes>\n<node id=\"a\"><viz:position x=\"1e39\" y=\"0\"/></node>\n"
         "</nodes></graph></gexf>\n",
         "node 'a' has a position too large for single-precision", 3},
        {"dot", "Missing", "graph {\n a [pos=\"0,0\"]\n zz\n}\n", "node 'zz' has no position", 3},
        {"json", "TooLarge", "{\"nodes\": [\n {\"id\": \"a\", \"x\": 0, \"y\": -1e39}]}",
         "too large for single-precision", 2},
        {"gml", "Missing", "graph [\n node [ id 1 x 0 y 0 ]\n node [ id 2 ]\n]\n",
         "node '2' has no position", 3},
    }),
    [](const auto &row) { return row.param.format + "_" + row.param.name; });

// What each bad sample file says, and where.
struct BadSample {
  std::string format, name, file, message;
  long line, column; ///< column 0: not checked
};

void PrintTo(const BadSample &bad, std::ostream *out) { *out << bad.format << '/' << bad.file; }

class BadSampleMessage : public ::testing::TestWithParam<BadSample> {};

TEST_P(BadSampleMessage, SaysWhatAndWhere) {
  const BadSample &bad = GetParam();
  const Format &format = formatOf({bad.format, "invalid", bad.file});
  formattest::expectRefusedWith(
      [&] {
        format.read(text({bad.format, "invalid", bad.file}), {});
      },
      bad.message, bad.line, bad.column ? std::optional<long>(bad.column) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSampleMessage,
    ::testing::ValuesIn(std::vector<BadSample>{
        // graphml
        {"graphml", "MalformedXml", "malformed.graphml", "malformed XML: Start-end tags mismatch",
         4, 20},
        {"graphml", "UnknownNode", "unknown-node.graphml",
         "edge 'e2' names unknown target node 'z'", 7, 5},
        {"graphml", "EdgeWithoutSource", "missing-source.graphml", "an edge has no source", 5, 5},
        {"graphml", "DuplicateNode", "duplicate-node.graphml", "duplicate node id 'a'", 6, 5},
        {"graphml", "NonNumericPosition", "non-numeric-position.graphml",
         "not a finite number: 'four'", 9, 7},
        {"graphml", "NanPosition", "nan-position.graphml", "not a finite number: 'NaN'", 7, 7},
        {"graphml", "InfinitePosition", "infinite-position.graphml", "not a finite number: '1e400'",
         7, 0},
        {"graphml", "HalfAPosition", "half-position.graphml", "node 'b' has x but no y position", 7,
         5},
        {"graphml", "BadYedGeometry", "yed-bad-geometry.graphml",
         "geometry whose width is not a finite number", 8, 11},
        {"graphml", "NestedGraph", "nested-graph.graphml", "node 'group' holds a nested graph", 5,
         7},
        {"graphml", "Hyperedge", "hyperedge.graphml", "hyperedges are not supported", 7, 5},
        {"graphml", "UndeclaredKey", "undeclared-key.graphml", "data for undeclared key 'd1'", 6,
         0},
        {"graphml", "UnknownKeyType", "bad-key-type.graphml", "unknown attr.type 'list'", 3, 3},
        {"graphml", "BadEdgeDefault", "bad-edgedefault.graphml",
         "edgedefault must be directed or undirected", 3, 3},
        {"graphml", "TwoGraphs", "two-graphs.graphml", "more than one graph", 4, 3},
        {"graphml", "NotGraphml", "not-graphml.graphml", "not a GraphML file", 2, 1},
        {"graphml", "NotUtf8", "not-utf8.graphml", "not valid UTF-8", 6, 18},
        {"graphml", "GraphDataForANodeKey", "graph-data-for-node-key.graphml",
         "graph data for key 'd1', which is declared for nodes", 6, 5},
        {"graphml", "NestedTooDeep", "nested-too-deep.graphml", "nest deeper than 256 levels", 4,
         777},
        // gexf
        {"gexf", "MalformedXml", "malformed.gexf", "malformed XML: Error parsing element attribute",
         5, 27},
        {"gexf", "UnknownNode", "unknown-node.gexf", "edge '1' names unknown source node 'ghost'",
         9, 7},
        {"gexf", "EdgeWithoutTarget", "missing-target.gexf", "edge '0' has no target", 8, 7},
        {"gexf", "DuplicateNode", "duplicate-node.gexf", "duplicate node id 'a'", 6, 7},
        {"gexf", "NonNumericPosition", "non-numeric-position.gexf", "not a finite number: '1,5'", 6,
         9},
        {"gexf", "NanPosition", "nan-position.gexf", "not a finite number: 'nan'", 6, 20},
        {"gexf", "InfinitePosition", "infinite-position.gexf", "not a finite number: '-inf'", 5,
         20},
        {"gexf", "HalfAPosition", "half-position.gexf", "node 'a' has a position without y", 6, 9},
        {"gexf", "NestedNodes", "nested-nodes.gexf", "node 'group' holds nested nodes", 6, 9},
        {"gexf", "UndeclaredAttribute", "undeclared-attribute.gexf",
         "attvalue for undeclared node attribute '1'", 11, 11},
        {"gexf", "DuplicateAttribute", "duplicate-attribute.gexf",
         "duplicate edge attribute id '0'", 6, 7},
        {"gexf", "BadEdgeType", "bad-edge-type.gexf",
         "defaultedgetype must be directed, undirected or mutual", 3, 3},
        {"gexf", "BadWeight", "bad-weight.gexf",
         "edge 'heavy' has a weight that is not a finite number", 8, 7},
        {"gexf", "NoGraph", "no-graph.gexf", "the file holds no <graph> element", 2, 1},
        {"gexf", "NotGexf", "not-gexf.gexf", "not a GEXF file", 2, 1},
        {"gexf", "NotUtf8", "not-utf8.gexf", "not valid UTF-8", 5, 20},
        {"gexf", "NestedTooDeep", "nested-too-deep.gexf", "nest deeper than 256 levels", 5, 776},
        // gml
        {"gml", "UnclosedList", "unclosed-list.gml", "ends inside a list", 3, 1},
        {"gml", "NoGraph", "no-graph.gml", "holds no graph", 1, 1},
        {"gml", "TwoGraphs", "two-graphs.gml", "a second graph", 2, 1},
        {"gml", "DuplicateNode", "duplicate-node.gml", "duplicate node id '1'", 3, 10},
        {"gml", "UnknownNode", "unknown-node.gml", "names unknown target node '2'", 3, 19},
        {"gml", "HalfAPosition", "half-position.gml", "node '1' has x but no y position", 2, 15},
        {"gml", "NanPosition", "nan-position.gml", "not a finite number", 2, 26},
        {"gml", "BadNumber", "bad-number.gml", "'1.2.3' is no number", 3, 35},
        {"gml", "UnterminatedString", "unterminated-string.gml", "never closed", 2, 21},
        {"gml", "NodeWithoutId", "node-without-id.gml", "a node without an id", 2, 3},
        {"gml", "StrayBracket", "stray-bracket.gml", "']' without an open list", 3, 1},
        // dot (cgraph's messages name lines only)
        {"dot", "StringAfterTheGraph", "ends-in-string-after-graph.gv",
         "ends inside a quoted string that starts here", 2, 0},
        {"dot", "CommentAfterTheGraph", "ends-in-comment-after-graph.gv", "inside a comment", 2, 0},
        {"dot", "HtmlAfterTheGraph", "ends-in-html-after-graph.gv", "inside an HTML string", 2, 0},
        {"dot", "NestedTooDeep", "nested-too-deep.gv", "nest deeper than 1000 levels", 2, 0},
        {"dot", "OpenCommentAfterAHashComment", "open-comment-after-hash-comment.gv",
         "inside a comment", 4, 0},
    }),
    [](const auto &row) { return row.param.format + "_" + row.param.name; });

} // namespace
} // namespace crossweave::io

namespace crossweave::io {
namespace {

// DOT and GML hold any bytes; the XML formats declare UTF-8 and so must write it. Bytes that are
// no UTF-8 are written as the Latin-1 characters they most likely are, and read back so.
class ForeignBytes : public ::testing::TestWithParam<std::string> {};

TEST_P(ForeignBytes, AreWrittenAsUtf8) {
  const Format &format = *formatByName(GetParam());
  Drawing d;
  d.nodes.push_back(Node{"caf\xE9", Position{0, 0}, {}, {}});
  d.nodes[0].values.emplace_back(Drawing::keyIndex(d.nodeKeys, "label", AttributeType::String),
                                 "dem\xF6");
  const Drawing back = format.read(writtenText(format.write, d), {});
  ASSERT_EQ(back.nodes.size(), 1u);
  EXPECT_EQ(back.nodes[0].id, "caf\xC3\xA9");
  EXPECT_EQ(formattest::valueOf(back.nodeKeys, back.nodes[0].values, "label"), "dem\xC3\xB6");

  // Where a Latin-1 id meets the same id in UTF-8, writing fails rather than merge the two.
  d.nodes.push_back(Node{"caf\xC3\xA9", Position{0, 0}, {}, {}});
  EXPECT_THROW(writtenText(format.write, d), FormatError);

  // So do ids that differ only after a NUL byte, where XML's texts end (as GML can hold).
  d.nodes.pop_back();
  d.nodes.push_back(Node{std::string("a\0b", 3), Position{0, 0}, {}, {}});
  EXPECT_NO_THROW(writtenText(format.write, d));
  d.nodes.push_back(Node{std::string("a\0c", 3), Position{0, 0}, {}, {}});
  EXPECT_THROW(writtenText(format.write, d), FormatError);
}

TEST(GraphmlWrite, XAndYAttributesOfADrawingWithoutPositionsAreNoPositions) {
  // Without positions no position keys are written, and attributes named x and y (here after a
  // NUL byte, where XML's names end) would be read as them.
  const Format &graphml = *formatByName("graphml");
  Drawing d;
  for (const std::string &name : {std::string("x"), std::string("y\0tail", 6)})
    d.nodeKeys.push_back(AttributeKey{name, AttributeType::String, std::nullopt, ""});
  d.nodes.push_back(Node{"a", std::nullopt, {}, {}});
  d.nodes[0].values.emplace_back(0, "left");
  d.nodes[0].values.emplace_back(1, "");
  const Drawing back = graphml.read(writtenText(graphml.write, d), {});
  ASSERT_EQ(back.nodes.size(), 1u);
  EXPECT_FALSE(back.nodes[0].position.has_value());
  EXPECT_EQ(formattest::valueOf(back.nodeKeys, back.nodes[0].values, "x_1"), "left");
}

INSTANTIATE_TEST_SUITE_P(XmlFormats, ForeignBytes,
                         ::testing::Values(std::string("graphml"), std::string("gexf")),
                         [](const auto &row) { return row.param; });

// Coordinates come back from a format's own writer as the file spelt them, whether or not the
// spelling is the shortest form of the number (which readers do not keep, as the writer gives it
// afresh); a node moved by a run is written with its new number.
TEST(PositionTexts, ComeBackByteForByteFromTheirOwnFormat) {
  const std::vector<std::string> common = {
      "1.50",   "1.5",   "1e2",
      "100",    "-0",    "-0.0",
      "0",      "1E2",   "0.1000000000000000055511151231257827",
      "0.1",    "1e+22", "-123.456789",
      "4.5e-3", "0.0045"};
  const std::vector<std::string> loose = {"+1", ".5", "5."}; // not JSON's
  struct Form {
    std::string format, head, tail;
    std::string (*node)(std::size_t i, const std::string &x, const std::string &y);
    std::string (*written)(const std::string &x, const std::string &y);
    bool loose;
  };
  const std::vector<Form> forms = {
      {"graphml",
       "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">"
       "<key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>"
       "<key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>"
       "<graph edgedefault=\"undirected\">",
       "</graph></graphml>",
       [](std::size_t i, const std::string &x, const std::string &y) {
         return "<node id=\"n" + std::to_string(i) + "\"><data key=\"x\">" + x +
                "</data><data key=\"y\">" + y + "</data></node>";
       },
       [](const std::string &x, const std::string &y) {
         return "<data key=\"x\">" + x + "</data>\n      <data key=\"y\">" + y + "</data>";
       },
       true},
      {"gexf",
       "<gexf xmlns=\"http://gexf.net/1.3\" xmlns:viz=\"http://gexf.net/1.3/viz\" "
       "version=\"1.3\"><graph><nodes>",
       "</nodes></graph></gexf>",
       [](std::size_t i, const std::string &x, const std::string &y) {
         return "<node id=\"n" + std::to_string(i) + "\"><viz:position x=\"" + x + "\" y=\"" + y +
                "\"/></node>";
       },
       [](const std::string &x, const std::string &y) {
         return "<viz:position x=\"" + x + "\" y=\"" + y + "\" />";
       },
       true},
      {"json", "{\"nodes\": [", "], \"links\": []}",
       [](std::size_t i, const std::string &x, const std::string &y) {
         return std::string(i == 0 ? "" : ",") + "{\"id\": \"n" + std::to_string(i) +
                "\", \"x\": " + x + ", \"y\": " + y + "}";
       },
       [](const std::string &x, const std::string &y) {
         return "\"x\": " + x + ", \"y\": " + y + "}";
       },
       false},
      {"gml", "graph [", "]",
       [](std::size_t i, const std::string &x, const std::string &y) {
         return " node [ id " + std::to_string(i) + " graphics [ x " + x + " y " + y + " ] ]";
       },
       [](const std::string &x, const std::string &y) {
         return "graphics [ x " + x + " y " + y + " ]";
       },
       true},
      {"dot", "graph G {", "}",
       [](std::size_t i, const std::string &x, const std::string &y) {
         return " n" + std::to_string(i) + " [pos=\"" + x + "," + y + "\"];";
       },
       [](const std::string &x, const std::string &y) { return "pos=\"" + x + "," + y + "\""; },
       false},
  };
  for (const Form &form : forms) {
    SCOPED_TRACE(form.format);
    std::vector<std::string> texts = common;
    if (form.loose)
      texts.insert(texts.end(), loose.begin(), loose.end());
    std::string file = form.head;
    for (std::size_t i = 0; i < texts.size(); ++i)
      file += form.node(i, texts[i], texts[(i + 1) % texts.size()]);
    file += form.tail;
    const Format &format = *formatByName(form.format);
    Drawing d = format.read(file, {});
    ASSERT_EQ(d.nodes.size(), texts.size());
    // A run moves the last node: its texts no longer spell its position.
    d.nodes.back().position = Position{0.25, -7.0};
    const std::string written = writtenText(format.write, d);
    for (std::size_t i = 0; i + 1 < texts.size(); ++i)
      EXPECT_NE(written.find(form.written(texts[i], texts[(i + 1) % texts.size()])),
                std::string::npos)
          << texts[i] << "\n"
          << written;
    EXPECT_NE(written.find(form.written("0.25", "-7")), std::string::npos) << written;
    // Texts the writer gives afresh are not kept: a node with nothing else to keep has no
    // record (x 100 and y -0, x 0.1 and y 1e+22), one with a text of its own has one (x 1.50).
    if (form.format == "graphml") {
      EXPECT_FALSE(d.nodes[3].record);
      EXPECT_FALSE(d.nodes[9].record);
      EXPECT_TRUE(d.nodes[0].record);
    }
  }
}

TEST(XmlEncoding, OnlyWhatPugixmlConvertsMayBeOtherThanUtf8) {
  const std::string body = "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">"
                           "<graph edgedefault=\"undirected\"><node id=\"caf\xE9\"/></graph>"
                           "</graphml>\n";
  const Format &graphml = *formatByName("graphml");
  EXPECT_EQ(
      graphml.read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body, {}).nodes[0].id,
      "caf\xC3\xA9");
  for (const char *declared : {"UTF-8", "windows-1252", "KOI8-R"})
    EXPECT_THROW(
        graphml.read(std::string("<?xml version=\"1.0\" encoding=\"") + declared + "\"?>\n" + body,
                     {}),
        FormatError)
        << declared;
}

} // namespace
} // namespace crossweave::io
