// SPDX-License-Identifier: MIT
// Reading and writing drawings as node-link JSON, as NetworkX's node_link_data and d3 write it;
// the document itself is parsed into the value model of JsonValue.h.
#include "JsonFormat.h"

#include "JsonValue.h"
#include "NumberText.h"
#include "PositionNames.h"
#include "TextPositions.h"
#include "json/Records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace crossweave::io {
namespace {

using Json = nlohmann::json;
using json::compact;
using json::errorAt;
using json::isJsonNumber;
using json::jsonString;
using json::parseDocument;
using json::Value;

/// Gathers one kind of element's attributes, then types each key by the JSON values it holds.
class AttributeCollector {
public:
  void add(std::size_t element, const std::string &name, const Value &value) {
    const auto [found, added] = index_.emplace(name, names_.size());
    if (added) {
      names_.push_back(name);
      kinds_.push_back(0);
    }
    kinds_[found->second] |= kindBit(value);
    entries_.push_back({element, found->second, &value});
  }

  /// Fills `keys` and each element's values; answers, per key added, whether its values are
  /// kept as raw JSON text because they are not all of one scalar type.
  template <typename ValuesOf>
  std::vector<bool> finish(std::vector<AttributeKey> &keys, ValuesOf valuesOf) const {
    std::vector<bool> isRaw(names_.size(), false);
    for (std::size_t k = 0; k < names_.size(); ++k) {
      AttributeKey key;
      key.name = names_[k];
      const unsigned mask = kinds_[k];
      if (mask == bitString)
        key.type = AttributeType::String;
      else if (mask == bitBoolean)
        key.type = AttributeType::Boolean;
      else if (mask == bitInteger)
        key.type = AttributeType::Long;
      else if ((mask & ~(bitInteger | bitFloat)) == 0)
        key.type = AttributeType::Double;
      else {
        key.type = AttributeType::String;
        isRaw[k] = true;
      }
      keys.push_back(key);
    }
    for (const Entry &entry : entries_)
      valuesOf(entry.element)
          .emplace_back(entry.key, isRaw[entry.key] ? compact(*entry.value) : entry.value->text);
    return isRaw;
  }

private:
  static constexpr unsigned bitString = 1, bitBoolean = 2, bitInteger = 4, bitFloat = 8,
                            bitOther = 16;
  static unsigned kindBit(const Value &value) {
    switch (value.kind) {
    case Value::Kind::String:
      return bitString;
    case Value::Kind::Boolean:
      return bitBoolean;
    case Value::Kind::Integer: {
      long long parsed = 0;
      const auto [ptr, ec] =
          std::from_chars(value.text.data(), value.text.data() + value.text.size(), parsed);
      return ec == std::errc() ? bitInteger : bitFloat; // beyond 64 bits, only a double holds it
    }
    case Value::Kind::Float:
      return bitFloat;
    default:
      return bitOther;
    }
  }

  struct Entry {
    std::size_t element, key;
    const Value *value;
  };
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<unsigned> kinds_;
  std::vector<Entry> entries_;
};

} // namespace

Drawing readJson(const std::string &text, const ReadOptions &options) {
  const bool chosen = !options.positionNames.x.empty();
  const std::string xName = chosen ? options.positionNames.x : "x";
  const std::string yName = chosen ? options.positionNames.y : "y";
  const Value document = parseDocument(text);
  if (document.kind != Value::Kind::Object)
    throw errorAt(text, document.start, "a node-link file holds one JSON object");

  Drawing drawing;
  drawing.directed = false; // NetworkX's reading of a file that does not say
  json::DrawingRecord record;
  const Value *nodes = nullptr, *links = nullptr, *graph = nullptr;
  for (const auto &[name, value] : document.members) {
    record.members.push_back(name);
    if (name == "directed") {
      if (value.kind != Value::Kind::Boolean)
        throw errorAt(text, value.start, "\"directed\" is true or false, not " + compact(value));
      drawing.directed = value.text == "true";
    } else if (name == "nodes") {
      if (value.kind != Value::Kind::Array)
        throw errorAt(text, value.start, "\"nodes\" is a list");
      nodes = &value;
    } else if (name == "links" || name == "edges") {
      if (links)
        throw errorAt(text, value.start, "the file has both \"links\" and \"edges\"");
      if (value.kind != Value::Kind::Array)
        throw errorAt(text, value.start, "\"" + name + "\" is a list");
      links = &value;
    } else if (name == "graph" && value.kind == Value::Kind::Object) {
      graph = &value;
    } else {
      record.kept[name] = compact(value);
    }
  }
  if (!nodes)
    throw errorAt(text, document.start, "the file has no \"nodes\" list");

  AttributeCollector graphAttributes, nodeAttributes, edgeAttributes;
  if (graph)
    for (const auto &[name, value] : graph->members)
      graphAttributes.add(0, name, value);

  // Ids. Links name nodes by the same JSON value, so nodes are looked up by its compact text. A
  // string id is its content, any other id its JSON text, and a node without one (as NetworkX
  // reads it) its index; when no node has an id, links give indices.
  bool anyId = false;
  std::unordered_set<std::string> otherIds; // ids that are no strings, as Node::id has them
  for (const auto &[unused, node] : nodes->members) {
    if (node.kind != Value::Kind::Object)
      throw errorAt(text, node.start, "a node is a JSON object, not " + compact(node));
    const Value *id = node.member("id");
    anyId = anyId || id;
    if (id && id->kind != Value::Kind::String)
      otherIds.insert(compact(*id));
  }
  if (anyId)
    for (std::size_t i = 0; i < nodes->members.size(); ++i)
      if (!nodes->members[i].second.member("id"))
        otherIds.insert(std::to_string(i));

  std::unordered_map<std::string, std::uint32_t> nodeIndex;
  for (const auto &[unused, element] : nodes->members) {
    const std::size_t index = drawing.nodes.size();
    Node node;
    json::NodeRecord kept;
    const Value *id = element.member("id");
    const std::string key = id ? compact(*id) : std::to_string(index);
    if (id && id->kind == Value::Kind::String && !otherIds.count(id->text)) {
      node.id = id->text;
    } else {
      node.id = key;
      kept.rawId = anyId;
    }
    if (!nodeIndex.emplace(key, static_cast<std::uint32_t>(index)).second)
      throw errorAt(text, id ? id->start : element.start, "two nodes have the id " + key);
    const Value *x = element.member(xName), *y = element.member(yName);
    if (x || y) {
      if (!x || !y)
        throw errorAt(text, (x ? x : y)->start,
                      "node " + node.id + " has \"" + (x ? xName : yName) + "\" but no \"" +
                          (x ? yName : xName) + "\"");
      for (const Value *coordinate : {x, y})
        if (!coordinate->number())
          throw errorAt(text, coordinate->start,
                        "node " + node.id + ": the coordinate " + compact(*coordinate) +
                            " is not a number");
      Position position;
      decimalNumber(x->text.data(), x->text.data() + x->text.size(), position.x);
      decimalNumber(y->text.data(), y->text.data() + y->text.size(), position.y);
      for (const Value *coordinate : {x, y})
        if (!std::isfinite(coordinate == x ? position.x : position.y))
          throw errorAt(text, coordinate->start,
                        "node " + node.id + ": the coordinate " + compact(*coordinate) +
                            " is not a finite number");
      PositionTexts texts{position, x->text, y->text};
      if (!texts.formattedAfresh())
        kept.position = std::move(texts);
      node.position = position;
    }
    if (kept.position || kept.rawId)
      node.record = SharedRecord::make(std::move(kept));
    if (const std::optional<std::string> problem = positionProblem(node, options))
      throw errorAt(text, element.start, *problem);
    for (const auto &[name, value] : element.members)
      if (name != "id" && name != xName && name != yName)
        nodeAttributes.add(index, name, value);
    drawing.nodes.push_back(std::move(node));
  }

  if (links)
    for (const auto &[unused, element] : links->members) {
      if (element.kind != Value::Kind::Object)
        throw errorAt(text, element.start, "a link is a JSON object, not " + compact(element));
      const Value *ends[2] = {element.member("source"), element.member("target")};
      if (!ends[0] || !ends[1])
        throw errorAt(text, element.start, "a link has \"source\" and \"target\"");
      std::uint32_t indices[2] = {0, 0};
      for (int i = 0; i < 2; ++i) {
        const Value &end = *ends[i];
        bool found = false;
        if (!anyId) {
          std::size_t position = 0;
          const auto [ptr, ec] =
              std::from_chars(end.text.data(), end.text.data() + end.text.size(), position);
          found = end.kind == Value::Kind::Integer && ec == std::errc() &&
                  ptr == end.text.data() + end.text.size() && position < drawing.nodes.size();
          indices[i] = static_cast<std::uint32_t>(position);
        } else {
          const auto at = nodeIndex.find(compact(end));
          found = at != nodeIndex.end();
          if (found)
            indices[i] = at->second;
        }
        if (!found)
          throw errorAt(text, end.start,
                        std::string("the link's ") + (i == 0 ? "source " : "target ") +
                            compact(end) +
                            (anyId ? " names no node" : " is not the index of a node"));
      }
      Edge edge;
      edge.source = indices[0];
      edge.target = indices[1];
      const std::size_t index = drawing.edges.size();
      const Value *id = element.member("id");
      if (id && id->kind == Value::Kind::String)
        edge.id = id->text;
      for (const auto &[name, value] : element.members)
        if (name != "source" && name != "target" && !(name == "id" && !edge.id.empty()))
          edgeAttributes.add(index, name, value);
      drawing.edges.push_back(std::move(edge));
    }

  record.rawGraphKeys = graphAttributes.finish(
      drawing.graphKeys, [&](std::size_t) -> AttributeValues & { return drawing.graphValues; });
  record.rawNodeKeys =
      nodeAttributes.finish(drawing.nodeKeys, [&](std::size_t i) -> AttributeValues & {
        return drawing.nodes[i].values;
      });
  record.rawEdgeKeys =
      edgeAttributes.finish(drawing.edgeKeys, [&](std::size_t i) -> AttributeValues & {
        return drawing.edges[i].values;
      });
  record.x = xName;
  record.y = yName;
  record.indexLinks = !anyId;
  drawing.record = SharedRecord::make(std::move(record));
  return drawing;
}

namespace {

/// What the writer takes from the record of a drawing read from JSON: the document's shape, or
/// NetworkX's for a drawing from elsewhere.
struct JsonLayout {
  std::vector<std::string> members = {"directed", "multigraph", "graph", "nodes", "links"};
  const std::unordered_map<std::string, std::string> *kept = nullptr; ///< none for no record
  std::string x = "x", y = "y";
  bool indexLinks = false;  ///< nodes without ids, links by index
  std::vector<bool> raw[3]; ///< graph, node, edge keys whose values are JSON text
};

JsonLayout layoutOf(const Drawing &drawing) {
  JsonLayout layout;
  const auto *record = recordOf<json::DrawingRecord>(drawing);
  if (!record)
    return layout;
  layout.members = record->members;
  layout.kept = &record->kept;
  layout.x = record->x;
  layout.y = record->y;
  layout.indexLinks = record->indexLinks;
  layout.raw[0] = record->rawGraphKeys;
  layout.raw[1] = record->rawNodeKeys;
  layout.raw[2] = record->rawEdgeKeys;
  return layout;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

/// The JSON text of one attribute value, as its key's type says.
std::string valueJson(const AttributeKey &key, const std::string &text, bool raw) {
  if (raw)
    return Json::accept(text) ? text : jsonString(text);
  switch (key.type) {
  case AttributeType::String:
    return jsonString(text);
  case AttributeType::Boolean: {
    const std::string lower = lowerCase(text);
    if (lower == "true" || lower == "1")
      return "true";
    if (lower == "false" || lower == "0")
      return "false";
    return jsonString(text);
  }
  default: {
    // A number JSON can spell but no double holds (1e400) would not read back as a number.
    if (isJsonNumber(text)) {
      double value = 0;
      const auto [ptr, ec] = decimalNumber(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value))
        return text;
      return jsonString(text);
    }
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at != std::string::npos && text[at] == '+')
      ++at;
    double value = 0;
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    if (at != std::string::npos && last != std::string::npos && at <= last) {
      const auto [ptr, ec] = decimalNumber(text.data() + at, text.data() + last + 1, value);
      if (ec == std::errc() && ptr == text.data() + last + 1 && std::isfinite(value))
        return numberText(value);
    }
    return jsonString(text);
  }
  }
}

/// x and y texts of `node` for JSON: the file's own while the node is where it was read, else
/// the numbers formatted afresh.
std::pair<std::string, std::string> coordinateTexts(const Node &node) {
  const auto *record = recordOf<json::NodeRecord>(node);
  if (const PositionTexts *texts =
          record && record->position ? record->position->of(node.position) : nullptr)
    return {texts->x, texts->y};
  return {numberText(node.position->x), numberText(node.position->y)};
}

std::string keyName(const AttributeKey &key) { return key.name.empty() ? key.formatId : key.name; }

/// The member name of each key: its name, or "" for none and for the reserved ones. Two keys of
/// one name (GraphML keys of other ids or types) would give one member twice: the later ones get
/// "_2", "_3", ... appended. Names are told apart as written: two that are one JSON string (a
/// name that is no UTF-8, written as Latin-1, and its UTF-8 twin) are two names too.
std::vector<std::string> memberNames(const std::vector<AttributeKey> &keys,
                                     const std::set<std::string> &reserved) {
  std::vector<std::string> names(keys.size());
  std::set<std::string> taken;
  for (const std::string &name : reserved)
    taken.insert(jsonString(name));
  for (const AttributeKey &key : keys)
    taken.insert(jsonString(keyName(key)));
  std::set<std::string> used;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string name = keyName(keys[k]);
    if (name.empty() || reserved.count(name))
      continue;
    std::string member = name;
    for (int n = 2; used.count(jsonString(member)) != 0; ++n) {
      member = name + "_" + std::to_string(n);
      if (taken.count(jsonString(member)) != 0)
        member = name; // taken by another key: try the next number
    }
    used.insert(jsonString(member));
    names[k] = member;
  }
  return names;
}

/// Members for `values`, with each key's default where the element has no value of its own.
/// `names` are the keys' member names (memberNames).
/// `raw` tells, by key index, the keys whose values are JSON text.
void writeAttributes(std::string &out, const std::vector<AttributeKey> &keys,
                     const AttributeValues &values, const std::vector<bool> &raw,
                     const std::vector<std::string> &names) {
  std::vector<const std::string *> byKey(keys.size(), nullptr);
  for (const auto &[index, value] : values)
    if (index < keys.size())
      byKey[index] = &value;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string *value = byKey[k]               ? byKey[k]
                               : keys[k].defaultValue ? &*keys[k].defaultValue
                                                      : nullptr;
    if (!value || names[k].empty())
      continue;
    out +=
        ", " + jsonString(names[k]) + ": " + valueJson(keys[k], *value, k < raw.size() && raw[k]);
  }
}

bool hasParallelEdges(const Drawing &drawing) {
  // Each edge's ends as one number, sorted, so that parallel edges are neighbours: eight bytes
  // an edge, where a tree of pairs takes about fifty, on the millions of a planarized drawing.
  std::vector<std::uint64_t> ends;
  ends.reserve(drawing.edges.size());
  for (const Edge &edge : drawing.edges) {
    std::uint32_t from = edge.source, to = edge.target;
    if (!drawing.directed && from > to)
      std::swap(from, to);
    ends.push_back(std::uint64_t(from) << 32 | to);
  }
  std::sort(ends.begin(), ends.end());
  return std::adjacent_find(ends.begin(), ends.end()) != ends.end();
}

} // namespace

void writeJson(const Drawing &drawing, const WriteOptions &, std::ostream &stream) {
  JsonLayout layout = layoutOf(drawing);
  std::vector<std::string> &members = layout.members;
  const auto has = [&](const std::string &name) {
    return std::find(members.begin(), members.end(), name) != members.end();
  };
  if (!has("nodes"))
    members.push_back("nodes");
  if (!has("links") && !has("edges"))
    members.push_back("links");
  if (drawing.directed && !has("directed"))
    members.insert(members.begin(), "directed");
  if (!has("graph") && (!drawing.graphValues.empty() ||
                        std::any_of(drawing.graphKeys.begin(), drawing.graphKeys.end(),
                                    [](const AttributeKey &k) { return k.defaultValue; })))
    members.insert(std::find(members.begin(), members.end(), "nodes"), "graph");

  const auto idJson = [&](const Node &node) {
    const auto *record = recordOf<json::NodeRecord>(node);
    return record && record->rawId && Json::accept(node.id) ? node.id : jsonString(node.id);
  };
  // Ids that are no UTF-8 are written as Latin-1 text, which may meet another id written so.
  if (std::any_of(drawing.nodes.begin(), drawing.nodes.end(),
                  [](const Node &n) { return invalidUtf8(n.id) != std::string::npos; })) {
    std::unordered_set<std::string> seen;
    for (const Node &node : drawing.nodes)
      if (!seen.insert(idJson(node)).second)
        throw FormatError("two node ids become the same JSON string " + idJson(node) +
                          " (one of them is not UTF-8)");
  }
  const auto endJson = [&](std::uint32_t index) {
    if (index >= drawing.nodes.size())
      throw FormatError("an edge names a node the drawing does not have");
    return layout.indexLinks ? std::to_string(index) : idJson(drawing.nodes[index]);
  };

  const std::vector<std::string> nodeNames =
      memberNames(drawing.nodeKeys, {"id", layout.x, layout.y});
  const std::vector<std::string> edgeNames = memberNames(drawing.edgeKeys, {"source", "target"});
  const std::vector<std::string> edgeNamesWithId =
      memberNames(drawing.edgeKeys, {"source", "target", "id"});
  // Written to `stream` one element at a time, so the text never exists whole.
  std::string out = "{";
  const auto flush = [&] {
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
  };
  bool first = true;
  for (const std::string &name : members) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += jsonString(name) + ": ";
    const std::string *kept = nullptr;
    if (layout.kept)
      if (const auto at = layout.kept->find(name); at != layout.kept->end())
        kept = &at->second;
    if (name == "directed") {
      out += drawing.directed ? "true" : "false";
    } else if (name == "nodes") {
      out += "[";
      for (std::size_t i = 0; i < drawing.nodes.size(); ++i) {
        const Node &node = drawing.nodes[i];
        std::string entry;
        if (!layout.indexLinks)
          entry += ", \"id\": " + idJson(node);
        if (node.position) {
          const auto [x, y] = coordinateTexts(node);
          entry += ", " + jsonString(layout.x) + ": " + x + ", " + jsonString(layout.y) + ": " + y;
        }
        writeAttributes(entry, drawing.nodeKeys, node.values, layout.raw[1], nodeNames);
        out += (i ? ",\n    {" : "\n    {") + entry.substr(std::min<std::size_t>(2, entry.size())) +
               "}";
        flush();
      }
      out += drawing.nodes.empty() ? "]" : "\n  ]";
    } else if (name == "links" || name == "edges") {
      out += "[";
      for (std::size_t i = 0; i < drawing.edges.size(); ++i) {
        const Edge &edge = drawing.edges[i];
        std::string entry =
            "\"source\": " + endJson(edge.source) + ", \"target\": " + endJson(edge.target);
        if (!edge.id.empty())
          entry += ", \"id\": " + jsonString(edge.id);
        writeAttributes(entry, drawing.edgeKeys, edge.values, layout.raw[2],
                        edge.id.empty() ? edgeNames : edgeNamesWithId);
        out += (i ? ",\n    {" : "\n    {") + entry + "}";
        flush();
      }
      out += drawing.edges.empty() ? "]" : "\n  ]";
    } else if (kept) {
      out += *kept;
    } else if (name == "graph") {
      std::string entry;
      writeAttributes(entry, drawing.graphKeys, drawing.graphValues, layout.raw[0],
                      memberNames(drawing.graphKeys, {}));
      out += "{" + entry.substr(std::min<std::size_t>(2, entry.size())) + "}";
    } else if (name == "multigraph") {
      out += hasParallelEdges(drawing) ? "true" : "false";
    } else {
      out += "null";
    }
  }
  out += "\n}\n";
  flush();
}

std::string writeJson(const Drawing &drawing, const WriteOptions &options) {
  return writtenText(writeJson, drawing, options);
}

PositionNames jsonPositionNames(const std::string &coordinates) {
  PositionNames names = namePair(coordinates, "JSON", "node member names");
  // Every node is written with its id: a coordinate named so would be a second "id" member.
  if (names.x == "id" || names.y == "id")
    throw CoordinatesError("a JSON node's id cannot hold a coordinate, not \"" + coordinates +
                           "\"");
  return names;
}

std::vector<std::string> jsonReservedNames(const PositionNames &positions) {
  // x and y stay reserved beside chosen members: the default reading takes them for positions.
  // key is NetworkX's multigraph key of a link.
  return withPositionNames({"id", "source", "target", "key", "x", "y"}, positions);
}

} // namespace crossweave::io
