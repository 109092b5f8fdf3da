// SPDX-License-Identifier: MIT
// The host graph: ids, iteration order, removal, ends and properties.
#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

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
  EXPECT_EQ(g->source(brm::edge(1)), b);
  EXPECT_EQ(g->target(brm::edge(1)), a);
}

TEST(GraphTest, EndsStayReadableWhileNodesAreCreated) {
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  const brm::node a = g->createNode(), b = g->createNode();
  const brm::edge e = g->createEdge(a, b);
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
  EXPECT_EQ(layout->getNodeValue(brm::node(1000)), brm::Coord());
  // A property of another kind under the name is not handed out as a layout.
  g->getLocalProperty<brm::IntegerProperty>("weights");
  EXPECT_EQ(g->getProperty<brm::LayoutProperty>("weights"), nullptr);
  EXPECT_EQ(g->findProperty("absent"), nullptr);
}

TEST(GraphTest, DefaultHandlesAreInvalid) {
  EXPECT_FALSE(brm::node().isValid());
  EXPECT_EQ(brm::edge().id, 0xFFFFFFFFu);
  EXPECT_TRUE(brm::edge(0).isValid());
}

} // namespace
