// SPDX-License-Identifier: MIT
// The host graph: ids, iteration order, removal, ends and properties.
#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Runs the host graph through creation, removal, iteration, end lookup and properties, comparing
// it with expected ids or with counts kept beside it. This helper drains an iterator into a list
// of ids and takes ownership of it, as the graph hands iterators out as raw pointers the caller
// must delete. Several tests change the graph while a reference or an iterator into it is still in
// use, which the graph has to allow.
template <typename T> std::vector<unsigned> ids(brm::Iterator<T> *it) {
  std::unique_ptr<brm::Iterator<T>> owned(it);
  std::vector<unsigned> result;
  while (owned->hasNext())
    result.push_back(owned->next().id);
  return result;
}

TEST(GraphTest, IdsAreConsecutiveAndNeverReused) {
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  const brm::node a = g->createNode(), b = g->createNode(), c = g->createNode();
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(c.id, 2u);
  const brm::edge e0 = g->createEdge(a, b), e1 = g->createEdge(b, c), e2 = g->createEdge(c, a);
  g->removeEdge(e1);
  const brm::edge e3 = g->createEdge(a, c);
  // Edges 0, 1 and 2 existed and 1 was removed; the new edge gets 3 and does not fill the gap.
  EXPECT_EQ(e3.id, 3u);
  EXPECT_EQ(ids(g->getAllEdges()), (std::vector<unsigned>{e0.id, e2.id, e3.id}));
  EXPECT_EQ(ids(g->getAllNodes()), (std::vector<unsigned>{0, 1, 2}));
  EXPECT_EQ(g->getEdgeCount(), 3u);
  EXPECT_EQ(g->getNodeCount(), 3u);
  EXPECT_FALSE(g->isElement(e1));
  EXPECT_TRUE(g->isElement(e3));
  EXPECT_FALSE(g->isElement(brm::node(3)));
}

TEST(GraphTest, RemovalKeepsEndNodesAndDegrees) {
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  const brm::node a = g->createNode(), b = g->createNode();
  const brm::edge e = g->createEdge(a, b);
  g->createEdge(b, a);
  EXPECT_EQ(g->outdeg(a), 1u);
  EXPECT_EQ(g->deg(a), 2u);
  g->removeEdge(e);
  EXPECT_TRUE(g->isElement(a));
  EXPECT_EQ(g->outdeg(a), 0u);
  EXPECT_EQ(g->indeg(a), 1u);
  // The edge left over is the second one created, so its id is 1 and its ends are b and a in that
  // order.
  EXPECT_EQ(g->source(brm::edge(1)), b);
  EXPECT_EQ(g->target(brm::edge(1)), a);
}

// Degrees against a count kept beside the graph, read between random creations and removals
// (of edges added before and after the last read), and read by several threads at once.
TEST(GraphTest, DegreesFollowEveryChangeAndConcurrentReads) {
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  constexpr unsigned nodes = 50;
  std::vector<unsigned> in(nodes, 0), out(nodes, 0);
  for (unsigned i = 0; i < nodes; ++i)
    g->createNode();
  // The fixed seed gives the same sequence of changes on each run, so a failure can be repeated.
  std::mt19937 engine(7);
  auto random = [&] { return static_cast<unsigned>(engine()); };
  std::vector<brm::edge> live;
  auto expectDegrees = [&] {
    for (unsigned i = 0; i < nodes; ++i) {
      // A failed ASSERT returns from this lambda only, and the calling test carries on.
      ASSERT_EQ(g->indeg(brm::node(i)), in[i]) << i;
      ASSERT_EQ(g->outdeg(brm::node(i)), out[i]) << i;
    }
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned what = random() % 10;
    // Of ten equally likely draws, six create an edge, three remove one and one compares the
    // degrees, so the graph tends to grow. A removal drawn while no edge is live falls through to
    // the comparison.
    if (what < 6) {
      const brm::node s(random() % nodes), t(random() % nodes);
      live.push_back(g->createEdge(s, t));
      // An edge from a node to itself adds one to both counts, so it raises that node's deg() by
      // two.
      ++out[s.id], ++in[t.id];
    } else if (what < 9 && !live.empty()) {
      const std::size_t k = random() % live.size();
      // The ends are copied out before the removal, because the counts below still need them when
      // the edge is gone.
      const auto [s, t] = g->getEnds(live[k]);
      g->removeEdge(live[k]);
      --out[s.id], --in[t.id];
      // Filling the hole with the last edge keeps removal cheap; the order of live does not
      // matter, as edges are picked at random.
      live[k] = live.back();
      live.pop_back();
    } else {
      expectDegrees();
    }
  }
  // No degree is read during these additions, so the first reads after them come from the threads
  // below, all at once.
  for (int e = 0; e < 2000; ++e) {
    const brm::node s(random() % nodes), t(random() % nodes);
    g->createEdge(s, t);
    ++out[s.id], ++in[t.id];
  }
  std::vector<std::thread> readers;
  // Each thread counts mismatches in its own element, so the threads share no written data and the
  // check is made once they have joined.
  std::vector<int> wrong(4, 0);
  for (unsigned r = 0; r < wrong.size(); ++r)
    readers.emplace_back([&, r] {
      for (unsigned i = 0; i < nodes; ++i)
        wrong[r] += g->deg(brm::node(i)) != in[i] + out[i];
    });
  for (std::thread &t : readers)
    t.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
  expectDegrees();
}

TEST(GraphTest, EndsStayReadableWhileNodesAreCreated) {
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  const brm::node a = g->createNode(), b = g->createNode();
  const brm::edge e = g->createEdge(a, b);
  // Held by reference on purpose: the 100000 nodes created next must not move or overwrite the
  // ends it refers to.
  const std::pair<brm::node, brm::node> &ends = g->getEnds(e);
  for (int i = 0; i < 100000; ++i)
    g->createNode();
  EXPECT_EQ(ends.first, a);
  EXPECT_EQ(ends.second, b);
}

TEST(GraphTest, EdgeIterationSurvivesNodeCreation) {
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  const brm::node a = g->createNode(), b = g->createNode();
  for (int i = 0; i < 10; ++i)
    g->createEdge(a, b);
  std::unique_ptr<brm::Iterator<brm::edge>> it(g->getAllEdges());
  unsigned seen = 0;
  while (it->hasNext()) {
    // Edge ids must come as 0 to 9 in order, although 1000 nodes are created between each step and
    // the next.
    EXPECT_EQ(it->next().id, seen++);
    for (int i = 0; i < 1000; ++i)
      g->createNode();
  }
  EXPECT_EQ(seen, 10u);
}

TEST(GraphTest, PropertiesDefaultAndStoreByIdAndFallBackByKind) {
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  const brm::node a = g->createNode(), b = g->createNode();
  brm::LayoutProperty *layout = g->getProperty<brm::LayoutProperty>("viewLayout");
  ASSERT_NE(layout, nullptr);
  EXPECT_TRUE(g->hasLocalProperty("viewLayout"));
  EXPECT_EQ(g->getProperty<brm::LayoutProperty>("viewLayout"), layout);
  layout->setNodeValue(b, brm::Coord(1, 2, 3));
  EXPECT_EQ(layout->getNodeValue(a), brm::Coord());
  EXPECT_EQ(layout->getNodeValue(b), brm::Coord(1, 2, 3));
  // Node 1000 was not created in this graph; reading its value gives the default and not an error.
  EXPECT_EQ(layout->getNodeValue(brm::node(1000)), brm::Coord());
  // A property of another kind under the name is not handed out as a layout.
  g->getLocalProperty<brm::IntegerProperty>("weights");
  // The name is taken by an integer property, so the answer is null, neither a wrongly typed
  // pointer nor a new layout.
  EXPECT_EQ(g->getProperty<brm::LayoutProperty>("weights"), nullptr);
  EXPECT_EQ(g->findProperty("absent"), nullptr);
}

TEST(GraphTest, DefaultHandlesAreInvalid) {
  EXPECT_FALSE(brm::node().isValid());
  // The invalid id is the largest 32-bit value, which leaves 0 free as a valid first id.
  EXPECT_EQ(brm::edge().id, 0xFFFFFFFFu);
  EXPECT_TRUE(brm::edge(0).isValid());
}

} // namespace
