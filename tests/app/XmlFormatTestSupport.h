// Shared by the GraphML and GEXF tests: sample files, value look-ups, the round-trip comparison,
// and the change a planarization run makes to a drawing (what the program does, done by hand).
#pragma once

#include "Drawing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace crossweave::io::xmltest {

/// The whole content of the file at `path`.
inline std::string readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Names of the files in `dir`, sorted so that tables of them keep one order.
inline std::vector<std::string> fileNames(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// A file name as a test name: letters and digits only.
inline std::string testName(const std::string &fileName) {
  std::string name;
  for (char c : fileName)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

/// The text `values` hold for the first key named `name` in `keys` that has one, or none.
inline std::optional<std::string> valueOf(const std::vector<AttributeKey> &keys,
                                          const AttributeValues &values, const std::string &name) {
  for (const auto &[index, text] : values)
    if (index < keys.size() && keys[index].name == name)
      return text;
  return std::nullopt;
}

/// The node with `id`, or null.
inline const Node *findNode(const Drawing &drawing, const std::string &id) {
  for (const Node &node : drawing.nodes)
    if (node.id == id)
      return &node;
  return nullptr;
}

/// The first difference between two drawings that a round trip through one format must not
/// make, or "" when there is none. With `newEdgeIds`, an edge without an id in `a` may have
/// gained one in `b` (formats that insist on edge ids).
inline std::string difference(const Drawing &a, const Drawing &b, bool newEdgeIds = false) {
  const auto quoted = [](const std::string &s) { return "'" + s + "'"; };
  if (a.format != b.format)
    return "format " + quoted(a.format) + " vs " + quoted(b.format);
  if (a.directed != b.directed)
    return "directedness differs";
  if (a.graphId != b.graphId)
    return "graph id " + quoted(a.graphId) + " vs " + quoted(b.graphId);
  const auto keysDiffer = [&](const char *what, const std::vector<AttributeKey> &x,
                              const std::vector<AttributeKey> &y) -> std::string {
    if (x.size() != y.size())
      return std::string(what) + " key count " + std::to_string(x.size()) + " vs " +
             std::to_string(y.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].name != y[i].name || x[i].type != y[i].type ||
          x[i].defaultValue != y[i].defaultValue || x[i].formatId != y[i].formatId)
        return std::string(what) + " key " + std::to_string(i) + " " + quoted(x[i].name) +
               " differs (name, type, default or id)";
    return "";
  };
  for (const std::string &d :
       {keysDiffer("graph", a.graphKeys, b.graphKeys), keysDiffer("node", a.nodeKeys, b.nodeKeys),
        keysDiffer("edge", a.edgeKeys, b.edgeKeys)})
    if (!d.empty())
      return d;
  if (a.graphValues != b.graphValues)
    return "graph values differ";
  if (a.nodes.size() != b.nodes.size())
    return "node count " + std::to_string(a.nodes.size()) + " vs " + std::to_string(b.nodes.size());
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const Node &x = a.nodes[i], &y = b.nodes[i];
    const std::string at = "node " + std::to_string(i) + " " + quoted(x.id) + ": ";
    if (x.id != y.id)
      return at + "id becomes " + quoted(y.id);
    if (x.values != y.values)
      return at + "values differ";
    if (x.extra != y.extra)
      return at + "extra " + quoted(x.extra) + " vs " + quoted(y.extra);
    if (x.position.has_value() != y.position.has_value())
      return at + "position present on one side only";
    if (x.position &&
        (x.position->xText != y.position->xText || x.position->yText != y.position->yText ||
         x.position->x != y.position->x || x.position->y != y.position->y))
      return at + "position " + quoted(x.position->xText + "," + x.position->yText) + " vs " +
             quoted(y.position->xText + "," + y.position->yText);
  }
  if (a.edges.size() != b.edges.size())
    return "edge count " + std::to_string(a.edges.size()) + " vs " + std::to_string(b.edges.size());
  for (std::size_t i = 0; i < a.edges.size(); ++i) {
    const Edge &x = a.edges[i], &y = b.edges[i];
    const std::string at = "edge " + std::to_string(i) + " " + quoted(x.id) + ": ";
    if (x.id != y.id && !(newEdgeIds && x.id.empty()))
      return at + "id becomes " + quoted(y.id);
    if (x.source != y.source || x.target != y.target)
      return at + "ends differ";
    if (x.values != y.values)
      return at + "values differ";
    if (x.extra != y.extra)
      return at + "extra " + quoted(x.extra) + " vs " + quoted(y.extra);
  }
  return "";
}

/// `base`, or `base` with a number appended, whichever no element of `taken` is.
template <typename Elements> std::string uniqueId(const std::string &base, const Elements &taken) {
  const auto used = [&](const std::string &id) {
    return std::any_of(taken.begin(), taken.end(), [&](const auto &e) { return e.id == id; });
  };
  std::string id = base;
  for (int n = 1; used(id); ++n)
    id = base + "_" + std::to_string(n);
  return id;
}

/// What the program does when a run finds edges `first` and `second` crossing at (x, y): a
/// crossing node (a Boolean key "crossing", "true" on it), a String key "origin" holding each
/// element's source id, and each crossed edge replaced in place by its two chain edges, which
/// copy its values and extra. New keys have empty format ids, the new position empty texts.
inline void addCrossing(Drawing &drawing, std::size_t first, std::size_t second, double x,
                        double y) {
  const std::size_t crossing =
      Drawing::keyIndex(drawing.nodeKeys, "crossing", AttributeType::Boolean);
  const std::size_t nodeOrigin =
      Drawing::keyIndex(drawing.nodeKeys, "origin", AttributeType::String);
  const std::size_t edgeOrigin =
      Drawing::keyIndex(drawing.edgeKeys, "origin", AttributeType::String);
  for (Node &node : drawing.nodes)
    node.values.emplace_back(nodeOrigin, node.id);
  for (std::size_t i = 0; i < drawing.edges.size(); ++i) {
    Edge &edge = drawing.edges[i];
    edge.values.emplace_back(edgeOrigin, edge.id.empty() ? std::to_string(i) : edge.id);
  }

  Node node;
  node.id = uniqueId("c0", drawing.nodes);
  node.position = Position{x, y, "", ""};
  node.values.emplace_back(crossing, "true");
  const auto middle = static_cast<std::uint32_t>(drawing.nodes.size());
  drawing.nodes.push_back(node);

  std::vector<Edge> edges;
  for (std::size_t i = 0; i < drawing.edges.size(); ++i) {
    const Edge &edge = drawing.edges[i];
    if (i != first && i != second) {
      edges.push_back(edge);
      continue;
    }
    Edge head = edge, tail = edge;
    head.target = middle;
    tail.source = middle;
    if (!edge.id.empty()) {
      head.id = uniqueId(edge.id + "-1", drawing.edges);
      tail.id = uniqueId(edge.id + "-2", drawing.edges);
    }
    edges.push_back(head);
    edges.push_back(tail);
  }
  drawing.edges = std::move(edges);
}

} // namespace crossweave::io::xmltest
