// SPDX-License-Identifier: MIT
// Runs of the plug-in on whole drawings, through the host's registry.
#include "DrawingChecks.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using crossweave_test::Drawing;
using crossweave_test::RecordingProgress;
using crossweave_test::runCrossweave;
using Reports = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Ends = std::vector<std::pair<brm::node, brm::node>>;

// Taken before a run, this keeps the input edges' ends for the later checks. The position in the
// list serves as the edge's id, which holds as long as no edge has been deleted from the graph.
Ends endsOf(const brm::Graph &g) {
  Ends ends;
  std::unique_ptr<brm::Iterator<brm::edge>> it(g.getAllEdges());
  while (it->hasNext())
    ends.push_back(g.getEnds(it->next()));
  return ends;
}

// Lists (source id, target id) in the graph's own iteration order, so comparisons with it check
// the direction and the order of the edges as well as which nodes they join.
std::vector<std::pair<unsigned, unsigned>> edgeList(const brm::Graph &g) {
  std::vector<std::pair<unsigned, unsigned>> result;
  std::unique_ptr<brm::Iterator<brm::edge>> it(g.getAllEdges());
  while (it->hasNext()) {
    const brm::edge e = it->next();
    result.emplace_back(g.source(e).id, g.target(e).id);
  }
  return result;
}

TEST(RunTest, TheTypicalRun) {
  Drawing d;
  d.segment(0, 0, 10, 10);
  d.segment(0, 10, 10, 0);
  RecordingProgress progress;
  EXPECT_TRUE(runCrossweave(d, progress));
  EXPECT_EQ(progress.calls,
            (std::vector<std::string>{"message:Computing edges crossings ...", "flag:false"}));
  EXPECT_TRUE(progress.reports.empty());
  ASSERT_EQ(d.graph->getNodeCount(), 5u);
  EXPECT_EQ(d.layout->getNodeValue(brm::node(4)), brm::Coord(5, 5, 0));
  // Both input edges are gone and each is replaced by two pieces through node 4. The chain of the
  // first edge comes before the chain of the second.
  EXPECT_EQ(edgeList(*d.graph),
            (std::vector<std::pair<unsigned, unsigned>>{{0, 4}, {4, 1}, {2, 4}, {4, 3}}));
}

TEST(RunTest, ChainsKeepTheDirectionOfTheirEdge) {
  Drawing d;
  const brm::node s0 = d.add(0, 0), t0 = d.add(10, 10), s1 = d.add(10, 0), t1 = d.add(0, 10);
  d.link(s0, t0);
  d.link(s1, t1); // its source lies to the right
  RecordingProgress progress;
  brm::IntegerProperty origin(d.graph.get());
  EXPECT_TRUE(runCrossweave(d, progress, &origin));
  const unsigned n = 4;
  // Position order alone would run the second chain from t1 at x = 0 to s1 at x = 10, so it has to
  // be reversed to start at its source.
  EXPECT_EQ(edgeList(*d.graph), (std::vector<std::pair<unsigned, unsigned>>{
                                    {s0.id, n}, {n, t0.id}, {s1.id, n}, {n, t1.id}}));
  // The inputs had edge ids 0 and 1, and the pieces take the next ones: 2 and 3 come from edge 0,
  // 4 and 5 from edge 1. A crossing node has no original and gets -1, while an input node maps to
  // itself.
  EXPECT_EQ(origin.getEdgeValue(brm::edge(2)), 0);
  EXPECT_EQ(origin.getEdgeValue(brm::edge(4)), 1);
  EXPECT_EQ(origin.getEdgeValue(brm::edge(5)), 1);
  EXPECT_EQ(origin.getNodeValue(brm::node(n)), -1);
  EXPECT_EQ(origin.getNodeValue(t1), static_cast<int>(t1.id));
  EXPECT_TRUE(progress.reports.empty());
}

// An edge crossed by three others found at x = 5, 8, 2; forwards and backwards.
TEST(RunTest, ChainsVisitCrossingsInPositionOrderFromTheSource) {
  for (bool backwards : {false, true}) {
    Drawing d;
    const brm::node a = d.add(0, 0), b = d.add(10, 0);
    backwards ? d.link(b, a) : d.link(a, b);
    d.segment(5, -1, 5.5f, 1);
    d.segment(8, -1, 8.5f, 1);
    d.segment(2, -1, 2.5f, 1);
    RecordingProgress progress;
    brm::IntegerProperty origin(d.graph.get());
    ASSERT_TRUE(runCrossweave(d, progress, &origin));
    std::vector<float> visited;
    brm::node at = backwards ? b : a;
    // Four input edges hold ids 0 to 3, so the chain of the long edge, the first one subdivided,
    // starts at id 4. Three crossings cut it into four pieces, and each piece must start where the
    // one before ended.
    for (unsigned e = 4; e < 4 + 4; ++e) {
      ASSERT_EQ(d.graph->source(brm::edge(e)), at);
      at = d.graph->target(brm::edge(e));
      visited.push_back(d.layout->getNodeValue(at).getX());
    }
    EXPECT_EQ(at, backwards ? a : b);
    // The slanted segments meet y = 0 halfway along, at 5.25, 8.25 and 2.25 in the order they are
    // found. The last value of each list is the x of the edge's target, not of a crossing.
    const std::vector<float> forwards{2.25f, 5.25f, 8.25f, 10}, reversed{8.25f, 5.25f, 2.25f, 0};
    EXPECT_EQ(visited, backwards ? reversed : forwards);
  }
}

TEST(RunTest, VerticalEdgesAreCrossedAndChainedInAscendingY) {
  Drawing d;
  d.segment(5, 10, 5, 0); // vertical, downwards
  d.segment(0, 7, 10, 7);
  d.segment(0, 2, 10, 2);
  RecordingProgress progress;
  brm::IntegerProperty origin(d.graph.get());
  ASSERT_TRUE(runCrossweave(d, progress, &origin));
  ASSERT_EQ(d.graph->getNodeCount(), 8u);
  // Node ids follow discovery: the edge at y = 7 was added first, so its crossing is node 6
  // although it is the higher of the two. All x values are 5 here, which leaves y alone to order
  // the chain.
  EXPECT_EQ(d.layout->getNodeValue(brm::node(6)), brm::Coord(5, 7));
  EXPECT_EQ(d.layout->getNodeValue(brm::node(7)), brm::Coord(5, 2));
  // From the source at y = 10 down to the target: y = 7, then y = 2.
  EXPECT_EQ(edgeList(*d.graph)[0], (std::pair<unsigned, unsigned>{0, 6}));
  EXPECT_EQ(edgeList(*d.graph)[1], (std::pair<unsigned, unsigned>{6, 7}));
  EXPECT_EQ(edgeList(*d.graph)[2], (std::pair<unsigned, unsigned>{7, 1}));
}

// A steep edge whose crossings differ in x by less than the float rounding of their
// positions: the chain still follows the edge, in y, from its source down to its target.
TEST(RunTest, SteepEdgesChainTheirCrossingsInOrderAlongY) {
  for (bool upwards : {false, true}) {
    Drawing d;
    const brm::node top = d.add(500, 5), bottom = d.add(500.01f, 0);
    upwards ? d.link(bottom, top) : d.link(top, bottom);
    // Over a height of 5 the edge moves 0.01 in x, so crossings 0.004 apart in y differ by about
    // 0.000008 in x, while floats near 500 are about 0.00003 apart. Ordering by the rounded x
    // could therefore tie or swap them. The heights are added out of order so that discovery order
    // cannot pass for the right one.
    for (const float y : {2.008f, 2.012f, 2.000f, 2.004f})
      d.segment(499, y, 501, y);
    RecordingProgress progress;
    ASSERT_TRUE(runCrossweave(d, progress));
    std::vector<float> visited;
    brm::node at = upwards ? bottom : top;
    for (unsigned e = 5; e < 5 + 5; ++e) {
      ASSERT_EQ(d.graph->source(brm::edge(e)), at);
      at = d.graph->target(brm::edge(e));
      visited.push_back(d.layout->getNodeValue(at).getY());
    }
    EXPECT_EQ(at, upwards ? top : bottom);
    const std::vector<float> down{2.012f, 2.008f, 2.004f, 2.000f, 0},
        up{2.000f, 2.004f, 2.008f, 2.012f, 5};
    EXPECT_EQ(visited, upwards ? up : down);
  }
}

TEST(RunTest, SmallDrawingsCrossAtEveryScale) {
  Drawing d;
  // The crossing at (0.015, 0.015) is only about 0.02 away from each end. A test with a larger
  // fixed margin around the ends would lose it.
  d.segment(0, 0, 0.03f, 0.03f);
  d.segment(0, 0.03f, 0.03f, 0);
  RecordingProgress progress;
  ASSERT_TRUE(runCrossweave(d, progress));
  EXPECT_EQ(d.graph->getNodeCount(), 5u);
  EXPECT_EQ(d.graph->getEdgeCount(), 4u);
}

TEST(RunTest, ThreeEdgesThroughOnePoint) {
  Drawing d;
  d.segment(0, 0, 10, 10);
  d.segment(0, 10, 10, 0);
  d.segment(0, 5, 10, 5);
  RecordingProgress progress;
  brm::IntegerProperty origin(d.graph.get());
  const Ends ends = endsOf(*d.graph);
  ASSERT_TRUE(runCrossweave(d, progress, &origin));
  ASSERT_EQ(d.graph->getNodeCount(), 9u);
  // Each of the pairs (0, 1), (0, 2) and (1, 2) gets a node of its own, even though all three lie
  // at (5, 5). Every edge is crossed twice and becomes three pieces, 9 in all, including pieces of
  // zero length between coincident nodes.
  for (unsigned n = 6; n < 9; ++n) {
    EXPECT_EQ(d.layout->getNodeValue(brm::node(n)), brm::Coord(5, 5));
    EXPECT_EQ(d.graph->deg(brm::node(n)), 4u);
  }
  EXPECT_EQ(d.graph->getEdgeCount(), 9u);
  crossweave_test::expectConsistent(*d.graph, origin, 6, ends);
}

TEST(RunTest, TenEdgesReportOnceAtTheEndOfTheSearch) {
  for (int crossings : {0, 3}) {
    Drawing d;
    for (int i = 0; i < 10; ++i)
      d.segment(float(i * 20), 0, float(i * 20 + 10), 10);
    // Each of the first three gets one crossing partner among the ten.
    if (crossings != 0)
      for (unsigned i = 0; i < 3; ++i) {
        // The partner is moved onto the other diagonal of segment i's square. For i = 1, segment
        // (20, 0) to (30, 10) is crossed by (20, 10) to (30, 0) at the centre.
        const brm::edge partner(7 + i);
        d.layout->setNodeValue(d.graph->source(partner), brm::Coord(float(i * 20), 10));
        d.layout->setNodeValue(d.graph->target(partner), brm::Coord(float(i * 20 + 10), 0));
      }
    RecordingProgress progress;
    EXPECT_TRUE(runCrossweave(d, progress));
    // Ten edges count 10 x 10 = 100 units, so the only report falls on the last unit of the
    // search. Each crossing raises the bound by 2, and the 6 units that three crossings add stay
    // well below the next report at 200.
    EXPECT_EQ(progress.reports, (Reports{{100, std::uint32_t(100 + 2 * crossings)}}));
    EXPECT_EQ(d.graph->getNodeCount(), 20u + crossings);
  }
}

TEST(RunTest, NoEdgesOrOneEdge) {
  Drawing d;
  d.add(1, 1);
  RecordingProgress progress;
  brm::IntegerProperty origin(d.graph.get());
  // The value 77 must be overwritten by the node's own id, which shows that the output is filled
  // even when there are no edges to search.
  origin.setAllNodeValue(77);
  EXPECT_TRUE(runCrossweave(d, progress, &origin));
  EXPECT_EQ(origin.getNodeValue(brm::node(0)), 0);
  d.segment(0, 0, 1, 1);
  EXPECT_TRUE(runCrossweave(d, progress));
  EXPECT_TRUE(progress.reports.empty());
  EXPECT_EQ(d.graph->getEdgeCount(), 1u);
}

TEST(RunTest, CoordinatesParameterAndFallbacks) {
  Drawing d;
  d.segment(0, 0, 1, 1);
  d.segment(0, 1, 1, 0);
  // The given coordinates put the segments apart: no crossing.
  brm::LayoutProperty apart(d.graph.get());
  // The nodes go to (0, 0), (1, 1), (2, 0) and (3, 1), so one segment spans x from 0 to 1 and the
  // other from 2 to 3. In "viewLayout" the same edges cross, so an unchanged node count proves
  // that the parameter was used.
  for (unsigned n = 0; n < 4; ++n)
    apart.setNodeValue(brm::node(n), brm::Coord(float(n), float(n % 2)));
  RecordingProgress progress;
  EXPECT_TRUE(runCrossweave(d, progress, nullptr, &apart));
  EXPECT_EQ(d.graph->getNodeCount(), 4u);
  // A null layout under "coordinates" falls back to "viewLayout".
  brm::DataSet dataSet;
  // The data set is built by hand because runCrossweave leaves null pointers out, and here the
  // keys must be present with null values. A null output property counts as none given and must
  // not make the run fail.
  dataSet.set("coordinates", static_cast<brm::LayoutProperty *>(nullptr));
  dataSet.set("original elts", static_cast<brm::IntegerProperty *>(nullptr));
  brm::AlgorithmContext context(d.graph.get(), &dataSet, &progress);
  EXPECT_TRUE(crossweave_test::makeCrossweave(&context)->run());
  EXPECT_EQ(d.graph->getNodeCount(), 5u);
}

TEST(RunTest, WithoutGraphReporterOrLayoutNothingHappens) {
  RecordingProgress progress;
  brm::AlgorithmContext noGraph(nullptr, nullptr, &progress);
  EXPECT_FALSE(crossweave_test::makeCrossweave(&noGraph)->run());
  EXPECT_TRUE(progress.calls.empty());

  Drawing d;
  d.segment(0, 0, 1, 1);
  brm::AlgorithmContext noReporter(d.graph.get(), nullptr, nullptr);
  EXPECT_FALSE(crossweave_test::makeCrossweave(&noReporter)->run());

  std::unique_ptr<brm::Graph> g(brm::newGraph());
  g->createEdge(g->createNode(), g->createNode());
  g->getLocalProperty<brm::IntegerProperty>("viewLayout");
  brm::IntegerProperty origin(g.get());
  // The value 5 must survive, so the output may not be touched before the layout has been
  // accepted.
  origin.setAllNodeValue(5);
  brm::DataSet dataSet;
  dataSet.set("original elts", &origin);
  brm::AlgorithmContext wrongKind(g.get(), &dataSet, &progress);
  EXPECT_FALSE(crossweave_test::makeCrossweave(&wrongKind)->run());
  EXPECT_EQ(origin.getNodeValue(brm::node(0)), 5);
  // The reporter is shared with the first run, which recorded nothing, so this single entry also
  // shows that the opening message is not sent when the layout is refused.
  EXPECT_EQ(progress.calls,
            std::vector<std::string>{"error:the graph's \"viewLayout\" is not a layout property"});
  EXPECT_EQ(g->getEdgeCount(), 1u);
}

// No positions at all, or positions of the wrong kind: nothing is created, the run answers
// false and says why.
TEST(RunTest, WithoutAUsableLayoutTheGraphIsLeftAlone) {
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  g->createEdge(g->createNode(), g->createNode());
  g->createEdge(g->createNode(), g->createNode());
  RecordingProgress progress;
  brm::AlgorithmContext bare(g.get(), nullptr, &progress);
  EXPECT_FALSE(crossweave_test::makeCrossweave(&bare)->run());
  // Looking for the layout must not create it: getLocalProperty would add an empty "viewLayout" to
  // the graph, and the run would then work on positions nobody gave.
  EXPECT_FALSE(g->hasProperty("viewLayout"));
  EXPECT_EQ(progress.calls, std::vector<std::string>{"error:no layout: no \"coordinates\" "
                                                     "parameter and no \"viewLayout\" property"});

  brm::IntegerProperty notALayout(g.get());
  brm::DataSet dataSet;
  dataSet.set("coordinates", &notALayout);
  // The same reporter serves both runs, so the first error has to be dropped before the second is
  // compared.
  progress.calls.clear();
  brm::AlgorithmContext wrongKind(g.get(), &dataSet, &progress);
  EXPECT_FALSE(crossweave_test::makeCrossweave(&wrongKind)->run());
  EXPECT_FALSE(g->hasProperty("viewLayout"));
  // The message blames the parameter rather than the missing "viewLayout", so a value of the wrong
  // kind is not handled like an absent one.
  EXPECT_EQ(progress.calls, std::vector<std::string>{
                                "error:the \"coordinates\" parameter is not a layout property"});
  EXPECT_EQ(g->getNodeCount(), 4u);
  EXPECT_EQ(g->getEdgeCount(), 2u);
}

// A grid of horizontal and vertical edges, each crossed by every edge of the other kind: the
// search reports at every 100 pairs, the subdivision after middle edges.
Drawing grid(int lines) {
  Drawing d;
  // Each line starts at -1 and ends at `lines`, one unit beyond the outermost lines it meets, so
  // every crossing lies strictly inside both edges.
  for (int i = 0; i < lines; ++i)
    d.segment(-1, float(i), float(lines), float(i));
  for (int i = 0; i < lines; ++i)
    d.segment(float(i), -1, float(i), float(lines));
  // Returning by value hands over the graph's ownership, and the raw layout pointer stays valid
  // because the graph itself does not move.
  return d;
}

TEST(RunTest, StopOrCancelAtAnyReportLeavesAConsistentDrawing) {
  Drawing reference = grid(10);
  RecordingProgress all;
  // The uninterrupted run gives the sequence the others are measured against. Its 20 edges count
  // 400 units in the search, and 100 crossings add 200, hence the final 600.
  ASSERT_TRUE(runCrossweave(reference, all));
  // 4 in the search; in the subdivision 500 falls on a first edge, 600 on a middle edge.
  ASSERT_EQ(all.reports.size(), 5u);
  EXPECT_EQ(all.reports.back(), (std::pair<std::uint32_t, std::uint32_t>{600, 600}));
  for (brm::ProgressState state : {brm::BRM_STOP, brm::BRM_CANCEL}) {
    for (std::size_t at = 1; at <= all.reports.size(); ++at) {
      Drawing d = grid(10);
      const Ends ends = endsOf(*d.graph);
      RecordingProgress progress;
      // Each round ends the run at a different report, so the end falls in the search for the
      // first four and in the subdivision for the last. The reporter's answer is stop throughout,
      // and only the state decides between true and false.
      progress.endAt = at;
      progress.state = state;
      brm::IntegerProperty origin(d.graph.get());
      EXPECT_EQ(runCrossweave(d, progress, &origin), state != brm::BRM_CANCEL);
      // Nothing is reported after the report that ended the run.
      ASSERT_EQ(progress.reports.size(), at);
      EXPECT_TRUE(
          std::equal(progress.reports.begin(), progress.reports.end(), all.reports.begin()));
      EXPECT_EQ(progress.stateReads, 1);
      // The 40 is the number of input nodes, two for each of the 20 segments. Nodes with ids from
      // there on are crossing nodes.
      crossweave_test::expectConsistent(*d.graph, origin, 40, ends);
    }
  }
}

TEST(RunTest, TheReportAtACrossingPairIncludesItsBound) {
  // 20 edges: the pair (e4, e19) is the 100th pair visited; it is the only crossing.
  Drawing d;
  for (int i = 0; i < 20; ++i)
    d.segment(float(i * 20), 100, float(i * 20 + 10), 110);
  // Edge 19 is laid over edge 4, which runs from (80, 100) to (90, 110), as the other diagonal of
  // the same square.
  d.layout->setNodeValue(d.graph->source(brm::edge(19)), brm::Coord(80, 110));
  d.layout->setNodeValue(d.graph->target(brm::edge(19)), brm::Coord(90, 100));
  RecordingProgress progress;
  progress.endAt = 1;
  brm::IntegerProperty origin(d.graph.get());
  ASSERT_TRUE(runCrossweave(d, progress, &origin));
  // The bound is 20 x 20 = 400 plus 2 for this crossing, so it has to be raised before the unit is
  // counted. In the other order the report would carry 400.
  EXPECT_EQ(progress.reports, (Reports{{100, 402}}));
  // Stopped right there, the crossing is still applied.
  EXPECT_EQ(d.graph->getNodeCount(), 41u);
  // Two of the 20 edges are replaced by two pieces each: 20 - 2 + 4 = 22.
  EXPECT_EQ(d.graph->getEdgeCount(), 22u);
}

// Random drawings: the result checked by exact arithmetic on the float positions.
TEST(RunTest, RandomDrawingsBecomePlanarWithExactlyTheCrossingPairs) {
  // The seed fixes the generator's numbers, but how the distributions turn them into floats is
  // left to the standard library, so the drawings may differ between platforms. No fixed count of
  // crossings can be expected.
  std::mt19937 random(20261222);
  std::uniform_real_distribution<float> coordinate(1, 1000), offset(-80, 80);
  for (int round = 0; round < 3; ++round) {
    Drawing d;
    std::vector<brm::node> nodes;
    for (int i = 0; i < 250; ++i)
      nodes.push_back(d.add(coordinate(random), coordinate(random)));
    for (int i = 0; i < 300; ++i) {
      const brm::node a = nodes[random() % nodes.size()];
      brm::node b;
      if (i % 10 == 0) {
        b = nodes[random() % nodes.size()]; // a long edge
      } else {
        const brm::Coord p = d.layout->getNodeValue(a);
        b = d.add(std::clamp(p.getX() + offset(random), 1.0f, 1000.0f),
                  std::clamp(p.getY() + offset(random), 1.0f, 1000.0f));
      }
      // Both branches pick from existing nodes or add one, and a long edge may draw the same node
      // twice. Such a loop is left out.
      if (a != b)
        d.link(a, b);
    }
    // Both values have to be taken before the run, which replaces edges and adds nodes. Positions
    // in `ends` equal the input edge ids, so the pairs in `expected` compare directly with the ids
    // in the origin property.
    const Ends ends = endsOf(*d.graph);
    const unsigned inputNodes = d.graph->getNodeCount();
    std::set<std::pair<unsigned, unsigned>> expected;
    for (unsigned i = 0; i < ends.size(); ++i)
      for (unsigned j = i + 1; j < ends.size(); ++j) {
        // Edges that share a node meet there by construction, and the search is not expected to
        // report them.
        const auto &s = ends[i], &t = ends[j];
        if (s.first == t.first || s.first == t.second || s.second == t.first ||
            s.second == t.second)
          continue;
        if (crossweave_test::properlyCross(
                d.layout->getNodeValue(s.first), d.layout->getNodeValue(s.second),
                d.layout->getNodeValue(t.first), d.layout->getNodeValue(t.second)))
          expected.emplace(i, j);
      }
    // Guards against a drawing so sparse that the comparisons below would pass with hardly
    // anything to compare.
    ASSERT_GT(expected.size(), 50u);

    RecordingProgress progress;
    brm::IntegerProperty origin(d.graph.get());
    ASSERT_TRUE(runCrossweave(d, progress, &origin));
    crossweave_test::expectConsistent(*d.graph, origin, inputNodes, ends);

    // The crossing nodes are exactly the crossing pairs: each joins chains of its two edges.
    std::set<std::pair<unsigned, unsigned>> found;
    std::map<unsigned, std::set<int>> originsAt;
    std::vector<brm::edge> result;
    std::unique_ptr<brm::Iterator<brm::edge>> it(d.graph->getAllEdges());
    while (it->hasNext()) {
      const brm::edge e = it->next();
      result.push_back(e);
      for (const brm::node n : {d.graph->source(e), d.graph->target(e)})
        if (n.id >= inputNodes)
          originsAt[n.id].insert(origin.getEdgeValue(e));
    }
    for (const auto &entry : originsAt) {
      // Exactly two origins at a node means that no crossings were merged and no foreign chain
      // runs through it. The set is sorted, so the smaller id comes first, as in `expected`.
      ASSERT_EQ(entry.second.size(), 2u);
      found.emplace(unsigned(*entry.second.begin()), unsigned(*entry.second.rbegin()));
    }
    EXPECT_EQ(found, expected);
    // `found` would hide two nodes made for the same pair, and the node count exposes them.
    EXPECT_EQ(originsAt.size(), expected.size());

    // No two edges of the result cross, but near a crossing node, where its rounded position
    // may put a chain a float step beside the exact point.
    auto nearCrossingNode = [&](const brm::edge e, const brm::edge f) {
      const brm::Coord p1 = d.layout->getNodeValue(d.graph->source(e)),
                       p2 = d.layout->getNodeValue(d.graph->target(e)),
                       q1 = d.layout->getNodeValue(d.graph->source(f)),
                       q2 = d.layout->getNodeValue(d.graph->target(f));
      // Solves for the point p1 + t (p2 - p1) on the line through q1 and q2, as a quotient of two
      // cross products. The divisor is zero for parallel lines, so the lambda is called only after
      // properlyCross has accepted the pair. The float positions are widened to double before
      // subtracting to keep rounding small.
      const double t = ((double(q1.getX()) - p1.getX()) * (double(q2.getY()) - q1.getY()) -
                        (double(q1.getY()) - p1.getY()) * (double(q2.getX()) - q1.getX())) /
                       ((double(p2.getX()) - p1.getX()) * (double(q2.getY()) - q1.getY()) -
                        (double(p2.getY()) - p1.getY()) * (double(q2.getX()) - q1.getX()));
      const double x = p1.getX() + t * (double(p2.getX()) - p1.getX()),
                   y = p1.getY() + t * (double(p2.getY()) - p1.getY());
      for (const brm::node n :
           {d.graph->source(e), d.graph->target(e), d.graph->source(f), d.graph->target(f)}) {
        const brm::Coord c = d.layout->getNodeValue(n);
        // Only crossing nodes excuse an intersection, since input nodes keep their given
        // positions. One beside an input node counts as unexplained.
        if (n.id >= inputNodes && std::hypot(c.getX() - x, c.getY() - y) < 1e-2)
          return true;
      }
      return false;
    };
    int unexplained = 0;
    for (std::size_t i = 0; i < result.size(); ++i)
      for (std::size_t j = i + 1; j < result.size(); ++j) {
        // Neighbouring pieces of a chain, and the four pieces at a crossing node, share that node
        // and are skipped here.
        const auto s = d.graph->getEnds(result[i]), t = d.graph->getEnds(result[j]);
        if (s.first == t.first || s.first == t.second || s.second == t.first ||
            s.second == t.second)
          continue;
        if (crossweave_test::properlyCross(
                d.layout->getNodeValue(s.first), d.layout->getNodeValue(s.second),
                d.layout->getNodeValue(t.first), d.layout->getNodeValue(t.second)) &&
            !nearCrossingNode(result[i], result[j]))
          ++unexplained;
      }
    EXPECT_EQ(unexplained, 0);
  }
}

} // namespace
