// Shared by the DOT and JSON tests: sample files, an order-free description of a drawing, and
// the change a planarization run makes to a drawing (what the program does, done by hand).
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

namespace crossweave::io::dotjson {

/// The tests' sample directory for one format.
inline std::filesystem::path samples(const std::string &format) {
  return std::filesystem::path(CROSSWEAVE_TEST_DATA) / format;
}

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

/// The text `values` hold for the key named `name`, or none.
inline std::optional<std::string> valueOf(const std::vector<AttributeKey> &keys,
                                          const AttributeValues &values, const std::string &name) {
  for (const auto &[index, text] : values)
    if (index < keys.size() && keys[index].name == name)
      return text;
  return std::nullopt;
}

/// The key named `name`, or null.
inline const AttributeKey *keyNamed(const std::vector<AttributeKey> &keys,
                                    const std::string &name) {
  for (const AttributeKey &key : keys)
    if (key.name == name)
      return &key;
  return nullptr;
}

/// The node with `id`; throws when there is none, so that a test stops at a missing node.
inline const Node &nodeNamed(const Drawing &drawing, const std::string &id) {
  for (const Node &node : drawing.nodes)
    if (node.id == id)
      return node;
  throw std::runtime_error("no node " + id);
}

/// Everything a drawing holds, one line per fact, with elements named by their ends' ids rather
/// than indices; sorted when `ordered` is false, for writers that choose their own element order.
inline std::string describe(const Drawing &d, bool ordered = true) {
  const auto keyText = [](const char *kind, const AttributeKey &k) {
    return std::string("key ") + kind + " " + k.name + " type " +
           std::to_string(static_cast<int>(k.type)) + " default " +
           (k.defaultValue ? "[" + *k.defaultValue + "]" : "none") + " id [" + k.formatId + "]";
  };
  const auto valuesText = [](const std::vector<AttributeKey> &keys, const AttributeValues &values) {
    std::vector<std::string> parts;
    for (const auto &[index, value] : values)
      parts.push_back(keys.at(index).name + "=[" + value + "]");
    std::sort(parts.begin(), parts.end());
    std::string text;
    for (const std::string &part : parts)
      text += " " + part;
    return text;
  };
  std::vector<std::string> lines;
  lines.push_back("drawing " + d.format + " id [" + d.graphId + "] directed " +
                  std::to_string(d.directed) + " strict " + std::to_string(d.strict) + " extra [" +
                  d.extra + "]" + valuesText(d.graphKeys, d.graphValues));
  for (const AttributeKey &k : d.graphKeys)
    lines.push_back(keyText("graph", k));
  for (const AttributeKey &k : d.nodeKeys)
    lines.push_back(keyText("node", k));
  for (const AttributeKey &k : d.edgeKeys)
    lines.push_back(keyText("edge", k));
  if (!ordered)
    std::sort(lines.begin() + 1, lines.end());
  std::vector<std::string> elements;
  for (const Node &n : d.nodes) {
    std::string line = "node [" + n.id + "]";
    if (n.position)
      line += " at [" + n.position->xText + "|" + n.position->yText + "]";
    elements.push_back(line + valuesText(d.nodeKeys, n.values) + " extra [" + n.extra + "]");
  }
  for (const Edge &e : d.edges)
    elements.push_back("edge [" + d.nodes.at(e.source).id + "] [" + d.nodes.at(e.target).id +
                       "] id [" + e.id + "]" + valuesText(d.edgeKeys, e.values) + " extra [" +
                       e.extra + "]");
  if (!ordered)
    std::sort(elements.begin(), elements.end());
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  for (const std::string &line : elements)
    text += line + "\n";
  return text;
}

/// What the program does when a run finds the edges in `crossed` crossing at (x, y): a crossing
/// node with id `id` (a Boolean key "crossing", "true" on it), a String key "origin" holding each
/// original element's id, and each crossed edge replaced in place by its two chain edges, which
/// copy its values and extra. New keys have empty format ids, the new position empty texts.
/// Returns the crossing node's index.
inline std::uint32_t addCrossing(Drawing &d, std::vector<std::size_t> crossed, double x, double y,
                                 const std::string &id = "crossing-1") {
  const std::size_t crossing = Drawing::keyIndex(d.nodeKeys, "crossing", AttributeType::Boolean);
  const std::size_t nodeOrigin = Drawing::keyIndex(d.nodeKeys, "origin", AttributeType::String);
  const std::size_t edgeOrigin = Drawing::keyIndex(d.edgeKeys, "origin", AttributeType::String);
  for (Node &node : d.nodes)
    node.values.emplace_back(nodeOrigin, node.id);
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    d.edges[i].values.emplace_back(edgeOrigin,
                                   d.edges[i].id.empty() ? std::to_string(i) : d.edges[i].id);
  Node node;
  node.id = id;
  node.position = Position{x, y, "", ""};
  node.values.emplace_back(crossing, "true");
  const auto middle = static_cast<std::uint32_t>(d.nodes.size());
  d.nodes.push_back(node);

  std::vector<Edge> edges;
  for (std::size_t i = 0; i < d.edges.size(); ++i) {
    const Edge &edge = d.edges[i];
    if (std::find(crossed.begin(), crossed.end(), i) == crossed.end()) {
      edges.push_back(edge);
      continue;
    }
    Edge head = edge, tail = edge;
    head.target = middle;
    tail.source = middle;
    if (!edge.id.empty()) {
      head.id = edge.id + "-1";
      tail.id = edge.id + "-2";
    }
    edges.push_back(head);
    edges.push_back(tail);
  }
  d.edges = std::move(edges);
  return middle;
}

} // namespace crossweave::io::dotjson
