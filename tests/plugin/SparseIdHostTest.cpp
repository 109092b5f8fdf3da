// SPDX-License-Identifier: MIT
// A host whose new nodes do not get consecutive ids: the run must give the same drawing as on a
// host that numbers them one after the other.
#include "DrawingChecks.h"

#include <random>

namespace {

using crossweave_test::RecordingProgress;

// Forwards to a plain graph, but once `skipping` is set every created node costs two ids.
class SkippingGraph final : public brm::Graph {
public:
  brm::node createNode() override {
    // The filler comes first, so the node handed back has the higher of the two ids. It stays in
    // the graph without edges and still counts in getNodeCount().
    if (skipping)
      inner->createNode();
    return inner->createNode();
  }
  // Edges are never skipped, so edge ids can be compared directly between the two hosts.
  brm::edge createEdge(const brm::node s, const brm::node t) override {
    return inner->createEdge(s, t);
  }
  void removeEdge(const brm::edge e, const bool all) override { inner->removeEdge(e, all); }
  brm::Iterator<brm::node> *getAllNodes() const override { return inner->getAllNodes(); }
  brm::Iterator<brm::edge> *getAllEdges() const override { return inner->getAllEdges(); }
  unsigned int getEdgeCount() const override { return inner->getEdgeCount(); }
  const std::pair<brm::node, brm::node> &getEnds(const brm::edge e) const override {
    return inner->getEnds(e);
  }
  void attachLocalProperty(const std::string &name, brm::PropertyInterface *p) override {
    inner->attachLocalProperty(name, p);
  }
  brm::PropertyInterface *findProperty(const std::string &name) const override {
    return inner->findProperty(name);
  }
  bool hasProperty(const std::string &name) const override { return inner->hasProperty(name); }
  bool hasLocalProperty(const std::string &name) const override {
    return inner->hasLocalProperty(name);
  }
  unsigned int getNodeCount() const override { return inner->getNodeCount(); }
  bool isElement(const brm::node n) const override { return inner->isElement(n); }
  bool isElement(const brm::edge e) const override { return inner->isElement(e); }
  unsigned int deg(const brm::node n) const override { return inner->deg(n); }
  unsigned int indeg(const brm::node n) const override { return inner->indeg(n); }
  unsigned int outdeg(const brm::node n) const override { return inner->outdeg(n); }
  void reserve(unsigned int nodes, unsigned int edges) override { inner->reserve(nodes, edges); }

  // Off by default, so input nodes are numbered just as on a plain graph.
  bool skipping = false;

private:
  std::unique_ptr<brm::Graph> inner{brm::newGraph()};
};

// The same random drawing of crossing segments, built into `g`.
void buildDrawing(brm::Graph &g, brm::LayoutProperty &layout) {
  // The generator is local with a fixed seed, so each call draws the same coordinates from the
  // start.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(1, 100);
  for (int i = 0; i < 60; ++i) {
    // Each segment gets its own two end nodes, so 60 segments make 120 nodes and none share an
    // end.
    const brm::node a = g.createNode(), b = g.createNode();
    layout.setNodeValue(a, brm::Coord(coordinate(random), coordinate(random)));
    layout.setNodeValue(b, brm::Coord(coordinate(random), coordinate(random)));
    g.createEdge(a, b);
  }
}

TEST(SparseIdHostTest, CrossingNodesWithGapsGiveTheSameDrawing) {
  std::unique_ptr<brm::Graph> plain(brm::newGraph());
  SkippingGraph gapped;
  brm::LayoutProperty plainLayout(plain.get()), gappedLayout(&gapped);
  buildDrawing(*plain, plainLayout);
  buildDrawing(gapped, gappedLayout);
  // Must be read before the run, which adds a node for each crossing.
  const unsigned inputNodes = plain->getNodeCount();
  // Set only after both drawings are built, so input ids match and gaps begin with the first node
  // the run creates.
  gapped.skipping = true;

  for (brm::Graph *g : {plain.get(), static_cast<brm::Graph *>(&gapped)}) {
    brm::DataSet dataSet;
    dataSet.set("coordinates", g == plain.get() ? &plainLayout : &gappedLayout);
    RecordingProgress progress;
    brm::AlgorithmContext context(g, &dataSet, &progress);
    ASSERT_TRUE(crossweave_test::makeCrossweave(&context)->run());
  }
  const unsigned crossings = plain->getNodeCount() - inputNodes;
  // Guards against an empty pass: with few or no crossings, the comparisons below would prove
  // little.
  ASSERT_GT(crossings, 100u);
  // Each crossing adds its filler and itself, hence the factor of two.
  ASSERT_EQ(gapped.getNodeCount(), inputNodes + 2 * crossings);

  // Crossing k is node inputNodes + k on the plain host, inputNodes + 2k + 1 on the other.
  auto plainId = [&](brm::node n) {
    return n.id < inputNodes ? n.id : inputNodes + (n.id - inputNodes - 1) / 2;
  };
  for (unsigned k = 0; k < crossings; ++k)
    EXPECT_EQ(gappedLayout.getNodeValue(brm::node(inputNodes + 2 * k + 1)),
              plainLayout.getNodeValue(brm::node(inputNodes + k)));
  // Checked before the walk, because the loop stops at the shorter sequence and would silently
  // ignore surplus edges.
  ASSERT_EQ(gapped.getEdgeCount(), plain->getEdgeCount());
  std::unique_ptr<brm::Iterator<brm::edge>> p(plain->getAllEdges()), q(gapped.getAllEdges());
  while (p->hasNext() && q->hasNext()) {
    const brm::edge e = p->next(), f = q->next();
    // Both hosts must list the same edge at each step, or the end comparisons would pair unrelated
    // edges.
    ASSERT_EQ(e, f);
    EXPECT_EQ(plain->source(e).id, plainId(gapped.source(f)));
    EXPECT_EQ(plain->target(e).id, plainId(gapped.target(f)));
  }
}

} // namespace
