// From drawing to arrays and back: the plug-in only ever sees nodes and edges by index, so every
// id, attribute and format detail of the drawing is restored here from those indices.
#include "Planarize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace crossweave::app {

namespace {

bool hasKey(const std::vector<io::AttributeKey> &keys, const std::string &name) {
  for (const io::AttributeKey &key : keys)
    if (key.name == name)
      return true;
  return false;
}

// Whether the edges' ids name each edge once: all edges have one and no two the same.
bool uniqueEdgeIds(const io::Drawing &drawing) {
  std::unordered_set<std::string> seen;
  seen.reserve(drawing.edges.size());
  for (const io::Edge &e : drawing.edges)
    if (e.id.empty() || !seen.insert(e.id).second)
      return false;
  return true;
}

// Hands out ids that no element of the drawing has, nor any id handed out before. Only the
// drawing's own ids and the rare fallbacks are remembered: the ids made by pattern cannot meet
// each other. Crossing ids are "c" and digits, chain ids end in "_" and digits after the edge's id,
// and as that suffix holds no "_", two equal chain ids come from one edge and one piece.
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
    return id;
  }
  // Piece `k` of the chain of the edge with id `edge`: `edge`_k when free, else that with the
  // first free suffix "_1", "_2", ... (also free of the pattern ids of chains of `chains` pieces).
  std::string chainPiece(const std::string &edge, std::size_t k,
                         const std::unordered_map<std::string, std::size_t> &chains) {
    const std::string wanted = edge + "_" + std::to_string(k);
    if (used.count(wanted) == 0)
      return wanted;
    std::string id;
    for (std::size_t n = 1;; ++n) {
      id = wanted + "_" + std::to_string(n);
      // wanted_n is piece n of the chain of an edge with id `wanted`, if there is one.
      const auto chain = chains.find(wanted);
      if (used.count(id) == 0 && (chain == chains.end() || chain->second <= n))
        break;
    }
    used.insert(id);
    return id;
  }

private:
  std::unordered_set<std::string> used;
};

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
    if (options.mode == crossweave::Mode::compatible &&
        (!std::isfinite(static_cast<float>(x)) || !std::isfinite(static_cast<float>(y))))
      throw DrawingError("node '" + node.id +
                         "' has a position too large for single-precision coordinates, in which "
                         "--compatible computes");
    if (options.mode == crossweave::Mode::compatible &&
        ((static_cast<float>(x) == 0 && x != 0) || (static_cast<float>(y) == 0 && y != 0)))
      throw DrawingError("node '" + node.id +
                         "' has a position that single precision, in which --compatible "
                         "computes, takes for 0");
  }
  // Formats without types (DOT) read every attribute as a string, and those without Booleans
  // (GML) write them as integers: "true" and 1 suit those.
  for (const io::AttributeKey &key : drawing.nodeKeys)
    if (key.name == crossingKeyName && key.type != io::AttributeType::Boolean &&
        key.type != io::AttributeType::String && key.type != io::AttributeType::Int &&
        key.type != io::AttributeType::Long)
      throw DrawingError("the drawing's node attribute '" + crossingKeyName +
                         "' is a fractional number, so crossing nodes cannot be marked with it");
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

DrawingArrays drawingArrays(const io::Drawing &drawing) {
  DrawingArrays arrays;
  arrays.xy.reserve(2 * drawing.nodes.size());
  for (const io::Node &n : drawing.nodes) {
    const io::Position at = n.position.value_or(io::Position{});
    arrays.xy.push_back(at.x);
    arrays.xy.push_back(at.y);
  }
  arrays.edges.reserve(2 * drawing.edges.size());
  for (const io::Edge &e : drawing.edges) {
    arrays.edges.push_back(e.source);
    arrays.edges.push_back(e.target);
  }
  return arrays;
}

PlanarizeStats applyResult(io::Drawing &drawing, PlanarDrawing result,
                           const PlanarizeOptions &options) {
  const std::size_t inputNodes = drawing.nodes.size(), inputEdges = drawing.edges.size();
  const std::size_t nodeCount = result.nodeCount();
  // The result lists each input edge in its place: itself, or its chain of two pieces or more.
  const auto runEnd = [&](std::size_t j) {
    const auto i = static_cast<std::size_t>(result.edgeOrigin[j]);
    std::size_t end = j + 1;
    while (end < result.edgeCount() && static_cast<std::size_t>(result.edgeOrigin[end]) == i)
      ++end;
    return end;
  };
  IdPool ids(drawing);
  // Chain lengths by edge id, for the rare chain ids that need a fallback.
  std::unordered_map<std::string, std::size_t> chainsById;
  for (std::size_t j = 0; j < result.edgeCount();) {
    const std::size_t end = runEnd(j);
    const io::Edge &input = drawing.edges[static_cast<std::size_t>(result.edgeOrigin[j])];
    if (end - j > 1 && !input.id.empty())
      chainsById.emplace(input.id, end - j);
    j = end;
  }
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

  // Snap rounding on a uniform grid moves nodes to their pixels' centres: their file texts no
  // longer tell their positions. The others keep theirs, value and text (the compatible mode
  // answers floats for them, which are no news).
  for (std::size_t id = 0; id < inputNodes && options.mode != crossweave::Mode::compatible;
       ++id) {
    io::Position &at = *drawing.nodes[id].position;
    const double x = result.xy[2 * id], y = result.xy[2 * id + 1];
    if (x != at.x || y != at.y || std::signbit(x) != std::signbit(at.x) ||
        std::signbit(y) != std::signbit(at.y))
      at = io::Position{x, y, {}, {}};
  }
  drawing.nodes.reserve(nodeCount);
  std::size_t nextCrossing = 0;
  // One list of values, shared by every crossing node.
  const io::AttributeType crossingType = drawing.nodeKeys[crossingKey].type;
  const bool integerMark =
      crossingType == io::AttributeType::Int || crossingType == io::AttributeType::Long;
  const io::AttributeValues crossingValues{{crossingKey, integerMark ? "1" : "true"}};
  for (std::size_t id = inputNodes; id < nodeCount; ++id) {
    io::Node crossing;
    crossing.id = ids.numbered("c", nextCrossing);
    crossing.position =
        io::Position{result.xy[2 * id], result.xy[2 * id + 1], {}, {}};
    crossing.values = crossingValues;
    drawing.nodes.push_back(std::move(crossing));
  }
  // The drawing and the result together are the run's peak of memory: what the edges do not
  // need goes before they are made (assigning {} would keep the memory: it only clears).
  result.xy = std::vector<double>();
  result.nodeOrigin = std::vector<std::int32_t>();

  // An edge's origin is its id where ids tell edges apart, else (some edge without an id, or two
  // with one id, as NetworkX writes multigraphs) every edge's origin is its place in the file.
  const bool originById = withOrigin && uniqueEdgeIds(drawing);
  std::vector<io::Edge> edges;
  edges.reserve(result.edgeCount());
  std::size_t splitEdges = 0;
  for (std::size_t j = 0; j < result.edgeCount();) {
    const auto i = static_cast<std::size_t>(result.edgeOrigin[j]);
    const std::size_t end = runEnd(j);
    io::Edge &input = drawing.edges[i];
    if (withOrigin)
      input.values.emplace_back(edgeOriginKey, originById ? input.id : std::to_string(i));
    if (end - j == 1) {
      edges.push_back(std::move(input));
      j = end;
      continue;
    }
    ++splitEdges;
    // The pieces share the edge's values, origin included.
    for (std::size_t k = 0; j < end; ++j, ++k) {
      io::Edge chainEdge = input;
      chainEdge.source = result.edges[2 * j];
      chainEdge.target = result.edges[2 * j + 1];
      if (!input.id.empty())
        chainEdge.id = ids.chainPiece(input.id, k, chainsById);
      edges.push_back(std::move(chainEdge));
    }
  }
  drawing.edges = std::move(edges);

  PlanarizeStats stats;
  stats.nodesIn = inputNodes;
  stats.edgesIn = inputEdges;
  stats.crossings = nodeCount - inputNodes;
  stats.splitEdges = splitEdges;
  stats.nodesOut = drawing.nodes.size();
  stats.edgesOut = drawing.edges.size();
  return stats;
}

PlanarizeStats planarize(io::Drawing &drawing, const PlanarizeOptions &options,
                         brm::PluginProgress &progress) {
  prepareDrawing(drawing, options);
  DrawingArrays arrays = drawingArrays(drawing);
  RunSettings settings;
  settings.mode = options.mode;
  settings.grid = options.grid;
  settings.progress = &progress;
  PlanarDrawing result = crossweave::planarize(arrays.view(), settings);
  arrays = DrawingArrays();
  return applyResult(drawing, std::move(result), options);
}

} // namespace crossweave::app
