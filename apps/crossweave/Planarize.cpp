// SPDX-License-Identifier: MIT
// From drawing to arrays and back: the plug-in only ever sees nodes and edges by index, so every
// id, attribute and format detail of the drawing is restored here from those indices.
#include "Planarize.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <system_error>
#include <type_traits>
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

// Whether `count` ids name each element once: all have one and no two the same. (Sorted
// views of the ids: a set of copies would hold every id again.)
bool uniqueIds(std::size_t count, const std::function<std::string_view(std::size_t)> &id) {
  std::vector<std::string_view> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (id(i).empty())
      return false;
    ids.push_back(id(i));
  }
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// The input edges as applyResult takes them, one by one in their order: the drawing's own,
// or parked ones.
class DrawingEdges {
public:
  /// Whether id(i) still answers the id once edge i is taken.
  static constexpr bool idsStay = false;
  explicit DrawingEdges(std::vector<io::Edge> &edges) : edges(edges) {}
  std::size_t size() const { return edges.size(); }
  std::string_view id(std::size_t i) const { return edges[i].id; }
  bool uniqueIds() const {
    return app::uniqueIds(edges.size(),
                          [&](std::size_t i) { return std::string_view(edges[i].id); });
  }
  io::Edge take(std::size_t i, std::uint32_t, std::uint32_t) { return std::move(edges[i]); }

private:
  std::vector<io::Edge> &edges;
};

class ParkedEdges {
public:
  static constexpr bool idsStay = true;
  explicit ParkedEdges(ParkedElements &parked) : parked(parked) {}
  std::size_t size() const { return parked.edgeIds.size(); }
  std::string id(std::size_t i) const { return parked.edgeIds[i]; }
  bool uniqueIds() const { return parked.edgeIds.unique(); }
  /// Edge i, with the ends the result gives its first piece: the edge's own when it is whole
  /// (the result keeps them), and a chain's pieces are given theirs.
  io::Edge take(std::size_t i, std::uint32_t source, std::uint32_t target) {
    io::Edge edge;
    edge.id = id(i);
    edge.source = source;
    edge.target = target;
    edge.values = parked.edgeValues.take(i);
    edge.record = parked.edgeRecords.take(i);
    return edge;
  }

private:
  ParkedElements &parked;
};

// Hands out ids that no element of the drawing has, nor any id handed out before. Crossing ids
// are "c" and digits, chain ids end in "_" and digits after the edge's id, and as that suffix
// holds no "_", two equal chain ids come from one edge and one piece: the ids made by pattern
// cannot meet each other. So only the drawing's own ids of those two forms (most drawings have
// none) and the rare fallbacks are remembered, not every id of the drawing.
class IdPool {
public:
  template <typename Edges> IdPool(const std::vector<io::Node> &nodes, const Edges &edges) {
    for (const io::Node &n : nodes)
      remember(n.id);
    for (std::size_t i = 0; i < edges.size(); ++i)
      remember(edges.id(i));
  }
  // A crossing's id: "c" followed by the smallest counter value from `next` on that gives a
  // free id.
  std::string crossing(std::size_t &next) {
    std::string id;
    do
      id = "c" + std::to_string(next++);
    while (used.count(id) != 0);
    return id;
  }
  // Piece `k` of the chain of the edge with id `edge`: `edge`_k when free, else that with the
  // first free suffix "_1", "_2", ... (also free of the pattern ids of chains of `chains` pieces).
  // (`chainsOf()` answers the chains' lengths by edge id, asked for only here.)
  template <typename Chains>
  std::string chainPiece(const std::string &edge, std::size_t k, Chains chainsOf) {
    std::string wanted = edge + "_" + std::to_string(k);
    if (used.count(wanted) == 0)
      return wanted;
    const std::unordered_map<std::string, std::size_t> &chains = chainsOf();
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
  // Keeps `id` when it has a form this pool hands out: "c" and digits, or "_" and digits last.
  void remember(std::string_view id) {
    const std::size_t last = id.find_last_not_of("0123456789");
    if (last != std::string::npos && last + 1 < id.size() &&
        (id[last] == '_' || (last == 0 && id[0] == 'c')))
      used.emplace(id);
  }

  std::unordered_set<std::string> used;
};

// Refuses a node key named `mark` that is no crossing mark already: one of a fractional type,
// or one whose values (or default) are other than a mark's. Formats without types (DOT) read an
// earlier run's mark back as the string "true", those without Booleans (GML) as the integer 1.
void checkMarkKey(const io::Drawing &drawing, const std::string &mark) {
  if (mark.empty())
    return;
  std::size_t key = drawing.nodeKeys.size();
  for (std::size_t k = 0; k < drawing.nodeKeys.size(); ++k)
    if (drawing.nodeKeys[k].name == mark)
      key = k;
  if (key == drawing.nodeKeys.size())
    return;
  const io::AttributeType type = drawing.nodeKeys[key].type;
  const auto refuse = [&](const std::string &why) {
    throw DrawingError("the drawing's node attribute '" + mark + "' " + why +
                       ", so it is no crossing mark; name the mark otherwise with --mark NAME");
  };
  if (type == io::AttributeType::Float || type == io::AttributeType::Double)
    refuse("is a fractional number");
  const bool integer = type == io::AttributeType::Int || type == io::AttributeType::Long;
  const auto markValue = [&](const std::string &value) {
    if (type == io::AttributeType::Boolean)
      return true;
    if (integer)
      return value == "0" || value == "1";
    std::string lower;
    for (char c : value)
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "true" || lower == "false";
  };
  const char *kind = integer ? "an integer" : "a string";
  if (const auto &fallback = drawing.nodeKeys[key].defaultValue)
    if (!markValue(*fallback))
      refuse(std::string("is ") + kind + " with the default '" + *fallback + "'");
  for (const io::Node &n : drawing.nodes)
    for (const auto &[index, value] : n.values)
      if (index == key && !markValue(value))
        refuse(std::string("is ") + kind + " holding '" + value + "' on node '" + n.id + "'");
}

// The piece of a chain, from `first` to `end` in `edges` (node pairs into the nodes of
// `drawing`, which have positions), that holds the midpoint of the edge it replaces: the last
// whose start lies before the midpoint along the edge's direction.
std::size_t middlePiece(const io::Drawing &drawing, const std::vector<std::uint32_t> &edges,
                        std::size_t first, std::size_t end) {
  const auto at = [&](std::uint32_t node) { return *drawing.nodes[node].position; };
  const io::Position s = at(edges[2 * first]), t = at(edges[2 * (end - 1) + 1]);
  const double dx = t.x - s.x, dy = t.y - s.y, half = (dx * dx + dy * dy) / 2;
  std::size_t piece = first;
  for (std::size_t j = first + 1; j < end; ++j) {
    const io::Position p = at(edges[2 * j]);
    if ((p.x - s.x) * dx + (p.y - s.y) * dy < half)
      piece = j;
  }
  return piece;
}

} // namespace

std::string positionHint(const io::Drawing &drawing, const io::Node &node,
                         const std::string &otherwise) {
  std::vector<std::string> numbers, points;
  const auto number = [](const char *first, const char *last) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && std::isfinite(value);
  };
  for (const auto &[key, value] : node.values) {
    const std::string &name = drawing.nodeKeys[key].name;
    const char *first = value.data(), *last = first + value.size();
    if (!value.empty() && value.back() == '!')
      --last;
    const char *comma = std::find(first, last, ',');
    if (number(value.data(), value.data() + value.size()))
      numbers.push_back(name);
    else if (comma != last && number(first, comma) && number(comma + 1, last))
      points.push_back(name);
  }
  const auto list = [](const std::vector<std::string> &names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 8; ++i)
      text += (i == 0 ? "" : ", ") + names[i];
    return text + (names.size() > 8 ? ", ..." : "");
  };
  if (numbers.size() == 2)
    return " (its numbers " + list(numbers) + " may be the position: --coordinates " + numbers[0] +
           "," + numbers[1] + ")";
  if (numbers.size() > 2)
    return " (it holds the numbers " + list(numbers) +
           ": --coordinates X,Y names the two that are the position)";
  if (!points.empty())
    return " (its point " + list(points) + " may be the position: --coordinates " + points[0] + ")";
  return otherwise;
}

std::vector<std::pair<double, double>> scalePositions(io::Drawing &drawing, double sx, double sy) {
  std::vector<std::pair<double, double>> read;
  read.reserve(drawing.nodes.size());
  for (io::Node &n : drawing.nodes) {
    read.emplace_back(n.position ? n.position->x : 0, n.position ? n.position->y : 0);
    if (n.position) {
      n.position->x *= sx;
      n.position->y *= sy;
    }
  }
  return read;
}

void scaleBack(io::Drawing &drawing, const std::vector<std::pair<double, double>> &read, double sx,
               double sy) {
  for (std::size_t i = 0; i < drawing.nodes.size(); ++i) {
    std::optional<io::Position> &p = drawing.nodes[i].position;
    if (!p)
      continue;
    // The positions read come back exactly, not as the product divided again.
    if (i < read.size())
      p->x = read[i].first, p->y = read[i].second;
    else
      p->x /= sx, p->y /= sy;
  }
}

void intoDotPoints(io::Drawing &drawing) {
  std::vector<double> lengths;
  lengths.reserve(drawing.edges.size());
  for (const io::Edge &e : drawing.edges) {
    const auto &a = drawing.nodes[e.source].position, &b = drawing.nodes[e.target].position;
    if (a && b) {
      const double length = std::hypot(b->x - a->x, b->y - a->y);
      if (length > 0 && std::isfinite(length))
        lengths.push_back(length);
    }
  }
  double factor = 72;
  if (!lengths.empty()) {
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    factor = 72 / lengths[lengths.size() / 2];
  }
  for (io::Node &n : drawing.nodes)
    if (n.position) {
      n.position->x *= factor;
      n.position->y *= factor;
    }
}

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
  checkMarkKey(drawing, options.markKey);
  const std::string &origin = options.originKey;
  const auto reserved = [&](const std::string &name) {
    return std::find(options.reservedNames.begin(), options.reservedNames.end(), name) !=
           options.reservedNames.end();
  };
  if (reserved(options.markKey))
    throw OptionClash("'" + options.markKey +
                      "' names positions or the file's structure; choose another --mark name");
  if (origin.empty())
    return;
  if (hasKey(drawing.nodeKeys, origin) || hasKey(drawing.edgeKeys, origin))
    throw OptionClash("the drawing already has an attribute named '" + origin +
                      "'; choose another --origin name");
  if (origin == options.markKey || reserved(origin))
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

namespace {

// applyResult, its input edges taken from `in` one by one.
template <typename Edges>
PlanarizeStats applyResultFrom(io::Drawing &drawing, Edges &in, PlanarDrawing result,
                               const PlanarizeOptions &options) {
  const std::size_t inputNodes = drawing.nodes.size(), inputEdges = in.size();
  const std::size_t nodeCount = result.nodeCount();
  // The result lists each input edge in its place: itself, or its chain of two pieces or more.
  const auto runEnd = [&](std::size_t j) {
    const auto i = static_cast<std::size_t>(result.edgeOrigin[j]);
    std::size_t end = j + 1;
    while (end < result.edgeCount() && static_cast<std::size_t>(result.edgeOrigin[end]) == i)
      ++end;
    return end;
  };
  IdPool ids(drawing.nodes, in);
  // Chain lengths by edge id, for the rare chain ids that need a fallback: made when one does
  // (it would hold every split edge's id), unless the input edges lose their ids as they are
  // taken.
  std::optional<std::unordered_map<std::string, std::size_t>> chainsById;
  const auto chainsOf = [&]() -> const std::unordered_map<std::string, std::size_t> & {
    if (!chainsById) {
      chainsById.emplace();
      for (std::size_t j = 0; j < result.edgeCount();) {
        const std::size_t end = runEnd(j);
        const auto id = in.id(static_cast<std::size_t>(result.edgeOrigin[j]));
        if (end - j > 1 && !id.empty())
          chainsById->emplace(id, end - j);
        j = end;
      }
    }
    return *chainsById;
  };
  if (!Edges::idsStay)
    chainsOf();
  const bool withOrigin = !options.originKey.empty();
  const std::size_t crossingKey =
      io::Drawing::keyIndex(drawing.nodeKeys, options.markKey, io::AttributeType::Boolean);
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
  for (std::size_t id = 0; id < inputNodes && options.mode != crossweave::Mode::compatible; ++id) {
    io::Position &at = *drawing.nodes[id].position;
    const double x = result.xy[2 * id], y = result.xy[2 * id + 1];
    if (x != at.x || y != at.y || std::signbit(x) != std::signbit(at.x) ||
        std::signbit(y) != std::signbit(at.y))
      at = io::Position{x, y};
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
    crossing.id = ids.crossing(nextCrossing);
    crossing.position = io::Position{result.xy[2 * id], result.xy[2 * id + 1]};
    crossing.values = crossingValues;
    drawing.nodes.push_back(std::move(crossing));
  }
  // The drawing and the result together are the run's peak of memory: what the edges do not
  // need goes before they are made (assigning {} would keep the memory: it only clears).
  result.xy = std::vector<double>();
  result.nodeOrigin = std::vector<std::int32_t>();
  // The edge keys a chain holds once, and the values of the edge without them, which the other
  // pieces share.
  std::vector<bool> onceKey(drawing.edgeKeys.size(), false);
  bool anyOnceKey = false;
  for (std::size_t k = 0; k < drawing.edgeKeys.size(); ++k)
    if (std::find(chainOnceKeys.begin(), chainOnceKeys.end(), drawing.edgeKeys[k].name) !=
        chainOnceKeys.end())
      onceKey[k] = anyOnceKey = true;

  // An edge's origin is its id where ids tell edges apart, else (some edge without an id, or two
  // with one id, as NetworkX writes multigraphs) every edge's origin is its place in the file.
  const bool originById = withOrigin && in.uniqueIds();
  std::vector<io::Edge> edges;
  edges.reserve(result.edgeCount());
  std::vector<std::uint8_t> realEnds;
  realEnds.reserve(result.edgeCount());
  std::size_t splitEdges = 0;
  for (std::size_t j = 0; j < result.edgeCount();) {
    const auto i = static_cast<std::size_t>(result.edgeOrigin[j]);
    const std::size_t end = runEnd(j);
    io::Edge input = in.take(i, result.edges[2 * j], result.edges[2 * j + 1]);
    if (withOrigin)
      input.values.emplace_back(edgeOriginKey, originById ? input.id : std::to_string(i));
    if (end - j == 1) {
      realEnds.push_back(io::realTail | io::realHead);
      edges.push_back(std::move(input));
      j = end;
      continue;
    }
    ++splitEdges;
    // The pieces share the edge's values, origin included, but for its label.
    io::AttributeValues unlabelled;
    bool labelled = false;
    if (anyOnceKey)
      for (const auto &entry : input.values) {
        if (entry.first < onceKey.size() && onceKey[entry.first])
          labelled = true;
        else
          unlabelled.emplace_back(entry);
      }
    const std::size_t labelPiece = labelled ? middlePiece(drawing, result.edges, j, end) : 0;
    for (std::size_t k = 0; j < end; ++j, ++k) {
      io::Edge chainEdge = input;
      if (labelled && j != labelPiece)
        chainEdge.values = unlabelled;
      chainEdge.source = result.edges[2 * j];
      chainEdge.target = result.edges[2 * j + 1];
      if (!input.id.empty())
        chainEdge.id = ids.chainPiece(input.id, k, chainsOf);
      realEnds.push_back(static_cast<std::uint8_t>((k == 0 ? io::realTail : 0) |
                                                   (j + 1 == end ? io::realHead : 0)));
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
  drawing.realEnds = std::move(realEnds);
  return stats;
}

} // namespace

PlanarizeStats applyResult(io::Drawing &drawing, PlanarDrawing result,
                           const PlanarizeOptions &options) {
  DrawingEdges in(drawing.edges);
  return applyResultFrom(drawing, in, std::move(result), options);
}

std::string ParkedElements::Ids::operator[](std::size_t k) const {
  if (!numbered) {
    const std::size_t from = k == 0 ? 0 : ends[k - 1];
    return text.substr(from, ends[k] - from);
  }
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, k);
  return prefix + std::string(digits, ec == std::errc() ? end : digits);
}

bool ParkedElements::Ids::unique() const {
  if (numbered)
    return true; // distinct indices, never empty
  return uniqueIds(count, [&](std::size_t k) {
    const std::size_t from = k == 0 ? 0 : ends[k - 1];
    return std::string_view(text).substr(from, ends[k] - from);
  });
}

ParkedElements parkElements(io::Drawing &drawing, bool keepPositions) {
  ParkedElements parked;
  const auto length = [](const auto &elements) {
    std::size_t sum = 0;
    for (const auto &e : elements)
      sum += e.id.size();
    return sum;
  };
  const std::size_t nodeLength = length(drawing.nodes), edgeLength = length(drawing.edges);
  if (nodeLength > UINT32_MAX || edgeLength > UINT32_MAX)
    return parked;
  parked.holds = true;
  // Ids that number the elements in their order are kept as their prefix.
  const auto numbering = [](const auto &elements, ParkedElements::Ids &ids) {
    ids.count = elements.size();
    if (elements.empty() || elements[0].id.empty() || elements[0].id.back() != '0')
      return;
    const std::string_view prefix(elements[0].id.data(), elements[0].id.size() - 1);
    char digits[24];
    for (std::size_t k = 0; k < elements.size(); ++k) {
      const std::string_view id = elements[k].id;
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, k);
      const std::string_view number(digits, std::size_t(end - digits));
      if (ec != std::errc() || id.size() != prefix.size() + number.size() ||
          id.substr(0, prefix.size()) != prefix || id.substr(prefix.size()) != number)
        return;
    }
    ids.numbered = true;
    ids.prefix = std::string(prefix);
  };
  numbering(drawing.nodes, parked.nodeIds);
  numbering(drawing.edges, parked.edgeIds);
  const auto reserve = [](ParkedElements::Ids &ids, std::size_t text) {
    if (!ids.numbered) {
      ids.text.reserve(text);
      ids.ends.reserve(ids.count);
    }
  };
  reserve(parked.nodeIds, nodeLength);
  reserve(parked.edgeIds, edgeLength);
  // Each list goes as soon as it is parked: the parked form and the drawing are not held whole
  // together.
  const auto park = [&](auto &elements, ParkedElements::Ids &ids, auto &values, auto &records) {
    std::size_t withValues = 0, withRecord = 0;
    for (const auto &e : elements) {
      withValues += !e.values.empty();
      withRecord += static_cast<bool>(e.record);
    }
    values.items.reserve(withValues);
    records.items.reserve(withRecord);
    for (std::size_t k = 0; k < elements.size(); ++k) {
      auto &e = elements[k];
      if (!ids.numbered) {
        ids.text += e.id;
        ids.ends.push_back(static_cast<std::uint32_t>(ids.text.size()));
      }
      if (!e.values.empty())
        values.items.emplace_back(static_cast<std::uint32_t>(k), std::move(e.values));
      if (e.record)
        records.items.emplace_back(static_cast<std::uint32_t>(k), std::move(e.record));
    }
    std::remove_reference_t<decltype(elements)>().swap(elements);
  };
  if (keepPositions) {
    parked.positions.reserve(drawing.nodes.size());
    for (const io::Node &n : drawing.nodes)
      parked.positions.push_back(n.position.value_or(io::Position{}));
  }
  park(drawing.nodes, parked.nodeIds, parked.nodeValues, parked.nodeRecords);
  park(drawing.edges, parked.edgeIds, parked.edgeValues, parked.edgeRecords);
  return parked;
}

PlanarizeStats applyResult(io::Drawing &drawing, ParkedElements parked, PlanarDrawing result,
                           const PlanarizeOptions &options) {
  // The nodes come back with room for the crossing nodes the result adds.
  drawing.nodes.reserve(result.nodeCount());
  for (std::size_t i = 0; i < parked.nodeIds.size(); ++i) {
    io::Node node;
    node.id = parked.nodeIds[i];
    node.position = parked.positions.empty() ? io::Position{result.xy[2 * i], result.xy[2 * i + 1]}
                                             : parked.positions[i];
    node.values = parked.nodeValues.take(i);
    node.record = parked.nodeRecords.take(i);
    drawing.nodes.push_back(std::move(node));
  }
  parked.nodeIds = ParkedElements::Ids();
  parked.nodeValues = {};
  parked.nodeRecords = {};
  std::vector<io::Position>().swap(parked.positions);
  ParkedEdges in(parked);
  return applyResultFrom(drawing, in, std::move(result), options);
}

} // namespace crossweave::app
