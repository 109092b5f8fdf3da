// From drawing to host graph and back: the plug-in only ever sees nodes and edges by index, so
// every id, attribute and format detail of the drawing is restored here from those indices.
#include "Planarize.h"

#include <brimel/Algorithm.h>
#include <brimel/DataSet.h>
#include <brimel/PluginContext.h>
#include <brimel/PluginLister.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace crossweave::app {

namespace {

const std::string pluginName = "Crossweave";

bool hasKey(const std::vector<io::AttributeKey> &keys, const std::string &name) {
  for (const io::AttributeKey &key : keys)
    if (key.name == name)
      return true;
  return false;
}

// The origin id of input edge `index`: its own id, or its place in the file when it has none.
std::string edgeOrigin(const io::Edge &edge, std::size_t index) {
  return edge.id.empty() ? std::to_string(index) : edge.id;
}

// Hands out ids that no element of the drawing has, nor any id handed out before.
class IdPool {
public:
  explicit IdPool(const io::Drawing &drawing) {
    used.reserve(drawing.nodes.size() + drawing.edges.size());
    for (const io::Node &n : drawing.nodes)
      used.insert(n.id);
    for (const io::Edge &e : drawing.edges)
      if (!e.id.empty())
        used.insert(e.id);
  }
  // `prefix` followed by the smallest counter value from `next` on that gives a free id.
  std::string numbered(const std::string &prefix, std::size_t &next) {
    std::string id;
    do
      id = prefix + std::to_string(next++);
    while (used.count(id) != 0);
    used.insert(id);
    return id;
  }
  // `wanted` itself when free, else `wanted` with the first free suffix "_1", "_2", ...
  std::string derived(const std::string &wanted) {
    std::string id = wanted;
    for (std::size_t n = 1; used.count(id) != 0; ++n)
      id = wanted + "_" + std::to_string(n);
    used.insert(id);
    return id;
  }

private:
  std::unordered_set<std::string> used;
};

// One edge of a chain, as the result graph holds it.
struct ChainPiece {
  std::uint32_t source, target;
};

[[noreturn]] void inconsistent(const std::string &what) {
  throw RunError("the Crossweave plug-in returned an inconsistent result: " + what);
}

} // namespace

void prepareDrawing(io::Drawing &drawing, const PlanarizeOptions &options) {
  // Host ids are 32-bit and origin ids are ints.
  if (drawing.nodes.size() >= std::size_t(INT_MAX) || drawing.edges.size() >= std::size_t(INT_MAX))
    throw DrawingError("the drawing has too many nodes or edges for the host graph");
  for (io::Node &node : drawing.nodes) {
    if (!node.position) {
      if (!options.missingAtOrigin)
        throw DrawingError("node '" + node.id +
                           "' has no position (--missing-position=origin places such nodes at "
                           "(0, 0))");
      node.position = io::Position{};
      continue;
    }
    const double x = node.position->x, y = node.position->y;
    if (!std::isfinite(x) || !std::isfinite(y))
      throw DrawingError("node '" + node.id + "' has a position that is not a finite number");
    if (!std::isfinite(static_cast<float>(x)) || !std::isfinite(static_cast<float>(y)))
      throw DrawingError("node '" + node.id +
                         "' has a position too large for single-precision coordinates");
  }
  // Formats without types (DOT) read every attribute as a string; "true" suits those too.
  for (const io::AttributeKey &key : drawing.nodeKeys)
    if (key.name == crossingKeyName && key.type != io::AttributeType::Boolean &&
        key.type != io::AttributeType::String)
      throw DrawingError("the drawing's node attribute '" + crossingKeyName +
                         "' is a number, so crossing nodes cannot be marked with it");
  const std::string &origin = options.originKey;
  if (origin.empty())
    return;
  if (hasKey(drawing.nodeKeys, origin) || hasKey(drawing.edgeKeys, origin))
    throw OptionClash("the drawing already has an attribute named '" + origin +
                      "'; choose another --origin name");
  if (origin == crossingKeyName ||
      std::find(options.reservedNames.begin(), options.reservedNames.end(), origin) !=
          options.reservedNames.end())
    throw OptionClash("'" + origin +
                      "' names positions, crossings or the file's structure; choose another "
                      "--origin name");
}

std::vector<std::string> reservedNames(const std::string &coordinates) {
  std::vector<std::string> names{"x", "y", "z", "pos", "id", "key", "source", "target"};
  std::string::size_type from = 0;
  while (from <= coordinates.size()) {
    std::string::size_type comma = coordinates.find(',', from);
    if (comma == std::string::npos)
      comma = coordinates.size();
    if (comma > from)
      names.push_back(coordinates.substr(from, comma - from));
    from = comma + 1;
  }
  return names;
}

HostGraph buildHostGraph(const io::Drawing &drawing) {
  HostGraph host;
  host.graph.reset(brm::newGraph());
  brm::Graph &graph = *host.graph;
  graph.reserve(static_cast<unsigned>(drawing.nodes.size()),
                static_cast<unsigned>(drawing.edges.size()));
  host.layout = graph.getLocalProperty<brm::LayoutProperty>("viewLayout");
  host.originalElts = graph.getLocalProperty<brm::IntegerProperty>("original elts");
  for (const io::Node &n : drawing.nodes) {
    const brm::node created = graph.createNode();
    const io::Position at = n.position.value_or(io::Position{});
    host.layout->setNodeValue(created,
                              brm::Coord(static_cast<float>(at.x), static_cast<float>(at.y)));
  }
  for (const io::Edge &e : drawing.edges)
    graph.createEdge(brm::node(e.source), brm::node(e.target));
  return host;
}

void runCrossweave(HostGraph &host, brm::PluginProgress &progress, bool exact) {
  if (!brm::PluginLister::pluginExists(pluginName))
    throw RunError("no " + pluginName + " plug-in is registered");
  brm::DataSet dataSet;
  dataSet.set("coordinates", host.layout);
  dataSet.set("original elts", host.originalElts);
  dataSet.set("exact", exact);
  brm::AlgorithmContext context(host.graph.get(), &dataSet, &progress);
  const std::unique_ptr<brm::Plugin> plugin(
      brm::PluginLister::getPluginObject(pluginName, &context));
  auto *algorithm = dynamic_cast<brm::Algorithm *>(plugin.get());
  if (algorithm == nullptr)
    throw RunError("the " + pluginName + " plug-in is not an algorithm");
  std::string why;
  if (!algorithm->check(why))
    throw RunError(pluginName + " cannot run: " + why);
  if (!algorithm->run())
    throw RunError("the " + pluginName + " run did not succeed");
}

PlanarizeStats applyResult(io::Drawing &drawing, const HostGraph &host, std::size_t inputNodes,
                           std::size_t inputEdges, const PlanarizeOptions &options) {
  const brm::Graph &graph = *host.graph;
  const std::size_t nodeCount = graph.getNodeCount();
  if (nodeCount < inputNodes ||
      !graph.isElement(brm::node(static_cast<std::uint32_t>(nodeCount - 1))))
    inconsistent("nodes are missing");

  // Chain pieces in ascending edge id; each chain's pieces are consecutive.
  constexpr std::size_t none = SIZE_MAX;
  std::vector<std::size_t> chainStart(inputEdges, none), chainLength(inputEdges, 0);
  std::vector<ChainPiece> pieces;
  {
    const std::unique_ptr<brm::Iterator<brm::edge>> it(graph.getAllEdges());
    std::size_t previous = none;
    while (it->hasNext()) {
      const brm::edge e = it->next();
      const std::pair<brm::node, brm::node> &ends = graph.getEnds(e);
      if (e.id < inputEdges) {
        const io::Edge &input = drawing.edges[e.id];
        if (ends.first.id != input.source || ends.second.id != input.target)
          inconsistent("edge " + std::to_string(e.id) + " changed its ends");
        continue;
      }
      const int origin = host.originalElts->getEdgeValue(e);
      if (origin < 0 || std::size_t(origin) >= inputEdges ||
          graph.isElement(brm::edge(static_cast<std::uint32_t>(origin))))
        inconsistent("edge " + std::to_string(e.id) + " replaces no removed edge");
      const std::size_t replaced = std::size_t(origin);
      if (chainStart[replaced] == none)
        chainStart[replaced] = pieces.size();
      else if (previous != replaced)
        inconsistent("the chain of edge " + std::to_string(replaced) + " is not consecutive");
      ++chainLength[replaced];
      pieces.push_back(ChainPiece{ends.first.id, ends.second.id});
      previous = replaced;
    }
  }
  for (std::size_t i = 0; i < inputEdges; ++i) {
    if (graph.isElement(brm::edge(static_cast<std::uint32_t>(i))))
      continue;
    if (chainLength[i] == 0)
      inconsistent("edge " + std::to_string(i) + " was removed without a chain");
    std::uint32_t at = drawing.edges[i].source;
    for (std::size_t k = 0; k < chainLength[i]; ++k) {
      const ChainPiece &piece = pieces[chainStart[i] + k];
      if (piece.source != at)
        inconsistent("the chain of edge " + std::to_string(i) + " is broken");
      at = piece.target;
    }
    if (at != drawing.edges[i].target)
      inconsistent("the chain of edge " + std::to_string(i) + " misses its target");
  }

  IdPool ids(drawing);
  const bool withOrigin = !options.originKey.empty();
  const std::size_t crossingKey =
      io::Drawing::keyIndex(drawing.nodeKeys, crossingKeyName, io::AttributeType::Boolean);
  std::size_t nodeOriginKey = 0, edgeOriginKey = 0;
  if (withOrigin) {
    nodeOriginKey =
        io::Drawing::keyIndex(drawing.nodeKeys, options.originKey, io::AttributeType::String);
    edgeOriginKey =
        io::Drawing::keyIndex(drawing.edgeKeys, options.originKey, io::AttributeType::String);
    for (io::Node &n : drawing.nodes)
      n.values.emplace_back(nodeOriginKey, n.id);
  }

  drawing.nodes.reserve(nodeCount);
  std::size_t nextCrossing = 0;
  for (std::size_t id = inputNodes; id < nodeCount; ++id) {
    io::Node crossing;
    crossing.id = ids.numbered("c", nextCrossing);
    const brm::Coord at = host.layout->getNodeValue(brm::node(static_cast<std::uint32_t>(id)));
    crossing.position = io::Position{double(at.getX()), double(at.getY()), {}, {}};
    crossing.values.emplace_back(crossingKey, "true");
    drawing.nodes.push_back(std::move(crossing));
  }

  std::vector<io::Edge> edges;
  edges.reserve(graph.getEdgeCount());
  for (std::size_t i = 0; i < inputEdges; ++i) {
    io::Edge &input = drawing.edges[i];
    const std::string origin = withOrigin ? edgeOrigin(input, i) : std::string();
    if (chainLength[i] == 0) {
      edges.push_back(std::move(input));
      if (withOrigin)
        edges.back().values.emplace_back(edgeOriginKey, origin);
      continue;
    }
    for (std::size_t k = 0; k < chainLength[i]; ++k) {
      const ChainPiece &piece = pieces[chainStart[i] + k];
      io::Edge chainEdge = input;
      chainEdge.source = piece.source;
      chainEdge.target = piece.target;
      if (!input.id.empty())
        chainEdge.id = ids.derived(input.id + "_" + std::to_string(k));
      if (withOrigin)
        chainEdge.values.emplace_back(edgeOriginKey, origin);
      edges.push_back(std::move(chainEdge));
    }
  }
  drawing.edges = std::move(edges);

  PlanarizeStats stats;
  stats.nodesIn = inputNodes;
  stats.edgesIn = inputEdges;
  stats.crossings = nodeCount - inputNodes;
  for (std::size_t i = 0; i < inputEdges; ++i)
    stats.splitEdges += chainLength[i] != 0;
  stats.nodesOut = drawing.nodes.size();
  stats.edgesOut = drawing.edges.size();
  return stats;
}

PlanarizeStats planarize(io::Drawing &drawing, const PlanarizeOptions &options,
                         brm::PluginProgress &progress) {
  prepareDrawing(drawing, options);
  HostGraph host = buildHostGraph(drawing);
  runCrossweave(host, progress, options.exact);
  return applyResult(drawing, host, drawing.nodes.size(), drawing.edges.size(), options);
}

} // namespace crossweave::app
