// SPDX-License-Identifier: MIT
// Tests of the node-link JSON reader and writer: files as NetworkX and d3 write them, the JSON
// types of ids and values and the exact text of numbers through round trips, drawings the
// program changed, drawings from other formats, and bad input.
#include "JsonFormat.h"

#include "FormatTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace crossweave::io {
namespace {

using formattest::addCrossing;
using formattest::describe;
using formattest::keyNamed;
using formattest::readFile;
using formattest::valueOf;
using formattest::xText;
using formattest::yText;
using Json = nlohmann::json;

// The folder of JSON samples, set before main runs. readSample and the suite JsonValidSample both
// look in its subfolder "valid", so the tests of single samples and the rewrite of each sample
// work on the same files.
const std::filesystem::path samples = formattest::samples("json");

// Reads with default options, so coordinates are expected in the members "x" and "y". If the
// reader refuses a sample, its exception leaves this function and fails the calling test.
Drawing readSample(const std::string &name) {
  return readJson(readFile(samples / "valid" / name), {});
}

// Keeps the order of the nodes, so a comparison with this list checks the node order as well as
// the ids. The order matters because edges name their ends by index.
std::vector<std::string> ids(const Drawing &d) {
  std::vector<std::string> list;
  for (const Node &n : d.nodes)
    list.push_back(n.id);
  return list;
}

// Throws when the key is missing instead of returning some default type. The test then fails with
// the name of the key, and a null pointer is never dereferenced.
AttributeType typeOf(const std::vector<AttributeKey> &keys, const std::string &name) {
  const AttributeKey *key = keyNamed(keys, name);
  if (!key)
    throw std::runtime_error("no key " + name);
  return key->type;
}

// --- every sample -------------------------------------------------------------------------

// The round trip of every sample is in SampleFileTest; JSON also keeps the document itself.
class JsonValidSample : public ::testing::TestWithParam<std::string> {};

// Compares parsed documents, not text. Parsed objects are equal in whatever order their members
// stand, and 1.50 equals 1.5, so this test does not see a change in how a number is spelled.
// ValuesKeepTheirTypeAndNumbersTheirText searches the written text for that.
TEST_P(JsonValidSample, RewritesTheSameDocument) {
  const std::string text = readFile(samples / "valid" / GetParam());
  const std::string written = writeJson(readJson(text, {}));
  // The same JSON document, value for value and type for type (member order aside).
  EXPECT_EQ(Json::parse(written), Json::parse(text));
}

// The cases come from a listing of the sample folder, not from a list kept here, and sampleName
// turns each file into the name of its test.
INSTANTIATE_TEST_SUITE_P(Files, JsonValidSample,
                         ::testing::ValuesIn(formattest::sampleFiles("json", "valid")),
                         formattest::sampleName);

// --- what the reader makes of each tool's files ------------------------------------------------

TEST(JsonRead, NetworkxGraphWithNumberIds) {
  const Drawing d = readSample("networkx-graph.json");
  EXPECT_FALSE(d.directed);
  EXPECT_EQ(ids(d), (std::vector<std::string>{"0", "1", "2", "3"}));
  ASSERT_TRUE(d.nodes[2].position.has_value());
  // The text and the value of a coordinate are held side by side: the text keeps the zero of
  // "10.50" and the exponent of "1e1", while position holds the doubles, here 10.0 for y.
  EXPECT_EQ(xText(d.nodes[2]), "10.50");
  EXPECT_EQ(yText(d.nodes[2]), "1e1");
  EXPECT_EQ(d.nodes[2].position->y, 10.0);
  // Checked as text because -0.0 == 0.0 for doubles: a comparison of values would pass even if the
  // sign were lost.
  EXPECT_EQ(xText(d.nodes[3]), "-0.0");
  EXPECT_EQ(keyNamed(d.nodeKeys, "x"), nullptr) << "positions are no attribute key";
  EXPECT_EQ(typeOf(d.nodeKeys, "label"), AttributeType::String);
  EXPECT_EQ(typeOf(d.graphKeys, "scale"), AttributeType::Long);
  // 1, 2.5 and 3: a key typed to hold them all, each value with its own text.
  EXPECT_EQ(typeOf(d.edgeKeys, "weight"), AttributeType::Double);
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[0].values, "weight"), "1");
  ASSERT_EQ(d.edges.size(), 3u);
  // Edges refer to nodes by their place in d.nodes, not by id. In this sample the two agree, since
  // the ids 0 to 3 stand in order.
  EXPECT_EQ(d.edges[1].source, 1u);
  EXPECT_EQ(d.edges[1].target, 3u);
  // A link without an id gives an edge with an empty id, not one made up from its number.
  EXPECT_EQ(d.edges[1].id, "");
}

TEST(JsonRead, NetworkxMultigraphWithAnEdgesList) {
  const Drawing d = readSample("networkx-multidigraph.json");
  EXPECT_TRUE(d.directed);
  EXPECT_EQ(ids(d), (std::vector<std::string>{"Aachen", "Bonn", "Celle"}));
  EXPECT_FALSE(d.nodes[2].position.has_value()) << "a node without one is no error";
  EXPECT_EQ(typeOf(d.edgeKeys, "key"), AttributeType::Long);
  EXPECT_EQ(typeOf(d.edgeKeys, "toll"), AttributeType::Boolean);
  // An edge that lacks the member has no value at all, which is different from false. A writer
  // that filled in false would add a member to the file.
  EXPECT_EQ(valueOf(d.edgeKeys, d.edges[0].values, "toll"), std::nullopt);
  // A list has no attribute type of its own, so it is held as compact JSON text, without blanks
  // after the commas.
  EXPECT_EQ(valueOf(d.graphKeys, d.graphValues, "tags"), R"(["road","rail"])");
  const std::string written = writeJson(d);
  EXPECT_NE(written.find("\"edges\": ["), std::string::npos) << "the file's own list name";
  EXPECT_EQ(written.find("\"links\""), std::string::npos);
}

TEST(JsonRead, D3LinksGiveIndicesWhenNodesHaveNoIds) {
  const Drawing d = readSample("d3-index.json");
  // Without ids the place of a node becomes its id, in decimal text. The links of this file give
  // the same numbers, so they can be looked up directly.
  EXPECT_EQ(ids(d), (std::vector<std::string>{"0", "1", "2"}));
  ASSERT_EQ(d.edges.size(), 2u);
  EXPECT_EQ(d.edges[1].source, 2u);
  EXPECT_EQ(d.edges[1].target, 0u);
  EXPECT_FALSE(d.directed) << "a file without \"directed\" is undirected, as NetworkX reads it";
  // The ids and the direction that the reader filled in must not reach the output: the written
  // file lacks "directed" and "id" just as the sample does. A top-level member such as "meta"
  // comes back as it was.
  const Json written = Json::parse(writeJson(d));
  EXPECT_FALSE(written.contains("directed"));
  EXPECT_FALSE(written["nodes"][0].contains("id"));
  EXPECT_EQ(written["meta"], Json::parse(R"({"generator": "hand", "version": [1, 2]})"));
}

TEST(JsonRead, CoordinatesNameThePositionMembers) {
  ReadOptions options;
  // Once px and py are the position, "x" is a plain attribute and may hold a string such as
  // "left". With the default names the same node would be refused, as the case
  // CoordinateNotANumber shows.
  options.positionNames = jsonPositionNames("px,py");
  Drawing d = readJson(R"({"nodes": [{"id": "a", "px": 1, "py": 2.50, "x": "left"}]})", options);
  ASSERT_TRUE(d.nodes[0].position.has_value());
  EXPECT_EQ(yText(d.nodes[0]), "2.50");
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "x"), "left");
  // The list of crossed edges is empty, so a node is added and no edge is split. The new node must
  // take its coordinates under the chosen names too, or a later read with px,py would not find
  // them.
  addCrossing(d, {}, 0.5, 0.25);
  const Json written = Json::parse(writeJson(d));
  EXPECT_EQ(written["nodes"][1]["px"], 0.5);
  EXPECT_EQ(written["nodes"][0]["x"], "left");
}

// --- ids keep their JSON type -------------------------------------------------------------------

struct IdCase {
  // Both are JSON lists as raw text, pasted into the document that the test builds. This way a
  // case controls the exact spelling of each id, for example 2.50.
  std::string name, nodes, links;
  // The ids expected in the drawing, as text and in node order.
  std::vector<std::string> ids;
  std::string writtenNodes, writtenSources; ///< the ids and link sources as written, in order
};

class JsonIds : public ::testing::TestWithParam<IdCase> {};

// Follows an id through both directions. The drawing holds text alone, so the writer has to
// restore the JSON type: text 1 must come out as a number in the case Numbers and as a string in
// the case Strings.
TEST_P(JsonIds, AreReadAsTextAndWrittenWithTheirType) {
  const IdCase &c = GetParam();
  const Drawing d = readJson("{\"nodes\": " + c.nodes + ", \"links\": " + c.links + "}", {});
  EXPECT_EQ(ids(d), c.ids);
  const Json written = Json::parse(writeJson(d));
  // Collects the written ids and sources into lists, to compare each with one short literal. A
  // node without an id is entered as "none", so a member that is missing shows up in the list
  // instead of shortening it.
  Json nodes = Json::array(), sources = Json::array();
  for (const Json &node : written["nodes"])
    nodes.push_back(node.contains("id") ? node["id"] : Json("none"));
  for (const Json &link : written["links"])
    sources.push_back(link["source"]);
  EXPECT_EQ(nodes, Json::parse(c.writtenNodes));
  EXPECT_EQ(sources, Json::parse(c.writtenSources));
}

// The number 1 and the string "1" are two ids with one text. The second is therefore read with its
// quotes, as "\"1\"", and the link with source "1" still finds it. A tuple id becomes compact
// text, so [0, 1] is read as "[0,1]" and written as a list again. With no ids at all the links
// stay numbers.
INSTANTIATE_TEST_SUITE_P(Kinds, JsonIds,
                         ::testing::ValuesIn(std::vector<IdCase>{
                             {"Strings",
                              R"([{"id": "a"}, {"id": "1"}])",
                              R"([{"source": "1", "target": "a"}])",
                              {"a", "1"},
                              R"(["a", "1"])",
                              R"(["1"])"},
                             {"Numbers",
                              R"([{"id": 1}, {"id": 2.50}])",
                              R"([{"source": 2.50, "target": 1}])",
                              {"1", "2.50"},
                              R"([1, 2.5])",
                              R"([2.5])"},
                             {"NumberAndStringOfOneText",
                              R"([{"id": 1}, {"id": "1"}])",
                              R"([{"source": "1", "target": 1}])",
                              {"1", "\"1\""},
                              R"([1, "1"])",
                              R"(["1"])"},
                             {"Tuples",
                              R"([{"id": [0, 1]}, {"id": [1, 0]}])",
                              R"([{"source": [1, 0], "target": [0, 1]}])",
                              {"[0,1]", "[1,0]"},
                              R"([[0, 1], [1, 0]])",
                              R"([[1, 0]])"},
                             {"NoneAtAll",
                              R"([{"name": "p"}, {"name": "q"}])",
                              R"([{"source": 1, "target": 0}])",
                              {"0", "1"},
                              R"(["none", "none"])",
                              R"([1])"},
                             // NetworkX names a node without an id by its index.
                             {"SomeMissing",
                              R"([{"id": 5}, {"name": "q"}])",
                              R"([{"source": 1, "target": 5}])",
                              {"5", "1"},
                              R"([5, 1])",
                              R"([1])"},
                         }),
                         [](const auto &row) { return row.param.name; });

// --- values keep their JSON type and their text -------------------------------------------------

TEST(JsonRoundTrip, ValuesKeepTheirTypeAndNumbersTheirText) {
  const Drawing d = readSample("attribute-types.json");
  EXPECT_EQ(typeOf(d.nodeKeys, "count"), AttributeType::Long);
  EXPECT_EQ(typeOf(d.nodeKeys, "ratio"), AttributeType::Double);
  EXPECT_EQ(typeOf(d.nodeKeys, "ok"), AttributeType::Boolean);
  EXPECT_EQ(typeOf(d.nodeKeys, "label"), AttributeType::String);
  // The sample holds 18446744073709551615, which is 2^64 - 1 and more than the largest signed
  // 64-bit number, 9223372036854775807. The key becomes Double, though a double cannot hold all
  // these digits, and the kept text saves them.
  EXPECT_EQ(typeOf(d.edgeKeys, "big"), AttributeType::Double) << "beyond 64 bits";
  // Nested values, nulls and keys of mixed types hold raw JSON text.
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "extra"), R"({"deep":[1,{"two":2.0}]})");
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "maybe"), "null");
  // In a key of mixed types the quotes are part of the stored text. They tell the string "one"
  // from a number such as 1 in the other node, and the writer can copy both as they are.
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[1].values, "mixed"), "\"one\"");
  EXPECT_EQ(valueOf(d.nodeKeys, d.nodes[0].values, "mixed"), "1");
  EXPECT_EQ(d.edges[0].id, "ab");

  // Searches the text because parsing would hide the differences: 1.50 would become 1.5, and the
  // long integers would be rounded to a double. The comma in "\"ratio\": 2," makes sure that the 2
  // has not become 2.0.
  const std::string written = writeJson(d);
  for (const char *text :
       {"\"x\": 1.50", "\"y\": -2E+3", "\"y\": 123456789012345678901234567890", "\"x\": 1e-7",
        "\"big\": 18446744073709551615", "\"ratio\": 2,", "\"note\": null"})
    EXPECT_NE(written.find(text), std::string::npos) << text << " in\n" << written;
}

// --- drawings the program changed ----------------------------------------------------------------

/// NetworkX's square with its crossing diagonals 0-2 and 1-3 planarized.
class JsonPlanarized : public ::testing::Test {
protected:
  // Builds the states in the order they depend on: the sample, a copy with the crossing, its text,
  // and the drawing read from that text. The tests look at back, so they check what the file holds
  // and not what was in memory before.
  void SetUp() override {
    original = readSample("networkx-graph.json");
    changed = original;
    // 0-2 runs from (0,0) to (10.5,10), 1-3 from (10,0) to (0,10).
    const double t = 100.0 / 205;
    // Both diagonals reach their meeting point at the same fraction t, where 10.5t = 10 - 10t, so
    // t = 10 / 20.5 = 100 / 205, about 0.488. The crossing is near (5.122, 4.878), and neither
    // coordinate is a short decimal, which makes it a good test of the digits written.
    x = 10.5 * t;
    y = 10 * t;
    // The numbers 0 and 1 are indices of edges, the two diagonals, not of nodes.
    addCrossing(changed, {0, 1}, x, y);
    written = writeJson(changed);
    back = readJson(written, {});
  }
  Drawing original, changed, back;
  std::string written;
  // Kept as members so that the tests can compare the coordinates read back with the very doubles
  // given to addCrossing.
  double x = 0, y = 0;
};

TEST_F(JsonPlanarized, CrossingNodeIsWhereTheRunPutIt) {
  ASSERT_EQ(back.nodes.size(), 5u);
  const Node &c = back.nodes.back();
  EXPECT_EQ(c.id, "crossing-1");
  ASSERT_TRUE(c.position.has_value());
  // An exact comparison with no tolerance. It holds when the writer puts out enough digits to give
  // the same double again, up to 17 of them.
  EXPECT_EQ(c.position->x, x) << "every digit of the double comes back";
  EXPECT_EQ(c.position->y, y);
  EXPECT_EQ(typeOf(back.nodeKeys, "crossing"), AttributeType::Boolean);
  EXPECT_EQ(valueOf(back.nodeKeys, c.values, "crossing"), "true");
  EXPECT_EQ(typeOf(back.nodeKeys, "origin"), AttributeType::String);
  const Json document = Json::parse(written);
  EXPECT_EQ(document["nodes"][4]["id"], "crossing-1");
  EXPECT_EQ(document["nodes"][0]["id"], 0) << "the file's ids stay numbers";
}

TEST_F(JsonPlanarized, OriginalNodesKeepTheirTextAndAttributes) {
  for (std::size_t i = 0; i < original.nodes.size(); ++i) {
    // The crossing node is appended, so the original nodes keep their indices and can be compared
    // place by place.
    const Node &before = original.nodes[i], &after = back.nodes[i];
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(xText(after), xText(before));
    EXPECT_EQ(yText(after), yText(before));
    // A value is a pair of key index and text, and the index counts in the key list of its own
    // drawing. The lookup in back goes by name, since the reader builds that list anew and may
    // number the keys differently.
    for (const auto &[index, text] : before.values)
      EXPECT_EQ(valueOf(back.nodeKeys, after.values, original.nodeKeys[index].name), text);
    EXPECT_EQ(valueOf(back.nodeKeys, after.values, "origin"), before.id);
  }
}

TEST_F(JsonPlanarized, ChainEdgesCarryTheReplacedEdgesAttributes) {
  // Two edges are cut into two parts each and one is untouched: 2 * 2 + 1 = 5.
  ASSERT_EQ(back.edges.size(), 5u);
  const std::uint32_t middle = 4;
  // The parts of an edge stand together at the place of the edge, in the direction it ran: 0-2
  // becomes 0-4 and 4-2. The uncut edge 0-1 follows.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> ends = {
      {0, middle}, {middle, 2}, {1, middle}, {middle, 3}, {0, 1}};
  for (std::size_t i = 0; i < ends.size(); ++i) {
    EXPECT_EQ(std::make_pair(back.edges[i].source, back.edges[i].target), ends[i]) << i;
    // For i = 0 to 3 the division i / 2 gives 0, 0, 1, 1, the diagonal that each part comes from.
    // The last edge, i = 4, is the third of the original list, index 2.
    const Edge &replaced = original.edges[i < 4 ? i / 2 : 2];
    EXPECT_EQ(valueOf(back.edgeKeys, back.edges[i].values, "weight"),
              valueOf(original.edgeKeys, replaced.values, "weight"));
  }
  EXPECT_EQ(typeOf(back.edgeKeys, "weight"), AttributeType::Double);
}

TEST_F(JsonPlanarized, WritingAgainChangesNothing) {
  // A second pass must find a fixed point. The first line compares the drawings, the second the
  // text, where a changed order of members or a changed spelling of a number would show as well.
  EXPECT_EQ(describe(readJson(writeJson(back), {})), describe(back));
  EXPECT_EQ(writeJson(back), written);
}

TEST(JsonWrite, ValuesOfMixedKeysStayJsonBesideTheKeysARunAdds) {
  Drawing d = readSample("attribute-types.json");
  // Cuts the one edge "ab" in two, so the crossing node becomes nodes[2] and the second half
  // becomes links[1].
  addCrossing(d, {0}, 1, 1);
  const Json written = Json::parse(writeJson(d));
  const Json &a = written["nodes"][0], &b = written["nodes"][1], &c = written["nodes"][2];
  EXPECT_EQ(a["extra"], Json::parse(R"({"deep": [1, {"two": 2.0}]})"));
  EXPECT_TRUE(a["maybe"].is_null());
  // The stored texts are 1 and "one" with quotes. Copied as raw JSON they give a number and a
  // string. Written as strings they would be "1" and "\"one\"".
  EXPECT_EQ(a["mixed"], 1);
  EXPECT_EQ(b["mixed"], "one");
  // The keys added after the file's own are written by their types, not as JSON text.
  EXPECT_EQ(a["origin"], "a");
  EXPECT_EQ(c["crossing"], true);
  EXPECT_EQ(written["links"][1]["origin"], "ab");
}

TEST(JsonWrite, IndexLinksNameTheCrossingNodeByItsPlace) {
  Drawing d = readSample("d3-index.json");
  // Cuts the first edge at a new node. It is appended as index 3, because a place further up would
  // shift the numbers that the other links use.
  addCrossing(d, {0}, 100, 80);
  const Json written = Json::parse(writeJson(d));
  ASSERT_EQ(written["nodes"].size(), 4u);
  // The nodes of this file have no ids, so the crossing node gets none either, and the links must
  // name it by its index 3.
  EXPECT_FALSE(written["nodes"][3].contains("id"));
  EXPECT_EQ(written["links"][0]["target"], 3);
  EXPECT_EQ(written["links"][1]["source"], 3);
  EXPECT_EQ(written["links"][1]["target"], 1);
  // The second half has the value of the edge it replaces, although that half did not exist in the
  // file.
  EXPECT_EQ(written["links"][1]["value"], 4);
}

// --- drawings from other formats -----------------------------------------------------------------

/// A drawing as another format's reader leaves it: its own key handles, types and records.
Drawing foreignDrawing() {
  Drawing d;
  d.graphId = "G";
  d.directed = true;
  // Format records hang on the drawing and on its nodes. They are set here so that the JSON writer
  // meets records it did not make and has to write from the ids, keys, values and positions alone.
  xml::DrawingRecord<xml::Graphml> skeleton;
  skeleton.skeleton = R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns"/>)";
  formattest::give(d, skeleton);
  d.graphKeys.push_back({"title", AttributeType::String, std::nullopt, "d0"});
  d.graphValues.emplace_back(0, "T");
  // The third field is the default of the key. Of the keys here, rank alone has one, which matters
  // for nodes that carry no rank of their own.
  d.nodeKeys.push_back({"rank", AttributeType::Int, std::string("0"), "d1"});
  d.nodeKeys.push_back({"size", AttributeType::Double, std::nullopt, "d2"});
  d.nodeKeys.push_back({"seen", AttributeType::Boolean, std::nullopt, "d3"});
  // An attribute with the same name as the member that holds the node's id. Written as it is, it
  // would put "id" twice into one object.
  d.nodeKeys.push_back({"id", AttributeType::String, std::nullopt, "d4"});
  d.edgeKeys.push_back({"weight", AttributeType::Double, std::nullopt, "d5"});
  for (const char *id : {"p", "q", "r"}) {
    Node n;
    n.id = id;
    xml::keep<xml::Graphml>(n, std::nullopt, "<y:ShapeNode/>");
    d.nodes.push_back(n);
  }
  // Replaces the record that the loop gave to the first node, this time with a position and the
  // text it was read from. The last node keeps its record without a position.
  xml::keep<xml::Graphml>(d.nodes[0], formattest::readAs(1000, -2, "1.0E3", "-2"),
                          "<y:ShapeNode/>");
  // As a DOT reader leaves it: JSON takes no part of another format's text for its numbers.
  dot::ElementRecord dotNode;
  dotNode.position = formattest::readAs(27, 18, "27,18!", "");
  formattest::give(d.nodes[1], dotNode);
  d.nodes[1].position = Position{27, 18};
  // Values as other formats may spell them: "+5", "True" and "1." are not valid JSON, so the
  // writer has to convert them by the type of the key instead of copying the text.
  d.nodes[0].values = {{0, "4"}, {1, "+5"}, {2, "True"}, {3, "shadowed"}};
  d.nodes[1].values = {{1, "1."}, {2, "0"}};
  Edge e;
  e.id = "e0";
  e.source = 0;
  e.target = 1;
  e.values.emplace_back(0, "0.5");
  d.edges.push_back(e);
  // The same edge once more, with its ends and its weight but no id. The pair makes the graph a
  // multigraph, and the second edge shows that an empty id is not written.
  e.id = "";
  d.edges.push_back(e);
  return d;
}

TEST(JsonWrite, DrawingsFromOtherFormats) {
  const Json written = Json::parse(writeJson(foreignDrawing()));
  EXPECT_EQ(written["directed"], true);
  EXPECT_EQ(written["multigraph"], true) << "two edges join p and q";
  EXPECT_EQ(written["graph"]["title"], "T");
  const Json &p = written["nodes"][0], &q = written["nodes"][1], &r = written["nodes"][2];
  // The value "shadowed" must not replace the id, because the links find their nodes by it.
  EXPECT_EQ(p["id"], "p") << "the node's id, not an attribute named id";
  EXPECT_EQ(p["x"], 1000.0);
  EXPECT_EQ(p["rank"], 4);
  EXPECT_EQ(p["size"], 5.0);
  EXPECT_EQ(p["seen"], true);
  // The second node has no value for rank, so the default "0" of the key is written into it. JSON
  // has no place to declare defaults for a whole key.
  EXPECT_EQ(q["rank"], 0) << "the key's default";
  EXPECT_EQ(q["size"], 1.0);
  EXPECT_EQ(q["seen"], false);
  EXPECT_EQ(q["x"], 27);
  EXPECT_EQ(q["y"], 18);
  // Without a position both members are left out. Writing zeros would move the node to the origin.
  EXPECT_FALSE(r.contains("x"));
  EXPECT_EQ(written["links"][0]["id"], "e0");
  EXPECT_FALSE(written["links"][1].contains("id"));
  EXPECT_EQ(written["links"][1]["weight"], 0.5);
}

// Whether a drawing from another format is written as a multigraph: two edges between one pair
// of nodes, in either order when the graph is undirected.
struct ParallelCase {
  std::string name;
  bool directed;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  bool multigraph;
};

class JsonMultigraph : public ::testing::TestWithParam<ParallelCase> {};

// Builds the smallest drawing that has edges, with no ids, keys or format records, so that the
// ends of the edges and the direction of the graph alone decide the flag.
TEST_P(JsonMultigraph, IsWrittenWhenTwoEdgesJoinOnePair) {
  Drawing d;
  d.directed = GetParam().directed;
  for (const char *id : {"a", "b", "c"}) {
    Node n;
    n.id = id;
    d.nodes.push_back(n);
  }
  for (const auto &[source, target] : GetParam().edges) {
    Edge e;
    e.source = source;
    e.target = target;
    d.edges.push_back(e);
  }
  EXPECT_EQ(Json::parse(writeJson(d))["multigraph"], GetParam().multigraph);
}

// The edges that repeat a pair are kept apart by another edge, so comparing neighbours in the list
// is not enough to find them. In the undirected case 2-0 and 0-2 count as one pair, while 0-1 and
// 1-0 in a directed graph are two. A single loop is no repeat, but two loops at one node are.
INSTANTIATE_TEST_SUITE_P(Pairs, JsonMultigraph,
                         ::testing::ValuesIn(std::vector<ParallelCase>{
                             {"DistinctPairs", true, {{0, 1}, {1, 2}, {0, 2}, {2, 2}}, false},
                             {"OnePairTwice", true, {{1, 2}, {0, 1}, {1, 2}}, true},
                             {"ReversedWhenDirected", true, {{0, 1}, {1, 0}}, false},
                             {"ReversedWhenUndirected", false, {{2, 0}, {1, 2}, {0, 2}}, true},
                             {"SameSourceOtherTargets", false, {{0, 1}, {0, 2}, {2, 1}}, false},
                             {"TwoLoops", false, {{2, 2}, {0, 1}, {2, 2}}, true}}),
                         [](const auto &row) { return row.param.name; });

// --- what each bad input says ---------------------------------------------------------------

struct BadJson {
  std::string name, text, message;
  // Both count from 1. In "  {\"id\": 1,}" on the second line the brace after the comma is the
  // twelfth character, hence 2 and 12.
  long line, column;
};

class JsonBadInput : public ::testing::TestWithParam<BadJson> {};

// The lambda needs no capture because GetParam is a static function. It delays the reading until
// the helper calls it, so the exception is thrown where the helper can check it.
TEST_P(JsonBadInput, SaysWhatAndWhere) {
  formattest::expectRefusedWith([] { readJson(GetParam().text, {}); }, GetParam().message,
                                GetParam().line, GetParam().column);
}

// Input that ends too soon is reported one past its last character: "{\"nodes\": [" has 11, so the
// column is 12. In TooDeep the 600 brackets start in column 27, so column 536 is the 510th. With
// the three levels around them that is level 513, the first one refused. The source 0.0 is refused
// although it equals 0, since an index must be spelled as an integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonBadInput,
    ::testing::ValuesIn(std::vector<BadJson>{
        {"TrailingComma", "{\"nodes\": [\n  {\"id\": 1,}\n]}", "syntax error", 2, 12},
        {"NaN", "{\"nodes\": [\n  {\"x\": NaN}]}", "invalid literal", 2, 9},
        {"Truncated", "{\"nodes\": [", "unexpected end of input", 1, 12},
        {"Empty", "", "unexpected end of input", 1, 1},
        {"InvalidUtf8", "{\"nodes\": [{\"id\": \"\xff\"}]}", "UTF-8", 1, 20},
        {"Overflow", "{\"nodes\": [{\"id\": 1,\n \"x\": 1e999, \"y\": 0}]}", "overflow", 2, 11},
        {"NotAnObject", "\n[1]", "one JSON object", 2, 1},
        {"NoNodes", "{\"links\": []}", "no \"nodes\"", 1, 1},
        {"NodesNotAList", "{\"nodes\": {}}", "\"nodes\" is a list", 1, 11},
        {"NodeNotAnObject", "{\"nodes\": [\n  7]}", "a node is a JSON object", 2, 3},
        {"DirectedNotABoolean", "{\"directed\": \"yes\", \"nodes\": []}", "true or false", 1, 14},
        {"LinksAndEdges", "{\"nodes\": [], \"links\": [],\n \"edges\": []}", "both", 2, 11},
        {"DuplicateId", "{\"nodes\": [{\"id\": 7},\n {\"id\": 7}]}", "two nodes have the id 7", 2,
         9},
        {"DuplicateMember", "{\"nodes\": [{\"id\": 1, \"id\": 2}]}", "appears twice", 1, 22},
        {"UnknownNode",
         "{\"nodes\": [{\"id\": \"a\"}],\n \"links\": [{\"source\": \"a\", \"target\": \"b\"}]}",
         "target \"b\" names no node", 2, 38},
        {"NumberForAStringId",
         "{\"nodes\": [{\"id\": \"1\"}],\n \"links\": [{\"source\": 1, \"target\": \"1\"}]}",
         "source 1 names no node", 2, 23},
        {"IndexOutOfRange", "{\"nodes\": [{}],\n \"links\": [{\"source\": 0, \"target\": 1}]}",
         "target 1 is not the index of a node", 2, 36},
        {"NegativeIndex", "{\"nodes\": [{}],\n \"links\": [{\"source\": -1, \"target\": 0}]}",
         "source -1 is not the index", 2, 23},
        {"FractionalIndex", "{\"nodes\": [{}],\n \"links\": [{\"source\": 0.0, \"target\": 0}]}",
         "source 0.0 is not the index", 2, 23},
        {"LinkWithoutTarget", "{\"nodes\": [{}],\n \"links\": [{\"source\": 0}]}", "\"target\"", 2,
         12},
        {"CoordinateNotANumber", "{\"nodes\": [{\"id\": 1,\n \"x\": \"3\", \"y\": 4}]}",
         "coordinate \"3\" is not a number", 2, 7},
        {"CoordinateNull", "{\"nodes\": [{\"id\": 1, \"x\": 3, \"y\": null}]}", "not a number", 1,
         35},
        {"OnlyX", "{\"nodes\": [{\"id\": 1, \"x\": 3}]}", "has \"x\" but no \"y\"", 1, 27},
        {"TooDeep", "{\"nodes\": [{\"id\": 1, \"a\": " + std::string(600, '[') + "}]}",
         "nest deeper", 1, 536},
    }),
    [](const auto &row) { return row.param.name; });

} // namespace
} // namespace crossweave::io

namespace crossweave::io {
namespace {

// Drawings from other formats that JSON cannot hold as they are: each written document is valid
// JSON that reads back with nothing merged or turned into something else.
TEST(JsonWrite, DuplicateKeyNamesHugeNumbersAndBytesThatAreNoUtf8) {
  Drawing d;
  // Bytes that are no UTF-8 are read as Latin-1: each id stays its own.
  for (const char *id : {"caf\xE9", "n\xFF", "n\xFE", "n?"})
    d.nodes.push_back(Node{id, Position{0, 0}, {}, {}});
  // Two GraphML keys named "weight" (other ids, other types), and a double no double holds.
  d.nodeKeys.push_back(AttributeKey{"weight", AttributeType::Double, std::nullopt, "d1"});
  // This second "weight" cannot become "weight_2", because the next key has that name already. It
  // is written as "weight_3", and no member stands twice in an object.
  d.nodeKeys.push_back(AttributeKey{"weight", AttributeType::String, std::nullopt, "d2"});
  d.nodeKeys.push_back(AttributeKey{"weight_2", AttributeType::Int, std::nullopt, "d3"});
  // Names that become one JSON string: one is Latin-1 (from DOT), the other its UTF-8.
  d.nodeKeys.push_back(AttributeKey{"x\xFFos", AttributeType::String, std::nullopt, "d4"});
  d.nodeKeys.push_back(AttributeKey{"x\xC3\xBFos", AttributeType::String, std::nullopt, "d5"});
  // The largest double is about 1.8e308. The number 1e400 would make the file unreadable, as the
  // case Overflow shows for 1e999, so it is written as a string.
  d.nodes[0].values.emplace_back(0, "1e400");
  d.nodes[0].values.emplace_back(1, "heavy");
  d.nodes[0].values.emplace_back(2, "7");
  d.nodes[0].values.emplace_back(3, "latin");
  d.nodes[0].values.emplace_back(4, "utf8");
  const std::string written = writeJson(d);
  const Json document = Json::parse(written);
  const Json &first = document["nodes"][0];
  EXPECT_EQ(first["weight"], "1e400");
  EXPECT_EQ(first["weight_2"], 7);
  EXPECT_EQ(first["weight_3"], "heavy");
  // The byte FF is U+00FF in Latin-1 and C3 BF in UTF-8, so both keys would have one name. The
  // first keeps it, the second gets the suffix _2.
  EXPECT_EQ(first["x\xC3\xBFos"], "latin");
  EXPECT_EQ(first["x\xC3\xBFos_2"], "utf8");
  EXPECT_EQ(first["id"], "caf\xC3\xA9");
  // A set drops repeats, so its size is 4 if no two ids became equal in writing.
  std::set<std::string> ids;
  for (const Json &node : document["nodes"])
    ids.insert(node["id"].get<std::string>());
  EXPECT_EQ(ids.size(), 4u) << written;
  // The reader refuses a file in which two nodes share an id, so reading four nodes back also
  // confirms that the ids differ.
  EXPECT_EQ(readJson(written, {}).nodes.size(), 4u);

  // Where a Latin-1 id meets the same id in UTF-8, writing fails rather than merge the two.
  d.nodes.push_back(Node{"caf\xC3\xA9", Position{0, 0}, {}, {}});
  // The first node's id, with the byte E9, is written as C3 A9, which is now the id of the fifth
  // node as well. A suffix, as the keys get, would change an id without a word.
  EXPECT_THROW(writeJson(d), FormatError);
}

} // namespace
} // namespace crossweave::io
