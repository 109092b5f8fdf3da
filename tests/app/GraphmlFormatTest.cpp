// SPDX-License-Identifier: MIT
// Tests of the GraphML reader and writer: files as NetworkX, igraph, Gephi and yEd write them,
// round trips, drawings the program changed, drawings from other formats, and bad input.
#include "GraphmlFormat.h"
#include "GexfFormat.h"

#include "FormatTestSupport.h"
#include "TextPositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace crossweave::io {
namespace {

using formattest::addCrossing;
using formattest::difference;
using formattest::findNode;
using formattest::keptXml;
using formattest::readFile;
using formattest::valueOf;
using formattest::xText;
using formattest::yText;

const std::filesystem::path samples = formattest::samples("graphml");

Drawing readSample(const std::string &name, const std::string &coordinates = "") {
  ReadOptions options;
  options.positionNames = graphmlPositionNames(coordinates);
  return readGraphml(readFile(samples / "valid" / name), options);
}

Drawing reread(const Drawing &drawing, const std::string &coordinates = "") {
  ReadOptions options;
  options.positionNames = graphmlPositionNames(coordinates);
  return readGraphml(writeGraphml(drawing), options);
}

std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// --- what each bad input says ---------------------------------------------------------------

TEST(GraphmlCoordinatesOption, NamingAnUndeclaredKeyFails) {
  try {
    readSample("assorted.graphml", "lon,height");
    FAIL() << "read without complaint";
  } catch (const FormatError &e) {
    EXPECT_NE(std::string(e.what()).find("no node key named 'height'"), std::string::npos)
        << e.what();
  }
}

// --- what the reader makes of each tool's files ------------------------------------------------

TEST(GraphmlRead, NetworkxKeysOfBothNumericTypesHoldPositions) {
  // NetworkX declares x once as long and once as double when the values' types differ.
  const Drawing d = readSample("networkx.graphml");
  EXPECT_FALSE(d.directed);
  ASSERT_EQ(d.nodes.size(), 4u);
  EXPECT_EQ(xText(d.nodes[0]), "0.0");
  EXPECT_EQ(xText(d.nodes[1]), "10");
  EXPECT_EQ(yText(d.nodes[2]), "1e1");
  EXPECT_EQ(d.nodes[2].position->y, 10.0);
  for (const AttributeKey &key : d.nodeKeys)
    EXPECT_TRUE(key.name != "x" && key.name != "y") << "a position key in the key table";
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "visited"), "True");
  EXPECT_EQ(valueOf(d.graphKeys, d.graphValues, "name"), "square with a diagonal");
  for (const Edge &e : d.edges)
    EXPECT_EQ(e.id, "");
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[4].values, "weight"), "2");

  // One x and one y key remain, typed to hold every value written under them.
  const std::string written = writeGraphml(d);
  EXPECT_EQ(occurrences(written, "attr.name=\"x\""), 1u);
  EXPECT_EQ(occurrences(written, "attr.name=\"x\" attr.type=\"double\""), 1u);
}

TEST(GraphmlRead, YedPositionsAreBoxCentresAndGraphicsStay) {
  const Drawing d = readSample("yed.graphml");
  ASSERT_EQ(d.nodes.size(), 4u);
  const auto at = [&](const std::string &id) { return *findNode(d, id)->position; };
  EXPECT_EQ(at("n0").x, 0.0);
  EXPECT_EQ(at("n0").y, 0.0);
  EXPECT_EQ(at("n1").x, 100.0);
  EXPECT_EQ(at("n2").y, -50.0);
  // A box without extent is its corner: the text is the file's own.
  EXPECT_EQ(xText(*findNode(d, "n3")), "50.5");
  EXPECT_EQ(yText(*findNode(d, "n3")), "60.25");
  EXPECT_NE(keptXml(*findNode(d, "n0")).find("y:NodeLabel"), std::string::npos);
  EXPECT_EQ(valueOf(d.nodeKeys, findNode(d, "n0")->values, "description"), "the left one");
  EXPECT_NE(keptXml(d.edges[0]).find("<y:Point x=\"50.0\""), std::string::npos);

  // yEd's geometry is written back as it was, and no x/y keys appear.
  const std::string written = writeGraphml(d);
  EXPECT_NE(written.find("<y:Geometry height=\"30.0\" width=\"40.0\" x=\"-20.0\" y=\"-15.0\" />"),
            std::string::npos);
  EXPECT_EQ(written.find("attr.name=\"x\""), std::string::npos);
  EXPECT_NE(written.find("<y:Resources />"), std::string::npos);
}

TEST(GraphmlRead, CoordinateTextIsKeptExactlyAsWritten) {
  const Drawing d = readSample("igraph.graphml");
  ASSERT_EQ(d.nodes.size(), 3u);
  EXPECT_EQ(d.graphId, "G");
  EXPECT_EQ(yText(d.nodes[0]), "+7");
  EXPECT_EQ(d.nodes[0].position->y, 7.0);
  EXPECT_EQ(xText(d.nodes[1]), "1.0000000000000002");
  EXPECT_EQ(d.nodes[1].position->x, 1.0000000000000002);
  EXPECT_EQ(yText(d.nodes[1]), "4.5E-3"); // the blanks around it are XML's
  EXPECT_EQ(yText(d.nodes[2]), "-0");
  EXPECT_TRUE(std::signbit(d.nodes[2].position->y));
  EXPECT_EQ(d.edges[2].values.size(), 0u);
}

TEST(GraphmlRead, KeysForAllDefaultsPortsAndDirectedEdges) {
  const Drawing d = readSample("assorted.graphml");
  EXPECT_TRUE(d.directed);
  // A key for all elements is in every table.
  EXPECT_EQ(valueOf(d.graphKeys, d.graphValues, "note"), "graph note");
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "note"), "a & b < c");
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[1].values, "note"), " ");
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[0].values, "note"), "edge note");
  const auto note = std::find_if(d.edgeKeys.begin(), d.edgeKeys.end(),
                                 [](const AttributeKey &k) { return k.name == "note"; });
  ASSERT_NE(note, d.edgeKeys.end());
  EXPECT_EQ(note->defaultValue, "none");

  ASSERT_EQ(d.nodes.size(), 3u);
  EXPECT_EQ(d.nodes[0].id, "α");
  EXPECT_EQ(yText(d.nodes[1]), "5"); // y from its key's default
  EXPECT_FALSE(d.nodes[2].position.has_value());
  EXPECT_NE(keptXml(d.nodes[0]).find("my:colour=\"red\""), std::string::npos);
  EXPECT_NE(keptXml(d.nodes[0]).find("<port name=\"east\">"), std::string::npos);
  EXPECT_NE(keptXml(d.edges[0]).find("directed=\"false\""), std::string::npos);
  EXPECT_NE(keptXml(d.edges[0]).find("sourceport=\"east\""), std::string::npos);
  // An x given to an edge is no position: it stays with the edge.
  EXPECT_NE(keptXml(d.edges[0]).find("<data key=\"X\">9</data>"), std::string::npos);

  const std::string written = writeGraphml(d);
  EXPECT_EQ(occurrences(written, "attr.name=\"note\""), 1u);
  EXPECT_NE(written.find("<key id=\"note\" for=\"all\""), std::string::npos);
  EXPECT_NE(written.find("my:tag=\"kept\""), std::string::npos);
  EXPECT_NE(written.find("<desc>Keys for all elements"), std::string::npos);
}

TEST(GraphmlRead, ChosenCoordinateKeysReplaceXAndY) {
  const Drawing d = readSample("assorted.graphml", "lon,lat");
  ASSERT_TRUE(d.nodes[0].position.has_value());
  EXPECT_EQ(xText(d.nodes[0]), "13.4");
  EXPECT_EQ(yText(d.nodes[1]), "48.86");
  EXPECT_FALSE(d.nodes[2].position.has_value());
  // x and y are now attributes like any other.
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "x"), "1.25");
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "lon"), std::nullopt);

  const Drawing again = reread(d, "lon,lat");
  EXPECT_EQ(difference(d, again), "");
}

TEST(GraphmlRead, OneCoordinateKeyAloneIsAnAttribute) {
  const Drawing d = readSample("no-positions.graphml");
  EXPECT_FALSE(d.nodes[0].position.has_value());
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "x"), "only x, so x is an ordinary attribute");
}

TEST(GraphmlRead, EdgesMayNameNodesDeclaredLater) {
  const Drawing d = readGraphml(R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
    <graph edgedefault="undirected"><edge source="b" target="a"/><node id="a"/><node id="b"/>
    </graph></graphml>)",
                                {});
  ASSERT_EQ(d.edges.size(), 1u);
  EXPECT_EQ(d.edges[0].source, 1u);
  EXPECT_EQ(d.edges[0].target, 0u);
}

// --- drawings the program changed ----------------------------------------------------------------

class GraphmlPlanarized : public formattest::PlanarizedSample {
protected:
  GraphmlPlanarized() : PlanarizedSample("graphml", readGraphml, writeGraphml) {}
  bool yed() const { return GetParam().file == "yed.graphml"; }
};

TEST_P(GraphmlPlanarized, CrossingNodeIsWhereTheRunPutIt) {
  ASSERT_EQ(back.nodes.size(), original.nodes.size() + 1);
  const Node &crossing = back.nodes.back();
  EXPECT_EQ(crossing.id, changed.nodes.back().id);
  ASSERT_TRUE(crossing.position.has_value());
  if (yed()) {
    // yEd holds the box around it; its centre is the point up to rounding.
    EXPECT_NEAR(crossing.position->x, GetParam().x, 1e-12);
    EXPECT_NEAR(crossing.position->y, GetParam().y, 1e-12);
    EXPECT_NE(keptXml(crossing).find("y:Geometry"), std::string::npos);
  } else {
    EXPECT_EQ(crossing.position->x, GetParam().x);
    EXPECT_EQ(crossing.position->y, GetParam().y);
  }
  EXPECT_EQ(valueOf(back.nodeKeys, crossing.values, "crossing"), "true");
  EXPECT_EQ(valueOf(back.nodeKeys, crossing.values, "origin"), std::nullopt);
}

TEST_P(GraphmlPlanarized, OriginalNodesKeepTheirTextAndAttributes) {
  expectOriginalNodesKept();
  for (std::size_t i = 0; i < original.nodes.size(); ++i)
    EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[i].values, "crossing"), std::nullopt);
}

TEST_P(GraphmlPlanarized, NewKeysGetTheirOwnIdsAndTypes) {
  std::vector<std::string> ids;
  for (const auto *table : {&back.graphKeys, &back.nodeKeys, &back.edgeKeys})
    for (const AttributeKey &key : *table) {
      EXPECT_FALSE(key.formatId.empty()) << key.name;
      ids.push_back(key.formatId + "/" + key.name);
    }
  std::sort(ids.begin(), ids.end());
  // Ids repeat across tables only for keys meant for all elements, which share the name too.
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (ids[i] != ids[i - 1]) {
      EXPECT_NE(ids[i].substr(0, ids[i].find('/')), ids[i - 1].substr(0, ids[i - 1].find('/')))
          << ids[i] << " and " << ids[i - 1];
    }
  const auto typeOf = [](const std::vector<AttributeKey> &keys, const std::string &name) {
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const AttributeKey &k) { return k.name == name; });
    return key == keys.end() ? std::nullopt : std::optional<AttributeType>(key->type);
  };
  EXPECT_EQ(typeOf(back.nodeKeys, "crossing"), AttributeType::Boolean);
  EXPECT_EQ(typeOf(back.edgeKeys, "origin"), AttributeType::String);
}

TEST_P(GraphmlPlanarized, ChainEdgesCarryTheReplacedEdgesAttributes) {
  ASSERT_NO_FATAL_FAILURE(expectChainOfTheFirstCrossedEdge());
  const std::size_t first = GetParam().first;
  for (const Edge *piece : {&head(), &tail()}) {
    EXPECT_EQ(valueOf(back.edgeKeys, piece->values, "origin"),
              replaced().id.empty() ? std::to_string(first) : replaced().id);
    if (yed()) {
      // A chain piece is straight: the old edge's bends would draw it crooked.
      EXPECT_EQ(keptXml(*piece).find("y:Point"), std::string::npos);
      EXPECT_NE(keptXml(*piece).find("y:PolyLineEdge"), std::string::npos);
    } else {
      EXPECT_EQ(keptXml(*piece), keptXml(replaced()));
    }
  }
}

TEST_P(GraphmlPlanarized, WritingAgainChangesNothing) {
  EXPECT_EQ(difference(back, readGraphml(writeGraphml(back), {})), "");
}

INSTANTIATE_TEST_SUITE_P(Samples, GraphmlPlanarized,
                         ::testing::ValuesIn(std::vector<formattest::SampleCrossing>{
                             {"Networkx", "networkx.graphml", 0, 4, 5.125, 0.25},
                             // 1/3 needs every digit of a double to come back as itself.
                             {"Gephi", "gephi.graphml", 0, 1, 1.0 / 3, -2.0 / 3},
                             {"Igraph", "igraph.graphml", 1, 2, 1e-7, 123456.789},
                             {"IntegerKeys", "integer-positions.graphml", 0, 1, 1, 1},
                             {"Yed", "yed.graphml", 0, 1, 50.1, 0.3},
                             {"KeysForAll", "assorted.graphml", 1, 2, 2, 3.75},
                         }),
                         [](const auto &row) { return row.param.name; });

// Texts that the XML printer escapes in various ways, or cuts short, and bytes that are not
// UTF-8 (written as Latin-1).
std::vector<std::string> trickyTexts() {
  std::vector<std::string> texts = {
      "",         " ",         "\t\n\r", "<&>\"'", std::string("a\0b", 3), std::string("\0z", 2),
      "\xC3\xA9", "\xE9t\xE9", "]]>",    "&amp;",  "\xF0\x9F\x98\x80",     "\xC3"};
  std::string all;
  for (int c = 1; c < 256; ++c)
    all += static_cast<char>(c);
  texts.push_back(all);
  return texts;
}

TEST(GraphmlWrite, NodesAndEdgesAreTheXmlPrintersTextOnAnyThreads) {
  Drawing d = readGraphml(
      "<graphml><key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>"
      "<key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>"
      "<key id=\"k\" for=\"node\" attr.name=\"kind\"/><key id=\"w\" for=\"edge\" "
      "attr.name=\"weight\"/><graph><node id=\"a\"><data key=\"x\">1</data><data key=\"y\">2"
      "</data><data key=\"k\">a</data></node><edge source=\"a\" target=\"a\"><data key=\"w\">"
      "1</data></edge></graph></graphml>",
      {});
  const std::vector<std::string> tricky = trickyTexts();
  // More nodes and edges than a thread writes at a time, so that the text is made in runs.
  const std::size_t n = 9000;
  d.nodes.assign(n, d.nodes[0]);
  d.edges.assign(2 * n, d.edges[0]);
  for (std::size_t i = 0; i < n; ++i) {
    Node &node = d.nodes[i];
    node.id = "n" + std::to_string(i) + tricky[i % tricky.size()];
    node.position = Position{0.5 * double(i), -double(i) / 3};
    if (i % 7 == 0)
      node.position.reset();
    node.values = AttributeValues();
    if (i % 3 != 0)
      node.values.emplace_back(0, tricky[(i / 3) % tricky.size()]);
  }
  for (std::size_t i = 0; i < 2 * n; ++i) {
    Edge &edge = d.edges[i];
    edge.source = std::uint32_t(i / 2);
    edge.target = std::uint32_t((i * 31) % n);
    edge.id = i % 5 == 0 ? "" : "e" + std::to_string(i) + tricky[(i / 5) % tricky.size()];
    edge.values = AttributeValues();
    if (i % 2 == 0)
      edge.values.emplace_back(0, tricky[(i / 2) % tricky.size()]);
  }

  // The elements as the printer prints them, built as trees.
  std::ostringstream printed;
  pugi::xml_document tree;
  const auto data = [](pugi::xml_node parent, const char *key, const std::string &value) {
    pugi::xml_node element = parent.append_child("data");
    element.append_attribute("key").set_value(key);
    if (!value.empty())
      element.text().set(value.c_str());
  };
  for (const Node &node : d.nodes) {
    pugi::xml_node element = tree.append_child("node");
    element.append_attribute("id").set_value(node.id.c_str());
    if (node.position) {
      data(element, "x", numberText(node.position->x));
      data(element, "y", numberText(node.position->y));
    }
    for (const auto &[key, value] : node.values)
      data(element, "k", value);
    element.print(printed, "  ", pugi::format_indent, pugi::encoding_utf8, 2);
    tree.remove_child(element);
  }
  for (const Edge &edge : d.edges) {
    pugi::xml_node element = tree.append_child("edge");
    if (!edge.id.empty())
      element.append_attribute("id").set_value(edge.id.c_str());
    element.append_attribute("source").set_value(d.nodes[edge.source].id.c_str());
    element.append_attribute("target").set_value(d.nodes[edge.target].id.c_str());
    for (const auto &[key, value] : edge.values)
      data(element, "w", value);
    element.print(printed, "  ", pugi::format_indent, pugi::encoding_utf8, 2);
    tree.remove_child(element);
  }
  const std::string expected = utf8OrLatin1(printed.str());

  std::string first;
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WriteOptions options;
    options.threads = threads;
    const std::string text = writtenText(writeGraphml, d, options);
    const std::size_t from = text.find("    <node "), to = text.rfind("  </graph>");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_TRUE(text.substr(from, to - from) == expected); // (too long to print)
    if (first.empty())
      first = text;
    EXPECT_TRUE(text == first);
  }
}

TEST(GraphmlWrite, AValueOfAnUndeclaredKeyEndsTheTextBeforeItsElementOnAnyThreads) {
  Drawing d;
  d.nodeKeys.push_back({"kind", AttributeType::String, std::nullopt, ""});
  for (int i = 0; i < 10000; ++i) {
    Node node;
    node.id = "n" + std::to_string(i);
    node.values.emplace_back(i == 6000 ? 1 : 0, "v");
    d.nodes.push_back(node);
  }
  std::string first;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WriteOptions options;
    options.threads = threads;
    std::ostringstream out;
    try {
      writeGraphml(d, options, out);
      FAIL() << "written without complaint";
    } catch (const FormatError &e) {
      EXPECT_NE(std::string(e.what()).find("names attribute 1"), std::string::npos) << e.what();
    }
    const std::string text = out.str();
    const std::string last =
        "    <node id=\"n5999\">\n      <data key=\"d0\">v</data>\n    </node>\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    if (first.empty())
      first = text;
    EXPECT_TRUE(text == first);
  }
}

TEST(GraphmlWrite, IntegerPositionKeysWidenForFractionalCrossings) {
  Drawing d = readSample("integer-positions.graphml");
  addCrossing(d, 0, 1, 1, 1);
  EXPECT_EQ(occurrences(writeGraphml(d), "attr.type=\"int\""), 2u) << "whole numbers stay int";
  d = readSample("integer-positions.graphml");
  addCrossing(d, 0, 1, 0.5, 1);
  const std::string written = writeGraphml(d);
  // NetworkX and others parse an int key's values as integers: "0.5" would not read.
  EXPECT_NE(written.find("attr.name=\"x\" attr.type=\"double\""), std::string::npos);
  EXPECT_NE(written.find("attr.name=\"y\" attr.type=\"int\""), std::string::npos)
      << "y is still whole everywhere";
}

TEST(GraphmlWrite, PositionsGivenBesideATextAttributeNamedX) {
  // The program places nodes the file left unplaced when asked to; the file's x is no coordinate.
  Drawing d = readSample("no-positions.graphml");
  d.nodes[0].position = Position{0, 0};
  d.nodes[1].position = Position{0.25, 0};
  const Drawing back = reread(d);
  ASSERT_TRUE(back.nodes[0].position.has_value());
  EXPECT_EQ(back.nodes[1].position->x, 0.25);
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[0].values, "x"),
            "only x, so x is an ordinary attribute");
}

TEST(GraphmlWrite, KeptDataOfAKeyForAllThatIsSplitNamesTheNodePart) {
  // A key for all named x holds markup at a node (kept as it is) and a number at the graph;
  // positions written under new keys named x split it, and the node's kept data must follow its
  // node part, not stay with the graph part's id.
  Drawing d = readGraphml(R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="x" attr.name="x" attr.type="double"/>
  <graph edgedefault="undirected">
    <data key="x">2</data>
    <node id="a"><data key="x"><kept/></data></node>
  </graph>
</graphml>)",
                          {});
  d.nodes[0].position = Position{0, 0};
  const Drawing back = reread(d);
  ASSERT_TRUE(back.nodes[0].position.has_value());
  EXPECT_NE(writeGraphml(back).find("<kept"), std::string::npos);
}

TEST(GraphmlWrite, ChainPiecesKeepOnlyThePortsTheirEndsHave) {
  Drawing d = readSample("assorted.graphml");
  addCrossing(d, 0, 2, 0, 0);
  const Drawing back = reread(d);
  // The piece leaving α keeps α's port; the piece leaving the crossing node has none to name.
  EXPECT_NE(keptXml(back.edges[0]).find("sourceport=\"east\""), std::string::npos);
  EXPECT_NE(keptXml(back.edges[1]).find("directed=\"false\""), std::string::npos);
  EXPECT_EQ(keptXml(back.edges[1]).find("sourceport"), std::string::npos);
}

TEST(GraphmlWrite, YedEdgesAwayFromCrossingsKeepTheirBends) {
  Drawing d = readSample("yed.graphml");
  addCrossing(d, 1, 1, 50, 0); // only the second edge
  const Drawing back = reread(d);
  EXPECT_NE(keptXml(back.edges[0]).find("<y:Point x=\"50.0\""), std::string::npos);
  EXPECT_NE(keptXml(back.edges[0]).find("sx=\"5.0\""), std::string::npos);
}

// --- drawings from other formats -----------------------------------------------------------------

/// A drawing as another format's reader leaves it: its own ids for keys, its own records.
Drawing foreignDrawing() {
  Drawing d;
  d.directed = false;
  d.graphId = "from json";
  json::DrawingRecord document;
  document.members = {"directed", "other", "nodes", "links"};
  document.kept["other"] = "true";
  formattest::give(d, document);
  d.graphKeys.push_back({"title", AttributeType::String, std::nullopt, "0"});
  d.nodeKeys.push_back({"weight", AttributeType::Double, std::string("1"), "0"});
  d.nodeKeys.push_back({"label", AttributeType::String, std::nullopt, "label"});
  d.edgeKeys.push_back({"kind", AttributeType::String, std::nullopt, "0"});
  d.graphValues.emplace_back(0, "T & <T>");
  for (const char *id : {"p", "q", "r"}) {
    Node n;
    n.id = id;
    n.values.emplace_back(1, std::string("node ") + id);
    d.nodes.push_back(n);
  }
  json::NodeRecord kept;
  kept.position = formattest::readAs(1.5, -2, "1.50", "-2");
  formattest::give(d.nodes[0], kept);
  d.nodes[0].position = Position{1.5, -2};
  d.nodes[1].position = Position{0.1, 0.2};
  d.nodes[0].values.emplace_back(0, "2.5");
  Edge e;
  e.source = 0;
  e.target = 1;
  e.values.emplace_back(0, "solid");
  d.edges.push_back(e);
  e.source = 2;
  e.id = "r-r";
  d.edges.push_back(e);
  return d;
}

TEST(GraphmlWrite, ForeignDrawingGetsKeysOfItsOwnAndNoForeignText) {
  const Drawing d = foreignDrawing();
  const std::string written = writeGraphml(d);
  EXPECT_EQ(written.find("curved"), std::string::npos);
  EXPECT_EQ(written.find("size"), std::string::npos);
  EXPECT_EQ(written.find("other"), std::string::npos);

  const Drawing back = readGraphml(written, {});
  EXPECT_EQ(formattest::readFormat(back), "graphml");
  EXPECT_FALSE(back.directed);
  EXPECT_EQ(back.graphId, "from json");
  EXPECT_EQ(valueOf(back.graphKeys, back.graphValues, "title"), "T & <T>");
  ASSERT_EQ(back.nodes.size(), 3u);
  EXPECT_EQ(xText(back.nodes[0]), "1.5") << "the number, not JSON's text of it";
  EXPECT_EQ(back.nodes[1].position->x, 0.1);
  EXPECT_FALSE(back.nodes[2].position.has_value());
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[0].values, "weight"), "2.5");
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[2].values, "label"), "node r");
  EXPECT_EQ(back.nodeKeys[0].defaultValue, "1");
  ASSERT_EQ(back.edges.size(), 2u);
  EXPECT_EQ(back.edges[0].id, "");
  EXPECT_EQ(back.edges[1].id, "r-r");
  EXPECT_EQ(valueOf(back.edgeKeys, back.edges[1].values, "kind"), "solid");
  // Three keys that all called themselves "0" became three GraphML keys.
  EXPECT_NE(back.graphKeys[0].formatId, back.nodeKeys[0].formatId);
  EXPECT_NE(back.nodeKeys[0].formatId, back.edgeKeys[0].formatId);
  EXPECT_NE(back.graphKeys[0].formatId, back.edgeKeys[0].formatId);
}

TEST(GraphmlWrite, KeysOfAGexfDrawingKeepTheirNames) {
  // GEXF numbers node and edge attributes apart, so both have an attribute 0; GraphML ids are
  // one space, and the GEXF ids are no GraphML writer's: each attribute gets a key of its own.
  const Drawing gexf = readGexf(R"(<gexf xmlns="http://www.gexf.net/1.2draft" version="1.2">
  <graph defaultedgetype="directed">
    <attributes class="node"><attribute id="0" title="colour" type="string"/></attributes>
    <attributes class="edge"><attribute id="0" title="kind" type="string"/></attributes>
    <nodes><node id="a"><attvalues><attvalue for="0" value="red"/></attvalues></node>
      <node id="b"/></nodes>
    <edges><edge id="e" source="a" target="b"><attvalues><attvalue for="0" value="road"/></attvalues></edge></edges>
  </graph>
</gexf>)",
                                {});
  const Drawing back = readGraphml(writeGraphml(gexf), {});
  EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[0].values, "colour"), "red");
  EXPECT_EQ(valueOf(back.edgeKeys, back.edges[0].values, "kind"), "road");
  EXPECT_EQ(valueOf(back.edgeKeys, back.edges[0].values, "colour"), std::nullopt);
}

TEST(GraphmlWrite, ValueOfAnUndeclaredKeyIsRefused) {
  Drawing d = foreignDrawing();
  d.nodes[0].values.emplace_back(7, "lost");
  EXPECT_THROW(writeGraphml(d), FormatError);
}

} // namespace
} // namespace crossweave::io

namespace crossweave::io {
namespace {

TEST(GraphmlWrite, PositionKeysNeverShareANameWithAnAttribute) {
  // From a format whose positions were elsewhere (JSON read with --coordinates px,py), with a
  // numeric attribute that happens to be called x.
  Drawing d;
  const std::size_t x = Drawing::keyIndex(d.nodeKeys, "x", AttributeType::Double);
  Drawing::keyIndex(d.nodeKeys, "x_1", AttributeType::String);
  for (int i = 0; i < 2; ++i) {
    d.nodes.push_back(Node{"n" + std::to_string(i), Position{i * 10.0, 1.0}, {}, {}});
    d.nodes.back().values.emplace_back(x, std::to_string(100 + i));
  }
  const std::string written = writeGraphml(d);
  // Positions keep the names every tool reads; the attribute takes the first free other name.
  const Drawing back = readGraphml(written, {});
  ASSERT_TRUE(back.nodes[1].position);
  EXPECT_EQ(back.nodes[1].position->x, 10.0);
  EXPECT_EQ(formattest::valueOf(back.nodeKeys, back.nodes[1].values, "x_2"), "101");
  EXPECT_EQ(formattest::valueOf(back.nodeKeys, back.nodes[1].values, "x"), std::nullopt);
}

} // namespace
} // namespace crossweave::io
