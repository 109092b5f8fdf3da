// SPDX-License-Identifier: MIT
// The host's graph: flat arrays indexed by id, a few bytes per element.
#include <brimel/Graph.h>

#include "GraphRoom.h"
#include "LargePages.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace brm {

Graph::~Graph() = default;

namespace {

// Removed edges keep their slot with both ends invalid, so ids are never reused and an
// iteration simply skips them.
class FlatGraph;

class NodeIterator final : public Iterator<node> {
public:
  explicit NodeIterator(unsigned int count) : count(count) {}
  node next() override { return node(current++); }
  bool hasNext() override { return current < count; }

private:
  unsigned int current = 0;
  unsigned int count;
};

class EdgeIterator final : public Iterator<edge> {
public:
  explicit EdgeIterator(const std::vector<std::pair<node, node>> &ends) : edgeEnds(ends) {}
  edge next() override { return edge(current++); }
  bool hasNext() override {
    while (current < edgeEnds.size() && !edgeEnds[current].first.isValid())
      ++current;
    return current < edgeEnds.size();
  }

private:
  const std::vector<std::pair<node, node>> &edgeEnds;
  std::uint32_t current = 0;
};

class FlatGraph final : public Graph {
public:
  ~FlatGraph() override {
    // Properties may refer to the graph while they go.
    properties.clear();
  }

  node createNode() override {
    if (degrees.size() >= UINT32_MAX)
      throw std::length_error("graph: too many nodes");
    growForOneMore(degrees);
    degrees.push_back(Degrees{0, 0});
    return node(static_cast<std::uint32_t>(degrees.size() - 1));
  }

  edge createEdge(const node source, const node target) override {
    if (!isElement(source) || !isElement(target))
      throw std::invalid_argument("graph: createEdge with a node that is not in the graph");
    if (edgeEnds.size() >= UINT32_MAX)
      throw std::length_error("graph: too many edges");
    growForOneMore(edgeEnds);
    edgeEnds.emplace_back(source, target);
    ++edgeCount;
    return edge(static_cast<std::uint32_t>(edgeEnds.size() - 1));
  }

  void removeEdge(const edge e, const bool) override {
    if (!isElement(e))
      return;
    std::pair<node, node> &ends = edgeEnds[e.id];
    // An edge not yet counted is simply never counted.
    if (e.id < counted.load(std::memory_order_relaxed)) {
      --degrees[ends.first.id].out;
      --degrees[ends.second.id].in;
    }
    ends = {node(), node()};
    --edgeCount;
  }

  Iterator<node> *getAllNodes() const override {
    return new NodeIterator(static_cast<unsigned int>(degrees.size()));
  }
  Iterator<edge> *getAllEdges() const override { return new EdgeIterator(edgeEnds); }
  unsigned int getEdgeCount() const override { return edgeCount; }
  const std::pair<node, node> &getEnds(const edge e) const override {
    static const std::pair<node, node> none;
    return e.id < edgeEnds.size() ? edgeEnds[e.id] : none;
  }

  void attachLocalProperty(const std::string &name, PropertyInterface *prop) override {
    properties[name].reset(prop);
  }
  PropertyInterface *findProperty(const std::string &name) const override {
    auto it = properties.find(name);
    return it == properties.end() ? nullptr : it->second.get();
  }
  bool hasProperty(const std::string &name) const override { return hasLocalProperty(name); }
  bool hasLocalProperty(const std::string &name) const override {
    return properties.count(name) != 0;
  }

  unsigned int getNodeCount() const override { return static_cast<unsigned int>(degrees.size()); }
  bool isElement(const node n) const override { return n.id < degrees.size(); }
  bool isElement(const edge e) const override {
    return e.id < edgeEnds.size() && edgeEnds[e.id].first.isValid();
  }
  unsigned int deg(const node n) const override { return indeg(n) + outdeg(n); }
  unsigned int indeg(const node n) const override {
    if (!isElement(n))
      return 0;
    countNewEdges();
    return degrees[n.id].in;
  }
  unsigned int outdeg(const node n) const override {
    if (!isElement(n))
      return 0;
    countNewEdges();
    return degrees[n.id].out;
  }
  void reserve(unsigned int nodes, unsigned int edges) override {
    // Room asked for is room about to be filled: its pages are faulted in now, on the
    // machine's threads, rather than one by one by the thread that adds the elements.
    degrees.reserve(degrees.size() + nodes);
    populateAhead(degrees.data() + degrees.size(),
                  (degrees.capacity() - degrees.size()) * sizeof(Degrees));
    edgeEnds.reserve(edgeEnds.size() + edges);
    populateAhead(edgeEnds.data() + edgeEnds.size(),
                  (edgeEnds.capacity() - edgeEnds.size()) * sizeof(std::pair<node, node>));
  }

  std::size_t nodeRoom() const { return degrees.capacity(); }
  std::size_t edgeRoom() const { return edgeEnds.capacity(); }

private:
  // Degrees are counted when they are first asked for after edges were added, not edge by
  // edge: a new edge's ends are anywhere among the nodes, so counting it at once would miss
  // the cache twice an edge, while the count in one pass can fetch ahead. Readers on several
  // threads at once count under the lock, one of them.
  void countNewEdges() const {
    if (counted.load(std::memory_order_acquire) == edgeEnds.size())
      return;
    const std::lock_guard<std::mutex> lock(counting);
    constexpr std::size_t ahead = 16;
    const std::size_t end = edgeEnds.size();
    for (std::size_t i = counted.load(std::memory_order_relaxed); i < end; ++i) {
      if (i + ahead < end && edgeEnds[i + ahead].first.isValid()) {
        __builtin_prefetch(&degrees[edgeEnds[i + ahead].first.id]);
        __builtin_prefetch(&degrees[edgeEnds[i + ahead].second.id]);
      }
      const std::pair<node, node> &ends = edgeEnds[i];
      if (!ends.first.isValid())
        continue;
      ++degrees[ends.first.id].out;
      ++degrees[ends.second.id].in;
    }
    counted.store(end, std::memory_order_release);
  }

  struct Degrees {
    std::uint32_t in, out;
  };
  mutable std::vector<Degrees> degrees;
  std::vector<std::pair<node, node>> edgeEnds;
  // Edge slots below this are counted in `degrees`.
  mutable std::atomic<std::size_t> counted{0};
  mutable std::mutex counting;
  unsigned int edgeCount = 0;
  std::map<std::string, std::unique_ptr<PropertyInterface>> properties;
};

} // namespace

Graph *newGraph() { return new FlatGraph(); }

std::size_t nodeRoom(const Graph *graph) {
  const auto *flat = dynamic_cast<const FlatGraph *>(graph);
  return flat != nullptr ? flat->nodeRoom() : 0;
}

std::size_t edgeRoom(const Graph *graph) {
  const auto *flat = dynamic_cast<const FlatGraph *>(graph);
  return flat != nullptr ? flat->edgeRoom() : 0;
}

} // namespace brm
