// SPDX-License-Identifier: MIT
// GraphML drawings written: positions in x/y data keys or in yEd's node geometry; whatever the
// model has no field for was kept as GraphML text in the drawing's GraphML records by the reader
// (GraphmlReader.cpp) and is written back from there.
#include "GraphmlFormat.h"

#include "NumberText.h"
#include "OrderedWork.h"
#include "PositionNames.h"
#include "TextPositions.h"
#include "XmlSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace crossweave::io {

namespace graphml {

std::optional<AttributeType> typeFromName(std::string_view name) {
  return io::typeFromName(name, {"int"});
}

std::string yedPrefix(pugi::xml_node root) {
  for (pugi::xml_attribute a : root.attributes())
    if (std::strncmp(a.name(), "xmlns:", 6) == 0 && std::strcmp(a.value(), yedNamespace) == 0)
      return a.name() + 6;
  return "y";
}

pugi::xml_node findGeometry(pugi::xml_node data, const std::string &geometryName) {
  return data.find_node([&](pugi::xml_node n) { return geometryName == n.name(); });
}

} // namespace graphml

namespace {

using graphml::findGeometry;
using graphml::typeFromName;
using graphml::yedNamespace;
using graphml::yedPrefix;

constexpr const char *graphmlNamespace = "http://graphml.graphdrawing.org/xmlns";
// Side of the square yEd shape given to nodes the program adds, in drawing units.
constexpr double yedMarkSize = 6.0;

bool integerText(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && (s.front() == '-' || s.front() == '+'))
    s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const char *typeName(AttributeType type) { return io::typeName(type, "int"); }

class Writer {
public:
  Writer(const Drawing &drawing, unsigned threads)
      : drawing(drawing), same(recordOf<xml::DrawingRecord<xml::Graphml>>(drawing) != nullptr),
        threads(threads) {}

  void write(std::ostream &stream) {
    checkDistinctWrittenIds(drawing);
    skeletonRoot = xml::parsedSkeleton<xml::Graphml>(drawing, skeleton, "graphml");
    const pugi::xml_node meta = skeleton.child("crossweave");

    root = xml::startRoot(out, "graphml", skeletonRoot, [](pugi::xml_node fresh) {
      fresh.append_attribute("xmlns").set_value(graphmlNamespace);
      fresh.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
      fresh.append_attribute("xsi:schemaLocation")
          .set_value("http://graphml.graphdrawing.org/xmlns "
                     "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd");
    });
    yed = std::strcmp(meta.attribute("positions").value(), "yed") == 0;
    xName = meta.attribute("xname") ? meta.attribute("xname").value() : "x";
    yName = meta.attribute("yname") ? meta.attribute("yname").value() : "y";
    if (!meta.attribute("x")) {
      // New position keys are called x and y, as every tool reads them; a numeric node attribute
      // of that name would be taken for a position too, so it is written under a free name.
      const auto numeric = [](const AttributeKey &k) {
        return k.type != AttributeType::String && k.type != AttributeType::Boolean;
      };
      const auto used = [&](const std::string &name) {
        return std::any_of(drawing.nodeKeys.begin(), drawing.nodeKeys.end(),
                           [&](const AttributeKey &k) { return k.name == name; }) ||
               std::any_of(renamed.begin(), renamed.end(),
                           [&](const auto &r) { return r.second == name; });
      };
      // Where no node has a position, no position keys are written, and the reader would take
      // x and y attributes of any type for them. Names are compared as written: XML's texts end
      // at a NUL byte.
      const auto writtenName = [](const AttributeKey &k) {
        return k.name.substr(0, k.name.find('\0'));
      };
      const auto named = [&](const std::string &name) {
        return std::any_of(drawing.nodeKeys.begin(), drawing.nodeKeys.end(),
                           [&](const AttributeKey &k) { return writtenName(k) == name; });
      };
      // (A lone x or y is an ordinary attribute to the reader.)
      const bool positioned = std::any_of(drawing.nodes.begin(), drawing.nodes.end(),
                                          [](const Node &n) { return n.position.has_value(); });
      const bool taken = named(xName) && named(yName) && !positioned;
      for (const AttributeKey &k : drawing.nodeKeys) {
        const std::string written = writtenName(k);
        if ((written == xName || written == yName) && ((numeric(k) && positioned) || taken) &&
            !renamed.count(&k)) {
          std::string name;
          for (int n = 1; name.empty() || used(name); ++n)
            name = written + "_" + std::to_string(n);
          renamed.emplace(&k, name);
          splitKeys.insert(k.formatId);
        }
      }
    }

    for (pugi::xml_node desc : skeletonRoot.children("desc"))
      root.append_copy(desc);
    for (pugi::xml_node key : skeletonRoot.children("key")) {
      usedIds.insert(key.attribute("id").value());
      pugi::xml_node copy = root.append_copy(key);
      if (meta.attribute("x") &&
          std::strcmp(key.attribute("id").value(), meta.attribute("x").value()) == 0)
        xKey = copy;
      if (meta.attribute("y") &&
          std::strcmp(key.attribute("id").value(), meta.attribute("y").value()) == 0)
        yKey = copy;
      if (std::strcmp(key.attribute("yfiles.type").value(), "nodegraphics") == 0 && !graphicsKey)
        graphicsKey = copy;
    }
    if (same)
      for (const auto *table : {&drawing.graphKeys, &drawing.nodeKeys, &drawing.edgeKeys})
        for (const AttributeKey &key : *table)
          reserved.insert(key.formatId);
    writePositionKeys();
    writeKeys(drawing.graphKeys, "graph", graphIds);
    writeKeys(drawing.nodeKeys, "node", nodeIds);
    writeKeys(drawing.edgeKeys, "edge", edgeIds);

    xml::writeSkeletonChildren(root, skeletonRoot, [&](pugi::xml_node graph) { writeGraph(graph); },
                               {"key", "desc"});

    frame.write(out, stream, [&](std::size_t, unsigned depth) { writeElements(stream, depth); });
  }

private:
  std::string freshId() {
    std::string id;
    do
      id = "d" + std::to_string(nextId++);
    while (usedIds.count(id) || reserved.count(id));
    usedIds.insert(id);
    return id;
  }

  pugi::xml_node addKey(const std::string &id, const char *domain) {
    pugi::xml_node key = root.append_child("key");
    key.append_attribute("id").set_value(id.c_str());
    key.append_attribute("for").set_value(domain);
    return key;
  }

  bool anyPosition() const {
    return std::any_of(drawing.nodes.begin(), drawing.nodes.end(),
                       [](const Node &n) { return n.position.has_value(); });
  }

  void writePositionKeys() {
    if (!anyPosition())
      return;
    if (yed) {
      if (!graphicsKey) {
        graphicsKey = addKey(freshId(), "node");
        graphicsKey.append_attribute("yfiles.type").set_value("nodegraphics");
      }
      if (!root.attribute(("xmlns:" + yedPrefix(root)).c_str()))
        root.append_attribute("xmlns:y").set_value(yedNamespace);
      return;
    }
    for (pugi::xml_node *key : {&xKey, &yKey}) {
      const bool x = key == &xKey;
      if (!*key) {
        *key = addKey(freshId(), "node");
        key->append_attribute("attr.name").set_value((x ? xName : yName).c_str());
        key->append_attribute("attr.type").set_value("double");
      }
      // Integer-typed position keys stay so only while every coordinate is an integer.
      const std::optional<AttributeType> type = typeFromName(key->attribute("attr.type").value());
      if (type == AttributeType::Int || type == AttributeType::Long)
        for (const Node &n : drawing.nodes)
          if (n.position && !integerText(xml::coordinateText<xml::Graphml>(n, x))) {
            key->attribute("attr.type").set_value("double");
            break;
          }
    }
  }

  void writeKeys(const std::vector<AttributeKey> &keys, const char *domain,
                 std::vector<std::string> &ids) {
    for (const AttributeKey &key : keys) {
      std::string id;
      const auto rename = renamed.find(&key);
      const std::string &name = rename != renamed.end() ? rename->second : key.name;
      if (same && !key.formatId.empty()) {
        // One GraphML key for="all" lands in all three tables under one id; it is written as
        // one again unless its node attribute is written renamed (a numeric y beside new
        // position keys): written for all, it would be a position key.
        const auto shared = written.find(key.formatId);
        if (shared != written.end() && !splitKeys.count(key.formatId) &&
            shared->second.first->type == key.type &&
            shared->second.first->defaultValue == key.defaultValue &&
            std::strcmp(shared->second.second.attribute("for").value(), domain) != 0) {
          shared->second.second.attribute("for").set_value("all");
          ids.push_back(key.formatId);
          continue;
        }
        if (!usedIds.count(key.formatId)) {
          id = key.formatId;
          usedIds.insert(id);
        }
      }
      if (id.empty())
        id = freshId();
      if (same && !key.formatId.empty() && id != key.formatId)
        movedIds[domain][key.formatId] = id;
      pugi::xml_node element = addKey(id, domain);
      element.append_attribute("attr.name").set_value(name.c_str());
      element.append_attribute("attr.type").set_value(typeName(key.type));
      if (key.defaultValue)
        element.append_child("default").text().set(key.defaultValue->c_str());
      written.emplace(id, std::make_pair(&key, element));
      ids.push_back(id);
    }
  }

  static void writeData(pugi::xml_node parent, const std::string &key, const std::string &value) {
    pugi::xml_node data = parent.append_child("data");
    data.append_attribute("key").set_value(key.c_str());
    if (!value.empty())
      data.text().set(value.c_str());
  }

  void writeValues(pugi::xml_node parent, const AttributeValues &values,
                   const std::vector<std::string> &ids, const char *what) const {
    for (const auto &[index, value] : values) {
      if (index >= ids.size())
        throw undeclaredValue(what, index);
      writeData(parent, ids[index], value);
    }
  }

  void writeGraph(pugi::xml_node skeletonGraph) {
    pugi::xml_node graph = root.append_child("graph");
    if (!drawing.graphId.empty())
      graph.append_attribute("id").set_value(drawing.graphId.c_str());
    graph.append_attribute("edgedefault").set_value(drawing.directed ? "directed" : "undirected");
    for (pugi::xml_attribute a : skeletonGraph.attributes())
      graph.append_copy(a);
    for (pugi::xml_node desc : skeletonGraph.children("desc"))
      graph.append_copy(desc);
    writeValues(graph, drawing.graphValues, graphIds, "graph");
    for (pugi::xml_node child : skeletonGraph.children())
      if (std::strcmp(child.name(), "desc") != 0)
        graph.append_copy(child);

    frame.addSlot(graph);
  }

  /// What one thread formats with: scratch documents of its own.
  struct Scratch {
    pugi::xml_document extra, piece;
  };
  /// A run of nodes or edges as text, and the ports of the nodes in it.
  struct Run {
    std::string text;
    std::vector<std::pair<std::uint32_t, std::string>> ports;
  };
  /// Elements a thread formats at a time: about 0.5 MB of text.
  static constexpr std::size_t runLength = 4096;

  /// The nodes and edges, each written on its own at `depth`, runs of them on threads.
  void writeElements(std::ostream &stream, unsigned depth) {
    geometryName = yedPrefix(root) + ":Geometry";
    if (xKey)
      xKeyId = xKey.attribute("id").value();
    if (yKey)
      yKeyId = yKey.attribute("id").value();
    // Only nodes read from GraphML have ports or are marked; added nodes have neither. Each node
    // is marked by the thread that writes it alone (a byte each, not a bit).
    marked.assign(drawing.nodes.size(), 0);
    std::unordered_map<std::uint32_t, std::unordered_set<std::string>> ports;
    const unsigned threads = workThreads(this->threads);
    std::unique_ptr<Scratch[]> scratch(new Scratch[threads]);
    const auto runs = [](std::size_t n) { return (n + runLength - 1) / runLength; };
    const auto written = [&](std::size_t, Run &run) {
      stream.write(run.text.data(), static_cast<std::streamsize>(run.text.size()));
      for (auto &[node, name] : run.ports)
        ports[node].insert(std::move(name));
    };
    // Each run becomes UTF-8 on its thread: elements begin and end with ASCII, so no sequence
    // spans two of them, and a run converts as its elements one by one would.
    const auto each = [&](std::size_t count, std::size_t k, Run &run, const auto &write) {
      for (std::size_t i = k * runLength; i < std::min(count, (k + 1) * runLength); ++i) {
        // An element that fails is not written, and neither is anything after it.
        const std::size_t before = run.text.size();
        try {
          write(i);
        } catch (...) {
          run.text.resize(before);
          run.text = utf8OrLatin1(std::move(run.text));
          throw;
        }
      }
      run.text = utf8OrLatin1(std::move(run.text));
    };
    inOrder<Run>(
        runs(drawing.nodes.size()), threads, 2 * std::size_t(threads),
        [&](unsigned worker, std::size_t k, Run &run) {
          each(drawing.nodes.size(), k, run,
               [&](std::size_t i) { writeNode(i, depth, scratch[worker], run); });
        },
        written);

    const auto hasPort = [&](std::uint32_t node, const char *name) {
      const auto it = ports.find(node);
      return it != ports.end() && it->second.count(name) != 0;
    };
    inOrder<Run>(
        runs(drawing.edges.size()), threads, 2 * std::size_t(threads),
        [&](unsigned worker, std::size_t k, Run &run) {
          each(drawing.edges.size(), k, run,
               [&](std::size_t i) { writeEdge(i, depth, scratch[worker], hasPort, run.text); });
        },
        written);
  }

  /// A data element of `key` holding `value`, as writeData makes it and the printer prints it.
  static void dataText(std::string &out, unsigned depth, std::string_view key,
                       const std::string &value) {
    appendIndent(out, depth);
    out += "<data key=\"";
    appendEscaped(out, key, true);
    if (value.empty()) {
      out += "\" />\n";
      return;
    }
    out += "\">";
    appendEscaped(out, value, false);
    out += "</data>\n";
  }

  /// The values of an element at `depth` as data elements; throws for one of an undeclared key.
  void valuesText(std::string &out, unsigned depth, const AttributeValues &values,
                  const std::vector<std::string> &ids, const char *what) const {
    for (const auto &[index, value] : values) {
      if (index >= ids.size())
        throw undeclaredValue(what, index);
      dataText(out, depth, ids[index], value);
    }
  }

  void writeNode(std::size_t i, unsigned depth, Scratch &scratch, Run &run) {
    const Node &node = drawing.nodes[i];
    const pugi::xml_node extra = xml::parsedExtra<xml::Graphml>(node, scratch.extra);
    // Most nodes keep nothing and get no yEd mark: their text is written as the printer would
    // print their element, without building it.
    if (!extra && !(yed && node.position) && depth + 1 <= maxIndentedDepth) {
      std::string &out = run.text;
      appendIndent(out, depth);
      out += "<node id=\"";
      appendEscaped(out, node.id, true);
      if (!node.position && node.values.empty()) {
        out += "\" />\n";
        return;
      }
      out += "\">\n";
      if (node.position) {
        dataText(out, depth + 1, xKeyId, xml::coordinateText<xml::Graphml>(node, true));
        dataText(out, depth + 1, yKeyId, xml::coordinateText<xml::Graphml>(node, false));
      }
      valuesText(out, depth + 1, node.values, nodeIds, "node");
      appendIndent(out, depth);
      out += "</node>\n";
      return;
    }
    pugi::xml_document &piece = scratch.piece;
    pugi::xml_node element = piece.append_child("node");
    element.append_attribute("id").set_value(node.id.c_str());
    for (pugi::xml_attribute a : extra.attributes())
      if (std::strcmp(a.name(), "id") != 0)
        element.append_copy(a);
    for (pugi::xml_node desc : extra.children("desc"))
      element.append_copy(desc);
    if (node.position && !yed) {
      writeData(element, xKeyId, xml::coordinateText<xml::Graphml>(node, true));
      writeData(element, yKeyId, xml::coordinateText<xml::Graphml>(node, false));
    }
    try {
      writeValues(element, node.values, nodeIds, "node");
    } catch (...) {
      piece.remove_child(element);
      throw;
    }
    bool hasGeometry = false;
    for (pugi::xml_node child : extra.children()) {
      if (std::strcmp(child.name(), "desc") == 0)
        continue;
      moveKey(element.append_copy(child), "node");
      if (std::strcmp(child.name(), "port") == 0)
        run.ports.emplace_back(static_cast<std::uint32_t>(i), child.attribute("name").value());
      hasGeometry = hasGeometry || findGeometry(child, geometryName);
    }
    if (yed && node.position && !hasGeometry) {
      writeYedMark(element, *node.position);
      marked[i] = 1;
    }
    StreamedDocument::printElement(element, run.text, depth);
    piece.remove_child(element);
  }

  template <typename HasPort>
  void writeEdge(std::size_t i, unsigned depth, Scratch &scratch, const HasPort &hasPort,
                 std::string &out) const {
    const Edge &edge = drawing.edges[i];
    checkEdgeEnds(drawing, edge);
    const pugi::xml_node extra = xml::parsedExtra<xml::Graphml>(edge, scratch.extra);
    if (!extra && depth + 1 <= maxIndentedDepth) {
      appendIndent(out, depth);
      out += "<edge";
      if (!edge.id.empty()) {
        out += " id=\"";
        appendEscaped(out, edge.id, true);
        out += '"';
      }
      out += " source=\"";
      appendEscaped(out, drawing.nodes[edge.source].id, true);
      out += "\" target=\"";
      appendEscaped(out, drawing.nodes[edge.target].id, true);
      if (edge.values.empty()) {
        out += "\" />\n";
        return;
      }
      out += "\">\n";
      valuesText(out, depth + 1, edge.values, edgeIds, "edge");
      appendIndent(out, depth);
      out += "</edge>\n";
      return;
    }
    pugi::xml_document &piece = scratch.piece;
    pugi::xml_node element = piece.append_child("edge");
    if (!edge.id.empty())
      element.append_attribute("id").set_value(edge.id.c_str());
    element.append_attribute("source").set_value(drawing.nodes[edge.source].id.c_str());
    element.append_attribute("target").set_value(drawing.nodes[edge.target].id.c_str());
    for (pugi::xml_attribute a : extra.attributes()) {
      const std::string_view name = a.name();
      if (name == "id" || name == "source" || name == "target")
        continue;
      // A chain piece ends at a node the program added, which has none of the old ports.
      if ((name == "sourceport" && !hasPort(edge.source, a.value())) ||
          (name == "targetport" && !hasPort(edge.target, a.value())))
        continue;
      element.append_copy(a);
    }
    for (pugi::xml_node desc : extra.children("desc"))
      element.append_copy(desc);
    try {
      writeValues(element, edge.values, edgeIds, "edge");
    } catch (...) {
      piece.remove_child(element);
      throw;
    }
    for (pugi::xml_node child : extra.children())
      if (std::strcmp(child.name(), "desc") != 0) {
        pugi::xml_node copy = element.append_copy(child);
        moveKey(copy, "edge");
        if (marked[edge.source] || marked[edge.target])
          straighten(copy);
      }
    StreamedDocument::printElement(element, out, depth);
    piece.remove_child(element);
  }

  /// A kept data element of `domain` whose key is written under another id names that id.
  void moveKey(pugi::xml_node data, const char *domain) const {
    if (std::strcmp(data.name(), "data") != 0)
      return;
    const auto table = movedIds.find(domain);
    if (table == movedIds.end())
      return;
    const auto moved = table->second.find(data.attribute("key").value());
    if (moved != table->second.end())
      data.attribute("key").set_value(moved->second.c_str());
  }

  /// A small dot centred on the position, so yEd shows the added node where it lies.
  void writeYedMark(pugi::xml_node element, const Position &position) const {
    const std::string y = yedPrefix(root) + ":";
    pugi::xml_node data = element.append_child("data");
    data.append_attribute("key").set_value(graphicsKey.attribute("id").value());
    pugi::xml_node shape = data.append_child((y + "ShapeNode").c_str());
    pugi::xml_node geometry = shape.append_child((y + "Geometry").c_str());
    geometry.append_attribute("height").set_value(numberText(yedMarkSize).c_str());
    geometry.append_attribute("width").set_value(numberText(yedMarkSize).c_str());
    geometry.append_attribute("x").set_value(numberText(position.x - yedMarkSize / 2).c_str());
    geometry.append_attribute("y").set_value(numberText(position.y - yedMarkSize / 2).c_str());
    pugi::xml_node fill = shape.append_child((y + "Fill").c_str());
    fill.append_attribute("color").set_value("#000000");
    fill.append_attribute("transparent").set_value("false");
    pugi::xml_node border = shape.append_child((y + "BorderStyle").c_str());
    border.append_attribute("hasColor").set_value("false");
    border.append_attribute("type").set_value("line");
    border.append_attribute("width").set_value("1.0");
    shape.append_child((y + "Shape").c_str()).append_attribute("type").set_value("ellipse");
  }

  /// A chain piece is straight from centre to centre: drop the old edge's bends and port offsets.
  void straighten(pugi::xml_node data) const {
    const std::string path = yedPrefix(root) + ":Path", point = yedPrefix(root) + ":Point";
    pugi::xml_node p = data.find_node([&](pugi::xml_node n) { return path == n.name(); });
    if (p) {
      while (pugi::xml_node bend = p.child(point.c_str()))
        p.remove_child(bend);
      for (const char *offset : {"sx", "sy", "tx", "ty"})
        if (pugi::xml_attribute a = p.attribute(offset))
          a.set_value("0.0");
    }
  }

  const Drawing &drawing;
  const bool same;        ///< read from GraphML, so the keys' ids are GraphML's own
  const unsigned threads; ///< that the nodes and edges are written on (0: one per core)
  pugi::xml_document skeleton, out;
  StreamedDocument frame;
  std::unordered_map<const AttributeKey *, std::string> renamed; ///< node keys written renamed
  std::unordered_set<std::string> splitKeys; ///< ids of keys for all whose node part is renamed
  /// Keys of the file written under another id, per domain ("node", "edge"): the kept data
  /// elements that name them are written with the new id.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> movedIds;
  pugi::xml_node skeletonRoot, root, xKey, yKey, graphicsKey;
  bool yed = false;
  std::string xName, yName;
  std::unordered_set<std::string> usedIds, reserved;
  std::unordered_map<std::string, std::pair<const AttributeKey *, pugi::xml_node>> written;
  std::vector<std::string> graphIds, nodeIds, edgeIds;
  unsigned nextId = 0;
  std::string geometryName, xKeyId, yKeyId; ///< for the nodes' and edges' threads to read
  std::vector<char> marked;                 ///< per node, whether it was given a yEd mark
};

} // namespace

void writeGraphml(const Drawing &drawing, const WriteOptions &options, std::ostream &out) {
  Writer(drawing, options.threads).write(out);
}

std::string writeGraphml(const Drawing &drawing, const WriteOptions &options) {
  return writtenText(writeGraphml, drawing, options);
}

PositionNames graphmlPositionNames(const std::string &coordinates) {
  return namePair(coordinates, "GraphML", "node key names");
}

std::vector<std::string> graphmlReservedNames(const PositionNames &positions) {
  // Keys named x and y are positions to every GraphML reader, this one too without a choice.
  return withPositionNames({"x", "y"}, positions);
}

} // namespace crossweave::io
