// SPDX-License-Identifier: MIT
// Tests of the DOT reader and writer: Graphviz layout output, subgraphs, defaults and HTML-like
// labels through round trips, drawings the program changed, the neato -n2 pipeline, bad input.
#include "DotFormat.h"

#include "FormatTestSupport.h"
#include "dot/Records.h"

#include <graphviz/cgraph.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace crossweave::io {
namespace {

using formattest::addCrossing;
using formattest::describe;
using formattest::keptXml;
using formattest::keyNamed;
using formattest::nodeNamed;
using formattest::readFile;
using formattest::valueOf;
using formattest::xText;

// Tests reading DOT text into a Drawing and writing it back. Most tests follow one path: readDot,
// perhaps a change such as addCrossing, writeDot, then a second readDot whose result is compared.
// Where the Drawing does not show something, CgraphView parses the written text with cgraph
// directly. Fixtures share a sample that is read, and for some also rewritten, in SetUp. Further
// tests run the text through neato, feed in malformed files, and check that neither a failed read
// nor concurrent ones disturb the state cgraph keeps for the whole process.
const std::filesystem::path samples = formattest::samples("dot");

Drawing readSample(const std::string &name, const ReadOptions &options = {}) {
  return readDot(readFile(samples / "valid" / name), options);
}

/// Index of the edge from `tail` to `head`.
std::size_t edgeBetween(const Drawing &d, const std::string &tail, const std::string &head) {
  // Direction counts even in undirected graphs: the edge is found only in the order the drawing
  // stores its ends. The first of several parallel edges wins, and a missing one throws, so that
  // the test fails instead of indexing past the end.
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    if (d.nodes[d.edges[i].source].id == tail && d.nodes[d.edges[i].target].id == head)
      return i;
  throw std::runtime_error("no edge " + tail + " " + head);
}

/// cgraph's own reading of a written file, for what the drawing model does not show: which
/// subgraph holds what, and which strings are HTML-like.
class CgraphView {
public:
  // agmemread gives null on text it cannot parse; tests assert valid() before using the view. The
  // graph belongs to this object, and copying is deleted because two owners would close it twice.
  explicit CgraphView(const std::string &text) : graph_(agmemread(text.c_str())) {}
  ~CgraphView() {
    if (graph_)
      agclose(graph_);
  }
  CgraphView(const CgraphView &) = delete;
  CgraphView &operator=(const CgraphView &) = delete;

  bool valid() const { return graph_ != nullptr; }
  // The final 0, here and in the lookups below, tells cgraph to search without creating. With 1,
  // asking for a missing item would add it and the check would pass falsely. The casts are there
  // because cgraph takes plain char pointers.
  Agraph_t *subgraph(const std::string &name) const {
    return agsubg(graph_, const_cast<char *>(name.c_str()), 0);
  }
  bool holdsNode(Agraph_t *g, const std::string &node) const {
    return g && agnode(g, const_cast<char *>(node.c_str()), 0);
  }
  // The ends are looked up in the whole graph, but the edge in `g`, so a true result means that
  // this subgraph holds the edge itself and not merely both its ends. The name is null, so an edge
  // with any key matches.
  bool holdsEdge(Agraph_t *g, const std::string &tail, const std::string &head) const {
    Agnode_t *t = agnode(graph_, const_cast<char *>(tail.c_str()), 0);
    Agnode_t *h = agnode(graph_, const_cast<char *>(head.c_str()), 0);
    return g && t && h && agedge(g, t, h, nullptr, 0);
  }
  // cgraph marks HTML-like strings apart from their characters, so the flag must be asked of the
  // very pointer agget returns; a copy of the text would have lost it.
  bool htmlLabel(void *object) const {
    char *label = agget(object, const_cast<char *>("label"));
    return label && aghtmlstr(label);
  }
  Agraph_t *root() const { return graph_; }
  Agnode_t *node(const std::string &name) const {
    return agnode(graph_, const_cast<char *>(name.c_str()), 0);
  }

private:
  Agraph_t *graph_;
};

// --- Graphviz layout output ----------------------------------------------------------------

/// neato's output for a bowtie whose diagonals a-b and c-d cross at (99, 90), a-b in a cluster.
class DotLayout : public ::testing::Test {
protected:
  void SetUp() override {
    // The raw text is kept beside the drawing for the byte-for-byte comparison.
    text = readFile(samples / "valid" / "layout.gv");
    drawing = readDot(text, {});
  }
  std::string text;
  Drawing drawing;
};

TEST_F(DotLayout, ReadsIdsPositionsAndAttributesWithTheirDefaults) {
  EXPECT_EQ(formattest::readFormat(drawing), "dot");
  EXPECT_EQ(drawing.graphId, "Bowtie");
  EXPECT_FALSE(drawing.directed);
  EXPECT_FALSE(drawing.strict);
  ASSERT_EQ(drawing.nodes.size(), 5u);
  std::vector<std::string> ids;
  for (const Node &n : drawing.nodes)
    ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "e", "d"})) << "file order";

  const Node &a = nodeNamed(drawing, "a");
  ASSERT_TRUE(a.position.has_value());
  EXPECT_EQ(a.position->x, 27.0);
  EXPECT_EQ(a.position->y, 18.0);
  EXPECT_EQ(xText(a), "27,18");
  EXPECT_EQ(valueOf(drawing.nodeKeys, a.values, "width"), "0.75");
  // A node's `pos` moves into Node::position and leaves the key list, while an edge's `pos`
  // remains an ordinary attribute, as checked further down.
  EXPECT_EQ(keyNamed(drawing.nodeKeys, "pos"), nullptr) << "positions are no attribute key";
  ASSERT_NE(keyNamed(drawing.nodeKeys, "label"), nullptr);
  // Graphviz's default label, a backslash and N, stands for the node's own name. It must be kept
  // as these two characters and not be expanded.
  EXPECT_EQ(keyNamed(drawing.nodeKeys, "label")->defaultValue, "\\N");
  EXPECT_EQ(valueOf(drawing.graphKeys, drawing.graphValues, "bb"), "0,0,270,180");

  const Edge &ab = drawing.edges[edgeBetween(drawing, "a", "b")];
  EXPECT_EQ(ab.id, "") << "DOT edges have no ids";
  EXPECT_EQ(valueOf(drawing.edgeKeys, ab.values, "label"), "ab");
  EXPECT_EQ(valueOf(drawing.edgeKeys, ab.values, "pos"),
            "42.138,33.138 69.723,60.723 127.88,118.88 155.63,146.63");
  // DOT declares no attribute types, so even numeric-looking keys such as `pos` must come back as
  // strings.
  for (const AttributeKey &key : drawing.edgeKeys)
    EXPECT_EQ(key.type, AttributeType::String) << key.name;
}

// Stricter than the other round trips, which compare drawings: an unchanged drawing must also keep
// its order, spacing and number texts, such as "27,18".
TEST_F(DotLayout, IsWrittenBackByteForByte) {
  EXPECT_EQ(writeDot(drawing, formattest::programOptions(drawing)), text);
}

/// The bowtie planarized: a crossing node at (99, 90) and both diagonals replaced by chains.
class DotLayoutPlanarized : public DotLayout {
protected:
  void SetUp() override {
    // The base fixture has to run first, since it fills `drawing`. The change is made on a copy,
    // so `drawing` still holds the original layout, and both edge indices are looked up before
    // addCrossing alters the edge list.
    DotLayout::SetUp();
    changed = drawing;
    crossing = addCrossing(
        changed, {edgeBetween(changed, "a", "b"), edgeBetween(changed, "c", "d")}, 99, 90);
    written = writeDot(changed, formattest::programOptions(changed));
    back = readDot(written, {});
  }
  Drawing changed, back;
  std::uint32_t crossing = 0;
  std::string written;
};

TEST_F(DotLayoutPlanarized, ChainEdgesDropTheReplacedEdgesGeometryAndKeepTheRest) {
  for (const auto &[tail, head] : std::vector<std::pair<std::string, std::string>>{
           {"a", "crossing-1"}, {"crossing-1", "b"}, {"c", "crossing-1"}, {"crossing-1", "d"}}) {
    const Edge &piece = back.edges[edgeBetween(back, tail, head)];
    // `pos` and `lp` describe the whole replaced edge, its curve and its label's place; on a half
    // they would draw a line past the crossing. Label and colour do not depend on geometry and are
    // carried over to the pieces.
    for (const char *geometry : {"pos", "lp"})
      EXPECT_EQ(valueOf(back.edgeKeys, piece.values, geometry), std::nullopt)
          << tail << "--" << head << " keeps " << geometry;
  }
  const Edge &half = back.edges[edgeBetween(back, "a", "crossing-1")];
  EXPECT_EQ(valueOf(back.edgeKeys, half.values, "label"), "ab");
  EXPECT_EQ(valueOf(back.edgeKeys, half.values, "color"), "red");
  // The edge from b to e takes no part in the crossing, so its curve must survive digit for digit.
  const Edge &kept = back.edges[edgeBetween(back, "b", "e")];
  EXPECT_EQ(valueOf(back.edgeKeys, kept.values, "pos"),
            "186.27,146.73 198.49,134.51 215.54,117.46 227.75,105.25");
}

TEST_F(DotLayoutPlanarized, CrossingNodeGetsItsPositionAndKeys) {
  const Node &c = nodeNamed(back, "crossing-1");
  ASSERT_TRUE(c.position.has_value());
  EXPECT_EQ(xText(c), "99,90") << "the file pins none, so the new node is not pinned";
  EXPECT_EQ(valueOf(back.nodeKeys, c.values, "crossing"), "true");
  // Nodes that were in the input are told apart from crossing nodes by `origin`, which holds their
  // own id.
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "a").values, "origin"), "a");
  EXPECT_EQ(xText(nodeNamed(back, "a")), "27,18");
}

TEST_F(DotLayoutPlanarized, ChainEdgesStayInTheReplacedEdgesCluster) {
  const CgraphView view(written);
  ASSERT_TRUE(view.valid());
  Agraph_t *cluster = view.subgraph("cluster_diag");
  ASSERT_NE(cluster, nullptr);
  EXPECT_TRUE(view.holdsEdge(cluster, "a", "crossing-1"));
  EXPECT_TRUE(view.holdsEdge(cluster, "crossing-1", "b"));
  // The diagonal c-d was outside the cluster. Its pieces share a node with those of a-b, but that
  // must not draw them in.
  EXPECT_FALSE(view.holdsEdge(cluster, "c", "crossing-1"));
  EXPECT_STREQ(agget(cluster, const_cast<char *>("label")), "Diagonal");
}

// Starts from `back`, which already contains a crossing node and its chains, so it checks that
// those additions are not made a second time.
TEST_F(DotLayoutPlanarized, WritingAgainChangesNothing) {
  // Only the order: agwrite's order follows the order cgraph read the elements in.
  EXPECT_EQ(describe(readDot(writeDot(back, formattest::programOptions(back)), {}), false),
            describe(back, false));
}

TEST(DotWrite, AChainThroughANodeOnItsEdgeHasNoArrowsInside) {
  // a -> c runs through b, which lies on it: its chain has inner ends, and no node is a
  // crossing node.
  Drawing d = readDot("digraph { a [pos=\"0,0\", color=red]; b [pos=\"1,0\"]; "
                      "c [pos=\"2,0\"]; a -> c [color=blue] }",
                      {});
  // Both pieces start as copies of a -> c and so keep its colour; changing one end of each gives a
  // -> b and b -> c, node 1 being b.
  Edge first = d.edges[0], second = d.edges[0];
  first.target = 1;
  second.source = 1;
  d.edges = {first, second};
  // Says which real end each piece still has: the first the tail, the second the head. The writer
  // needs it to blank the inner ends, so a -> b gets arrowhead=none and b -> c gets
  // arrowtail=none.
  d.realEnds = {realTail, realHead};
  const std::string text = writeDot(d, formattest::programOptions(d));
  EXPECT_NE(text.find("a -> b\t[arrowhead=none,\n\t\tcolor=blue];"), std::string::npos) << text;
  EXPECT_NE(text.find("b -> c\t[arrowtail=none,\n\t\tcolor=blue];"), std::string::npos) << text;
  EXPECT_EQ(text.find("color=none"), std::string::npos) << text;
}

TEST(DotWrite, NewPositionsArePinnedWhenEveryOriginalIs) {
  Drawing pinned = readDot("graph { a [pos=\"0,0!\"]; b [pos=\"2,2!\"]; a -- b }", {});
  // With no edges given, this only adds a node. The y value 1/3 has no exact decimal form, so
  // writing it with too few digits would show in the exact comparison below.
  addCrossing(pinned, {}, 0.1, 1.0 / 3);
  const Drawing back = readDot(writeDot(pinned, formattest::programOptions(pinned)), {});
  const Position &at = *nodeNamed(back, "crossing-1").position;
  EXPECT_EQ(xText(nodeNamed(back, "crossing-1")), "0.1,0.3333333333333333!");
  EXPECT_EQ(at.y, 1.0 / 3) << "every digit of the double comes back";

  // Here b lacks the "!" that pins a position in DOT. One unpinned node is enough for the new node
  // to be written unpinned.
  Drawing mixed = readDot("graph { a [pos=\"0,0!\"]; b [pos=\"2,2\"]; a -- b }", {});
  addCrossing(mixed, {}, 1, 1);
  EXPECT_EQ(xText(nodeNamed(readDot(writeDot(mixed, formattest::programOptions(mixed)), {}),
                            "crossing-1")),
            "1,1");
}

TEST(DotPipeline, NeatoRoutesTheChainEdgesAndKeepsTheRest) {
  if (!std::filesystem::exists("/usr/bin/neato"))
    GTEST_SKIP() << "Graphviz's neato is not installed";
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal. The unique folder keeps parallel runs apart.
  char pattern[] = "/tmp/crossweave-dot-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // Each command changes into the folder first, so the file names in the commands are relative to
  // it. The value returned is the shell's exit status, 0 on success.
  const auto run = [&](const std::string &command) {
    return std::system(("cd '" + dir.string() + "' && " + command).c_str());
  };

  // The program's pipeline, neato -Tdot | crossweave | neato -n2, on a bowtie pinned in inches.
  std::ofstream(dir / "bowtie.gv") << R"(graph Bowtie {
    subgraph cluster_diag { label="Diagonal"; a -- b [label=ab, color=red]; }
    a [pos="0,0!"]; b [pos="2,2!"]; c [pos="0,2!"]; d [pos="2,0!"]; e [pos="3,1!"];
    c -- d; b -- e; a -- c;
  })";
  ASSERT_EQ(run("neato -Tdot bowtie.gv > laid.gv"), 0);
  Drawing d = readDot(readFile(dir / "laid.gv"), {});
  // Returns the position by value, so the points taken below do not depend on `d` once addCrossing
  // changes it.
  const auto at = [&](const std::string &id) { return *nodeNamed(d, id).position; };
  // Mind the names: `e` holds the position of node d, the far end of the second diagonal, and not
  // that of node e.
  const Position a = at("a"), b = at("b"), c = at("c"), e = at("d");
  // Solves for the point a + t(b - a) that lies on the line from c to d. With the pinned inches
  // a(0,0), b(2,2), c(0,2), d(2,0) the numerator is 0*(-2) - 2*2 = -4 and the denominator 2*(-2) -
  // 2*2 = -8, so t = 0.5 and the crossing is (1,1). The laid-out file has other units and offsets,
  // which is why it is computed from the positions read.
  const double t = ((c.x - a.x) * (e.y - c.y) - (c.y - a.y) * (e.x - c.x)) /
                   ((b.x - a.x) * (e.y - c.y) - (b.y - a.y) * (e.x - c.x));
  ASSERT_GT(t, 0.0);
  ASSERT_LT(t, 1.0) << "the diagonals cross";
  const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
  addCrossing(d, {edgeBetween(d, "a", "b"), edgeBetween(d, "c", "d")}, x, y);
  std::ofstream(dir / "planar.gv") << writeDot(d, formattest::programOptions(d));
  // With -n2 neato takes the node positions as given and keeps edge curves that are present,
  // routing just the edges without one. So the chain pieces must arrive without `pos`. Its
  // messages go to a file that is shown if the run fails.
  ASSERT_EQ(run("neato -n2 -Tdot planar.gv > routed.gv 2> routed.err"), 0)
      << readFile(dir / "routed.err");
  ASSERT_EQ(run("neato -n2 -Tsvg planar.gv > planar.svg"), 0);

  const Drawing routed = readDot(readFile(dir / "routed.gv"), {});
  // Each chain edge is drawn afresh along the straight line between its ends.
  for (const auto &[tail, head] : std::vector<std::pair<std::string, std::string>>{
           {"a", "crossing-1"}, {"crossing-1", "b"}, {"c", "crossing-1"}, {"crossing-1", "d"}}) {
    const auto spline =
        valueOf(routed.edgeKeys, routed.edges[edgeBetween(routed, tail, head)].values, "pos");
    ASSERT_TRUE(spline.has_value()) << tail << "--" << head;
    const Position p = *nodeNamed(routed, tail).position, q = *nodeNamed(routed, head).position;
    std::istringstream points(*spline);
    std::string point;
    while (points >> point) {
      if (point.size() > 2 && point[1] == ',')
        point.erase(0, 2); // "e," and "s," mark arrow ends
      const double px = std::stod(point.substr(0, point.find(','))),
                   py = std::stod(point.substr(point.find(',') + 1));
      // Distance of the point from the line through p and q: the cross product's size divided by
      // the length of pq. For p(0,0), q(3,4) and a point (0,5) it is |3*5 - 4*0| / 5 = 3. Less
      // than 1 leaves room for neato's rounding.
      const double off = std::abs((q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x)) /
                         std::hypot(q.x - p.x, q.y - p.y);
      EXPECT_LT(off, 1.0) << tail << "--" << head << " leaves its line at " << point;
    }
  }
  // Compared as text: an edge that already had a curve must not be routed again, not even to a
  // nearly equal one.
  EXPECT_EQ(valueOf(routed.edgeKeys, routed.edges[edgeBetween(routed, "b", "e")].values, "pos"),
            valueOf(d.edgeKeys, d.edges[edgeBetween(d, "b", "e")].values, "pos"));
  EXPECT_NEAR(nodeNamed(routed, "crossing-1").position->x, x, 0.01) << "neato writes 2 decimals";

  const std::string svg = readFile(dir / "planar.svg");
  std::size_t drawnEdges = 0;
  // Graphviz's SVG puts each edge in an element of class "edge", so counting these shows that none
  // was dropped in drawing. Four edges less two diagonals plus four pieces make six.
  for (std::size_t i = svg.find("class=\"edge\""); i != std::string::npos;
       i = svg.find("class=\"edge\"", i + 1))
    ++drawnEdges;
  EXPECT_EQ(drawnEdges, d.edges.size());
  std::filesystem::remove_all(dir);
}

// --- subgraphs, defaults, HTML-like strings, keys ----------------------------------------------

class DotClusters : public ::testing::Test {
protected:
  // Keeps the written text as well as the drawing read from it, because cluster membership is
  // checked on the text through cgraph.
  void SetUp() override {
    original = readSample("clusters.gv");
    written = writeDot(original, formattest::programOptions(original));
    back = readDot(written, {});
  }
  Drawing original, back;
  std::string written;
};

TEST_F(DotClusters, GraphNameStrictnessAndDefaultsSurvive) {
  EXPECT_EQ(back.graphId, "Rich graph");
  EXPECT_TRUE(back.directed);
  EXPECT_TRUE(back.strict);
  ASSERT_NE(keyNamed(back.nodeKeys, "shape"), nullptr);
  // "shape" was box for the nodes before `node [shape=ellipse]`, ellipse after.
  EXPECT_EQ(keyNamed(back.nodeKeys, "shape")->defaultValue, "ellipse");
  // x was made under the older default, so after the final default became ellipse its box has to
  // be written on the node itself. y agrees with the default and therefore has no value of its
  // own; valueOf then gives nullopt.
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "x").values, "shape"), "box");
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "y").values, "shape"), std::nullopt);
  EXPECT_EQ(keyNamed(back.edgeKeys, "color")->defaultValue, "gray");
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "a").values, "label"), "A node");
  // The position comes back in its original spelling, trailing zero and pin mark included, not
  // reprinted from the numbers.
  EXPECT_EQ(xText(nodeNamed(back, "a")), "1.50,2.0!");
}

TEST_F(DotClusters, SubgraphMembershipAndLocalDefaultsSurvive) {
  const CgraphView view(written);
  ASSERT_TRUE(view.valid());
  Agraph_t *left = view.subgraph("cluster_left");
  ASSERT_NE(left, nullptr);
  EXPECT_STREQ(agget(left, const_cast<char *>("label")), "Left");
  EXPECT_STREQ(agget(left, const_cast<char *>("bb")), "0,0,10,10");
  // Nodes of a nested subgraph belong to the enclosing one too, so d and e count as inside
  // cluster_left although they sit in `inner`.
  for (const char *inside : {"b", "c", "d", "e"})
    EXPECT_TRUE(view.holdsNode(left, inside)) << inside;
  EXPECT_FALSE(view.holdsNode(left, "a"));
  EXPECT_TRUE(view.holdsEdge(left, "b", "c"));
  EXPECT_TRUE(view.holdsNode(agsubg(left, const_cast<char *>("inner"), 0), "d"));
  EXPECT_TRUE(view.holdsEdge(agsubg(left, const_cast<char *>("inner"), 0), "d", "e"));
  EXPECT_STREQ(agget(view.node("c"), const_cast<char *>("color")), "red");
  // The anonymous rank=same group stays a group.
  bool sameRank = false;
  // The group has no name to look up, so all direct subgraphs of the root are searched for one
  // with the right rank that holds both f and g.
  for (Agraph_t *s = agfstsubg(view.root()); s; s = agnxtsubg(s))
    sameRank = sameRank || (std::string(agget(s, const_cast<char *>("rank"))) == "same" &&
                            view.holdsNode(s, "f") && view.holdsNode(s, "g"));
  EXPECT_TRUE(sameRank);
}

TEST_F(DotClusters, HtmlLabelsStayHtmlAndKeysBecomeEdgeIds) {
  const CgraphView view(written);
  ASSERT_TRUE(view.valid());
  EXPECT_TRUE(view.htmlLabel(view.root()));
  // The null name lets any edge between the two nodes match, whatever its key.
  Agedge_t *af = agedge(view.root(), view.node("a"), view.node("f"), nullptr, 0);
  ASSERT_NE(af, nullptr);
  EXPECT_TRUE(view.htmlLabel(af));
  EXPECT_FALSE(view.htmlLabel(view.node("a")));
  // An edge's id may come from either attribute, and an edge with neither keeps an empty id rather
  // than an invented one.
  EXPECT_EQ(back.edges[edgeBetween(back, "b", "c")].id, "k1") << "from key=k1";
  EXPECT_EQ(back.edges[edgeBetween(back, "a", "b")].id, "e7") << "from id=e7";
  EXPECT_EQ(back.edges[edgeBetween(back, "d", "e")].id, "");
}

TEST_F(DotClusters, ChainEdgesKeepTheirEdgesHtmlLabelAndSubgraph) {
  Drawing changed = back;
  // Crosses an edge with an HTML label and one in a cluster, so one change covers both properties.
  addCrossing(changed, {edgeBetween(changed, "a", "f"), edgeBetween(changed, "b", "c")}, 5, 5);
  const std::string text = writeDot(changed, formattest::programOptions(changed));
  const CgraphView view(text);
  ASSERT_TRUE(view.valid());
  Agedge_t *piece = agedge(view.root(), view.node("crossing-1"), view.node("f"), nullptr, 0);
  ASSERT_NE(piece, nullptr);
  EXPECT_TRUE(view.htmlLabel(piece));
  EXPECT_TRUE(view.holdsEdge(view.subgraph("cluster_left"), "b", "crossing-1"));
  EXPECT_TRUE(view.holdsEdge(view.subgraph("cluster_left"), "crossing-1", "c"));
  const Drawing back = readDot(text, {});
  // Two pieces cannot share the name k1 and still be told apart, so the first piece gets the old
  // id with a suffix: k1 becomes k1-1.
  EXPECT_EQ(back.edges[edgeBetween(back, "b", "crossing-1")].id, "k1-1");
}

// --- what each bad input says ---------------------------------------------------------------

struct BadDot {
  // `line` is counted from 1 and is where the reader must place the error, which for text that
  // ends too early is the line the end falls on.
  std::string name, text, message;
  long line;
};

class DotBadInput : public ::testing::TestWithParam<BadDot> {};

TEST_P(DotBadInput, SaysWhatAndWhere) {
  formattest::expectRefusedWith([] { readDot(GetParam().text, {}); }, GetParam().message,
                                GetParam().line, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DotBadInput,
    ::testing::ValuesIn(std::vector<BadDot>{
        {"UnclosedGraph", "digraph {\n  a -> b;\n", "ends inside the graph", 3},
        {"ArrowInUndirectedGraph", "graph {\n  a -- b;\n  b -> c;\n}\n", "near '->'", 3},
        {"UnterminatedString", "digraph {\n  a [label=\"open];\n}\n", "quoted string", 2},
        {"PositionOfWords", "digraph {\n  a;\n  b [pos=\"one,two\"];\n}\n", "not a point", 3},
        {"PositionOfOneNumber", "digraph {\n\n  a [pos=\"5\"];\n}\n", "not a point", 3},
        {"PositionWithUnit", "graph {\n  a [pos=\"1,2 cm\"]\n}\n", "not a point", 2},
        {"PositionNaN", "digraph {\n  a [pos=\"nan,1\"]\n}\n", "not finite", 2},
        {"PositionInfinite", "digraph {\n  a [pos=\"1,-inf\"]\n}\n", "not finite", 2},
        {"PositionOverflowing", "digraph {\n  a;\n  a [pos=\"1e400,0\"]\n}\n", "not finite", 3},
        {"PositionFromADefault", "digraph {\n  node [pos=\"here\"];\n  a;\n}\n", "not a point", 2},
        {"SecondGraph", "digraph {a}\n\ngraph {b}\n", "second graph", 3},
        {"SecondGraphOnTheSameLine", "digraph {a} digraph {b}", "second graph", 1},
        {"StrayBrace", "digraph {a}\n}\n", "syntax error", 2},
        {"OnlyAComment", "// nothing\n", "no graph", 1},
        {"Empty", "", "no graph", 1},
        {"NulByte", std::string("digraph {\n a\0 b }", 17), "NUL", 2},
        {"StringAfterTheGraph", "graph { a }\n\"", "ends inside a quoted string", 2},
        {"CommentAfterTheGraph", "graph { a }\n\n/* open", "ends inside a comment", 3},
        {"HtmlAfterTheGraph", "graph { a }\n<b>x<", "ends inside an HTML string", 2},
        // '#' starts a comment anywhere on a line: the quote after it opens no string.
        {"OpenCommentAfterAHashComment", "graph {\n a # \"\n}\n/* \"\n", "inside a comment", 4},
    }),
    [](const auto &row) { return row.param.name; });

// --- the reader's options and state -----------------------------------------------------------

TEST(DotRead, CoordinatesNameThePositionAttribute) {
  ReadOptions options;
  // Once another attribute is named for positions, `pos` loses its special role: "9,9" has to
  // survive as ordinary text, while `xy` leaves the key list.
  options.positionNames = dotPositionNames("xy");
  Drawing d = readDot("digraph {\n a [xy=\"1,2\", pos=\"9,9\"];\n b\n}\n", options);
  ASSERT_TRUE(nodeNamed(d, "a").position.has_value());
  EXPECT_EQ(xText(nodeNamed(d, "a")), "1,2");
  EXPECT_FALSE(nodeNamed(d, "b").position.has_value()) << "a node without one is no error";
  EXPECT_EQ(valueOf(d.nodeKeys, nodeNamed(d, "a").values, "pos"), "9,9");
  EXPECT_EQ(keyNamed(d.nodeKeys, "xy"), nullptr);
  addCrossing(d, {}, 3, 4);
  // Read with the same options, since with the defaults the reader would look for positions in
  // `pos` again.
  const Drawing back = readDot(writeDot(d, formattest::programOptions(d)), options);
  EXPECT_EQ(xText(nodeNamed(back, "crossing-1")), "3,4") << "written under xy";
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "a").values, "pos"), "9,9");
}

TEST(DotRead, ABadFileLeavesNothingBehindForTheNext) {
  // Both graphs are on one line, so when the second is refused the lexer may still hold unread
  // text. The next read must start clean and give the node c alone.
  EXPECT_THROW(readDot("digraph { a } digraph { b }", {}), FormatError);
  Drawing d = readDot("graph { c }", {});
  ASSERT_EQ(d.nodes.size(), 1u);
  EXPECT_EQ(d.nodes[0].id, "c");
  EXPECT_FALSE(d.directed);

  // Nor does a read elsewhere in the process that left the rest of its line in cgraph's lexer.
  Agraph_t *other = agmemread("digraph { p } digraph { q }\n");
  ASSERT_NE(other, nullptr);
  agclose(other);
  d = readDot("graph { r }", {});
  ASSERT_EQ(d.nodes.size(), 1u);
  EXPECT_EQ(d.nodes[0].id, "r");

  // Lines count from this file's start, whatever was read before.
  readSample("layout.gv");
  try {
    readDot("graph {\n  a -> b\n}\n", {});
    FAIL() << "read without complaint";
  } catch (const FormatError &e) {
    EXPECT_EQ(e.line, 2);
  }
}

TEST(DotRead, TextEndingInsideAStringAfterTheGraphLeavesCgraphUsable) {
  // Such text once left cgraph's lexer inside the string: every later read failed, and writing
  // a drawing with subgraphs then closed a graph cgraph had already freed.
  for (const char *tail : {"\"", "/* open", "<open"}) {
    EXPECT_THROW(
        readDot(std::string("graph { subgraph cluster_x { a [pos=\"0,0\"] } }\n") + tail, {}),
        FormatError);
    Drawing d = readSample("clusters.gv");
    const std::string written = writeDot(d, formattest::programOptions(d));
    EXPECT_EQ(describe(readDot(written, {}), false), describe(d, false)) << tail;
  }
}

TEST(DotRead, NamesBeginningWithAPercentSignAreKept) {
  // cgraph's own syntax for anonymous ids: it keeps such names only while it parses.
  const Drawing d = readDot("graph \"%g\" {\n"
                            "  subgraph \"%s\" { color=red; \"%a\" }\n"
                            "  subgraph { color=blue; c }\n"
                            "  \"%a\" -- \"%b\" [key=\"%k\"];\n"
                            "  c -- \"%b\"\n"
                            "}\n",
                            {});
  EXPECT_EQ(d.graphId, "%g");
  ASSERT_EQ(d.nodes.size(), 3u);
  // Order of first mention: %a in the first subgraph, c in the second, and %b only with the edge
  // that follows.
  EXPECT_EQ(d.nodes[0].id, "%a");
  EXPECT_EQ(d.nodes[1].id, "c");
  EXPECT_EQ(d.nodes[2].id, "%b");
  ASSERT_EQ(d.edges.size(), 2u);
  EXPECT_EQ(d.edges[0].id, "%k");
  EXPECT_EQ(d.edges[1].id, "") << "an edge without a key has no name";
  const auto subgraphNames = [](const Drawing &drawing) {
    std::vector<std::string> names;
    // Subgraphs are not part of the general drawing model; they sit in the record the DOT reader
    // attaches. A drawing without that record gives an empty list here.
    if (const auto *record = dynamic_cast<const dot::DrawingRecord *>(drawing.record.get()))
      for (const dot::Subgraph &s : record->subgraphs)
        names.push_back(s.name);
    return names;
  };
  EXPECT_EQ(subgraphNames(d), (std::vector<std::string>{"%s", ""}))
      << "the unnamed one stays unnamed";

  // Written, "%a" is made in a graph with subgraphs, whose closing once leaked cgraph's map
  // entry for the name (the sanitizer build's leak check).
  const Drawing back = readDot(writeDot(d, formattest::programOptions(d)), {});
  ASSERT_EQ(back.nodes.size(), 3u);
  EXPECT_EQ(nodeNamed(back, "%a").id, "%a");
  EXPECT_EQ(back.edges[edgeBetween(back, "%a", "%b")].id, "%k");
  EXPECT_EQ(back.graphId, "%g");
  EXPECT_EQ(subgraphNames(back), subgraphNames(d));
}

TEST(DotRead, LongTokensReadWhole) {
  // Longer than the lexer's buffer and than one read into it, each with its lines counted.
  const std::string id(100000, 'i'), html = "<b>" + std::string(100000, 'h') + "</b>";
  const std::string head = std::string(50000, 'q'), tail = std::string(50000, 't');
  const std::string graph = "graph {\n  /* " + std::string(100000, 'c') + "\n */\n" +
                            "  a [label=\"" + head + "\\\"quoted\\\"\n" + tail + "\"];\n" + "  " +
                            id + " [label=<" + html + ">];\n";
  const Drawing d = readDot(graph + "}\n", {});
  // The escaped quotes are read back as bare ones, while the raw line break inside the string
  // stays part of the value.
  EXPECT_EQ(valueOf(d.nodeKeys, nodeNamed(d, "a").values, "label"), head + "\"quoted\"\n" + tail);
  // The outermost angle brackets only delimit an HTML string in DOT, so the value is what stands
  // between them.
  EXPECT_EQ(valueOf(d.nodeKeys, nodeNamed(d, id).values, "label"), html);
  // Line 7, after a comment and a string over two lines each.
  formattest::expectRefusedWith([&] { readDot(graph + "  b [pos=\"far\"];\n}\n", {}); },
                                "not a point", 7, std::nullopt);
  formattest::expectRefusedWith([&] { readDot(graph + "  b -> a\n}\n", {}); }, "near '->'", 7,
                                std::nullopt);
}

TEST(DotWrite, BackslashesBeforeAQuoteOrTheEndStayDot) {
  // An odd run of backslashes before a quote or at the end gets one more (cgraph's lexer takes
  // a backslash with the character after it); a NUL ends the text, as in cgraph.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\dir\\", "C:\\dir\\\\"},
      {"odd\\\\\\", "odd\\\\\\\\"},
      {"even\\\\", "even\\\\"},
      {"say \\\"hi\\\"", "say \\\\\"hi\\\\\""},
      {"two \\\\\"", "two \\\\\""},
      {std::string("cut\0here", 8), "cut"},
      {"line\\\nbreak", "line\\\\\nbreak"}, // the lexer would drop a lone \ with the break
      {"even\\\\\nbreak", "even\\\\\nbreak"},
  };
  // In the first pair a single final backslash comes back as two, in the second three become four,
  // and in the third two stay two. The same holds before a quote or a line break. The NUL case
  // states its length of 8 so that the text really contains "cut", the NUL and "here".
  for (const auto &[value, expected] : cases) {
    Drawing d;
    d.nodes.push_back(Node{"a", Position{0, 0}, {}, {}});
    // keyIndex gives the position of the key called "label" in the key list, and a node's values
    // are pairs of such an index and a text.
    d.nodes[0].values.emplace_back(Drawing::keyIndex(d.nodeKeys, "label", AttributeType::String),
                                   value);
    const Drawing back = readDot(writeDot(d, formattest::programOptions(d)), {});
    EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[0].values, "label"), expected) << value;
  }
}

TEST(DotWrite, IdsAndValuesReadBackAsTheyWere) {
  // Bare where DOT reads them back as one token, quoted where not: keywords in any case, texts
  // that start like numbers but are none, texts long enough to be broken into lines.
  const std::string longText = [] {
    std::string text;
    // Gives ten words of 7 characters and thirty of 8 with their separators, 310 in all, long
    // enough for the writer to break the line. The 300 z's further down are a long text with no
    // spaces or commas.
    for (int i = 0; i < 40; ++i)
      text += "word" + std::to_string(i) + ", ";
    return text;
  }();
  const std::vector<std::string> texts = {"plain",
                                          "_under",
                                          "node",
                                          "Graph",
                                          "SUBGRAPH",
                                          "strict",
                                          "-",
                                          ".",
                                          "-.",
                                          "1.2.3",
                                          "-5",
                                          ".5",
                                          "5.",
                                          "12",
                                          "1e5",
                                          "a b",
                                          "\xC3\xA9t\xC3\xA9",
                                          "x\"y",
                                          "a,b",
                                          "",
                                          longText,
                                          std::string(300, 'z')};
  Drawing d;
  const std::size_t label = Drawing::keyIndex(d.nodeKeys, "label", AttributeType::String);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Node n;
    // Each text is tried both as an id and as a label. The empty one is not: its node is called
    // "empty" and labelled "x", names that no other row uses.
    n.id = texts[i].empty() ? "empty" : texts[i];
    n.position = Position{double(i), 0};
    n.values.emplace_back(label, texts[i].empty() ? "x" : texts[i]);
    d.nodes.push_back(n);
  }
  const std::string text = writeDot(d, formattest::programOptions(d));
  const Drawing back = readDot(text, {});
  ASSERT_EQ(back.nodes.size(), d.nodes.size()) << text;
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    EXPECT_EQ(back.nodes[i].id, d.nodes[i].id);
    EXPECT_EQ(valueOf(back.nodeKeys, back.nodes[i].values, "label"),
              valueOf(d.nodeKeys, d.nodes[i].values, "label"));
  }
  // The tabs on both sides show that the name stands without quotes at the start of its statement;
  // a search for the bare word would also find it inside quotes.
  EXPECT_NE(text.find("\tplain\t["), std::string::npos) << "names stay bare";
  EXPECT_NE(text.find("\t-5\t["), std::string::npos) << "numbers stay bare";
  // A backslash before a line break continues a quoted DOT string, and the lexer drops both. That
  // is why the broken text still equalled the original in the loop above.
  EXPECT_NE(text.find("\\\n"), std::string::npos) << "the long text is broken into lines";
}

TEST(DotWrite, SubgraphsKeepWhatTheirDefaultsWouldChange) {
  // b's color equals the root's default but not its cluster's: written without it, b would read
  // back red. Ports stay ports, only at the real ends of a chain.
  const Drawing d = readDot(R"(digraph {
    node [color=blue];
    subgraph cluster_a { node [color=red]; a; b [color=blue]; c [color=green] }
    a:e -> c:w:n;
  })",
                            {});
  const Drawing back = readDot(writeDot(d, formattest::programOptions(d)), {});
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "a").values, "color"), "red");
  // nullopt means that the value is the same as the root's default. If the writer had left b's
  // colour out inside the cluster, "red" would come back here.
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "b").values, "color"), std::nullopt)
      << "blue, the root's default";
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "c").values, "color"), "green");
  ASSERT_EQ(back.edges.size(), 1u);
  // The port after the first colon belongs to the end it is written on: `a:e` becomes tailport
  // "e", and `c:w:n` keeps its compass part as headport "w:n".
  EXPECT_EQ(valueOf(back.edgeKeys, back.edges[0].values, "tailport"), "e");
  EXPECT_EQ(valueOf(back.edgeKeys, back.edges[0].values, "headport"), "w:n");
  EXPECT_EQ(writeDot(back, formattest::programOptions(back)),
            writeDot(d, formattest::programOptions(d)))
      << "a second round trip changes nothing";

  Drawing changed = d;
  std::size_t ac = 0;
  // Picks the edge that starts at node 0, which is a, the first node mentioned.
  for (std::size_t i = 0; i < changed.edges.size(); ++i)
    ac = changed.edges[i].source == 0 ? i : ac;
  addCrossing(changed, {ac}, 1, 1);
  const Drawing split = readDot(writeDot(changed, formattest::programOptions(changed)), {});
  for (const Edge &e : split.edges) {
    // rfind with start 0 can match just at the beginning, so this tests for the prefix. The piece
    // leaving the crossing must have the head's port and no tail port, and the piece arriving
    // there the reverse.
    const bool fromCrossing = split.nodes[e.source].id.rfind("crossing", 0) == 0;
    EXPECT_EQ(valueOf(split.edgeKeys, e.values, "tailport").has_value(), !fromCrossing);
    EXPECT_EQ(valueOf(split.edgeKeys, e.values, "headport").has_value(), fromCrossing);
  }
}

TEST(DotWrite, StrictGraphsWithParallelEdgesAreWrittenAsPlainOnes) {
  // DOT merges the edges of a strict graph that join the same nodes; the pieces of overlapping
  // edges can, and cgraph itself reads some files so. All edges are kept.
  Drawing d;
  d.directed = false;
  d.strict = true;
  const std::size_t weight = Drawing::keyIndex(d.edgeKeys, "weight", AttributeType::String);
  for (const char *id : {"a", "b", "c"})
    d.nodes.push_back(Node{id, Position{0, 0}, {}, {}});
  // Appends to `d` directly, so the edges of the first half are still there when the third is
  // added below.
  const auto edge = [&](std::uint32_t source, std::uint32_t target, const char *w) {
    Edge e;
    e.source = source;
    e.target = target;
    e.values.emplace_back(weight, w);
    d.edges.push_back(e);
  };
  edge(0, 1, "1");
  edge(1, 2, "2");
  Drawing back = readDot(writeDot(d, formattest::programOptions(d)), {});
  EXPECT_TRUE(back.strict);
  // In an undirected graph 1-0 joins the same nodes as 0-1. Left strict, the file would lose one
  // of them when read, so the writer has to give up `strict` to keep three edges. With the two
  // edges before, no pair was doubled and `strict` stayed.
  edge(1, 0, "3");
  const std::string text = writeDot(d, formattest::programOptions(d));
  back = readDot(text, {});
  EXPECT_FALSE(back.strict);
  ASSERT_EQ(back.edges.size(), 3u) << text;

  Drawing read = readDot(readFile(samples / "strict-parallel.gv"), {});
  ASSERT_EQ(read.edges.size(), 3u);
  const std::string written = writeDot(read, formattest::programOptions(read));
  // Strictness is the one difference expected, so it is cleared on the original before the
  // comparison; everything else must match.
  read.strict = false;
  EXPECT_EQ(formattest::describe(readDot(written, {}), false), formattest::describe(read, false))
      << written;
}

TEST(DotWrite, NamesAndKeysAsTheyReadBack) {
  // A name that DOT holds only without its byte-order mark is the position attribute there; a
  // keyed edge in two subgraphs is named in both statements; an id with a backslash before a
  // line break cannot be held.
  Drawing d;
  // The three bytes inside the name are a UTF-8 byte-order mark. Without them it reads "pos", so
  // written as it is this attribute would compete with the real position; (1,2) has to win over
  // "junk".
  const std::size_t marked =
      Drawing::keyIndex(d.nodeKeys, "p\xEF\xBB\xBFos", AttributeType::String);
  d.nodes.push_back(Node{"a", Position{1, 2}, {}, {}});
  d.nodes[0].values.emplace_back(marked, "junk");
  Drawing back = readDot(writeDot(d, formattest::programOptions(d)), {});
  ASSERT_TRUE(back.nodes[0].position.has_value());
  EXPECT_EQ(back.nodes[0].position->x, 1);

  // The same key between the same ends names the same edge, so cgraph reads the two statements as
  // one edge held by both subgraphs. Were the key written in one statement only, reading back
  // would give two edges.
  const Drawing keyed =
      readDot("digraph { subgraph s1 { b -> c [key=k] } subgraph s2 { b -> c [key=k] } }", {});
  ASSERT_EQ(keyed.edges.size(), 1u);
  const std::string written = writeDot(keyed, formattest::programOptions(keyed));
  back = readDot(written, {});
  ASSERT_EQ(back.edges.size(), 1u) << written;
  const CgraphView view(written);
  EXPECT_TRUE(view.holdsEdge(view.subgraph("s1"), "b", "c"));
  EXPECT_TRUE(view.holdsEdge(view.subgraph("s2"), "b", "c"));

  // The lexer drops a backslash together with a following line break, and doubling it would make a
  // different id. Refusing to write is better than quietly renaming a node, unlike for labels,
  // where the doubled form is accepted.
  d.nodes.push_back(Node{"x\\\ny", Position{0, 0}, {}, {}});
  EXPECT_THROW(writeDot(d, formattest::programOptions(d)), FormatError);
}

TEST(DotRead, ReadsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes to its own element and the vector never grows while they run, so no lock is
  // needed. The gtest check waits until all threads have been joined.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      // Ids differ by thread, so text or state leaking from one read into another shows as a wrong
      // id and not just as a wrong count.
      const std::string id = "only" + std::to_string(t);
      for (int i = 0; i < 25; ++i) {
        const Drawing d = readDot("digraph { " + id + " -> " + id + "b }", {});
        // The count is tested first, so nodes[0] is not touched when the drawing came back with
        // another number of nodes.
        wrong[t] += d.nodes.size() != 2 || d.nodes[0].id != id;
        const Drawing back = readDot(writeDot(d, formattest::programOptions(d)), {});
        wrong[t] += back.nodes.size() != 2 || back.nodes[0].id != id;
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// --- drawings from other formats -------------------------------------------------------------

/// A drawing as another format's reader leaves it: its own key handles, its own records.
Drawing foreignDrawing() {
  Drawing d;
  d.graphId = "G";
  d.directed = true;
  // The record belongs to GraphML, not DOT, so the DOT writer must get by with the general model
  // alone.
  xml::DrawingRecord<xml::Graphml> skeleton;
  skeleton.skeleton = R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns"/>)";
  formattest::give(d, skeleton);
  d.graphKeys.push_back({"title", AttributeType::String, std::nullopt, "d0"});
  d.graphValues.emplace_back(0, "a \"quoted\" title");
  // Order matters: values refer to keys by index, so in the node values below 0 is color and 1 is
  // weight.
  d.nodeKeys.push_back({"color", AttributeType::String, std::string("red"), "d1"});
  d.nodeKeys.push_back({"weight", AttributeType::Double, std::nullopt, "d2"});
  d.edgeKeys.push_back({"w", AttributeType::Int, std::nullopt, "d3"});
  for (const char *id : {"n0", "n1", "n2"}) {
    Node n;
    n.id = id;
    xml::keep<xml::Graphml>(n, std::nullopt, "<data key=\"d9\">yEd graphics</data>");
    d.nodes.push_back(n);
  }
  // n0 keeps number texts that differ from the shortest form, "1.50" and "2.0". n1 gets a position
  // with no kept text, and n2 has none at all, so the writer meets all three situations.
  xml::keep<xml::Graphml>(d.nodes[0], formattest::readAs(1.5, 2, "1.50", "2.0"),
                          "<data key=\"d9\">yEd graphics</data>");
  d.nodes[1].position = Position{0.1, 1.0 / 3};
  d.nodes[0].values.emplace_back(1, "2.5");
  d.nodes[1].values.emplace_back(0, "blue");
  Edge e;
  e.id = "e0";
  e.source = 0;
  e.target = 1;
  e.values.emplace_back(0, "7");
  xml::keep<xml::Graphml>(e, "<data key=\"d8\"/>");
  d.edges.push_back(e);
  // Reuses the first edge with its id cleared and its ends changed; the value 7 and the kept extra
  // stay on it.
  e.id = "";
  e.source = 1;
  e.target = 2;
  d.edges.push_back(e);
  return d;
}

TEST(DotWrite, KeysNameEdgesAndNoEdgeMergesIntoAnother) {
  // NetworkX's multigraph keys are DOT's edge names; a name that two edges between the same
  // ends share would make cgraph read them as one.
  Drawing d;
  d.directed = false;
  d.edgeKeys.push_back({"key", AttributeType::Long, std::nullopt, ""});
  for (const char *id : {"a", "b"}) {
    Node n;
    n.id = id;
    d.nodes.push_back(n);
  }
  // Four edges join the same two nodes. The first two are named by their keys 0 and 1, the third
  // by its id, which goes before its key. The last would repeat 1 and be merged by cgraph, so it
  // has to be written without a name.
  for (const auto &[id, key] : std::vector<std::pair<std::string, std::string>>{
           {"", "0"}, {"", "1"}, {"named", "0"}, {"", "1"}}) {
    Edge e;
    e.id = id;
    e.source = 0;
    e.target = 1;
    e.values.emplace_back(0, key);
    d.edges.push_back(e);
  }
  const Drawing back = readDot(writeDot(d, formattest::programOptions(d)), {});
  std::vector<std::string> names;
  for (const Edge &e : back.edges)
    names.push_back(e.id);
  // Sorted because the order in which parallel edges come back is not what is tested; the empty
  // name sorts first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"", "0", "1", "named"}));
}

TEST(DotWrite, DrawingsFromOtherFormats) {
  // Calls writeDot without options, so it also covers the defaults.
  const Drawing back = readDot(writeDot(foreignDrawing()), {});
  EXPECT_EQ(back.graphId, "G");
  EXPECT_TRUE(back.directed);
  EXPECT_EQ(valueOf(back.graphKeys, back.graphValues, "title"), "a \"quoted\" title");
  EXPECT_EQ(keyNamed(back.nodeKeys, "color")->defaultValue, "red");
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "n1").values, "color"), "blue");
  EXPECT_EQ(valueOf(back.nodeKeys, nodeNamed(back, "n0").values, "weight"), "2.5");
  // The texts "1.50" and "2.0" were kept for GraphML, so DOT must print from the doubles 1.5 and 2
  // instead.
  EXPECT_EQ(xText(nodeNamed(back, "n0")), "1.5,2") << "the numbers, not the other format's texts";
  const Position &made = *nodeNamed(back, "n1").position;
  EXPECT_EQ(made.x, 0.1);
  EXPECT_EQ(made.y, 1.0 / 3);
  // A missing position must stay missing; writing 0,0 would move the node to the origin.
  EXPECT_FALSE(nodeNamed(back, "n2").position.has_value());
  ASSERT_EQ(back.edges.size(), 2u);
  EXPECT_EQ(back.edges[0].id, "e0") << "kept as the edge's key";
  EXPECT_EQ(back.edges[1].id, "");
  EXPECT_EQ(valueOf(back.edgeKeys, back.edges[0].values, "w"), "7");
  for (const Node &n : back.nodes)
    EXPECT_EQ(keptXml(n).find("yEd"), std::string::npos) << "another format's extra is not DOT";
}

} // namespace
} // namespace crossweave::io
