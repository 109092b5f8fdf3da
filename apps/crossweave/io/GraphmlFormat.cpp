// GraphML drawings: positions from x/y data keys or from yEd's node geometry; whatever the model
// has no field for stays GraphML text in the drawing's GraphML records and is written back from
// there.
#include "GraphmlFormat.h"

#include "NumberText.h"
#include "PositionNames.h"
#include "XmlSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace crossweave::io {
namespace {

constexpr const char *graphmlNamespace = "http://graphml.graphdrawing.org/xmlns";
constexpr const char *yedNamespace = "http://www.yworks.com/xml/graphml";
// Side of the square yEd shape given to nodes the program adds, in drawing units.
constexpr double yedMarkSize = 6.0;

bool integerText(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && (s.front() == '-' || s.front() == '+'))
    s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const char *typeName(AttributeType type) { return io::typeName(type, "int"); }

std::optional<AttributeType> typeFromName(std::string_view name) {
  return io::typeFromName(name, {"int"});
}

/// The text content of a data element, or none when it holds elements (yEd graphics and such).
std::optional<std::string> plainText(pugi::xml_node data) {
  std::string text;
  for (pugi::xml_node child : data.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
    else if (child.type() == pugi::node_element)
      return std::nullopt;
  }
  return text;
}

/// The prefix the document binds to yEd's namespace ("y" when it binds none).
std::string yedPrefix(pugi::xml_node root) {
  for (pugi::xml_attribute a : root.attributes())
    if (std::strncmp(a.name(), "xmlns:", 6) == 0 && std::strcmp(a.value(), yedNamespace) == 0)
      return a.name() + 6;
  return "y";
}

pugi::xml_node findGeometry(pugi::xml_node data, const std::string &geometryName) {
  return data.find_node([&](pugi::xml_node n) { return geometryName == n.name(); });
}

/// One declared key, and where the reader maps it.
struct KeyInfo {
  pugi::xml_node element;
  std::string domain; ///< the key's `for`
  bool named = false; ///< has an attr.name and is no yEd graphics key
  std::string name;
  AttributeType type = AttributeType::String;
  std::optional<std::string> defaultValue;
  bool positionX = false, positionY = false;
  std::optional<std::size_t> graphIndex, nodeIndex, edgeIndex; ///< into the drawing's tables
};

enum class PositionSource { Keys, Yed, None };

class Reader {
public:
  Reader(const std::string &text, const ReadOptions &options) : text(text), options(options) {}

  Drawing read() {
    pugi::xml_document document;
    loadXml(document, text);
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), "graphml") != 0)
      fail(root, std::string("not a GraphML file: the root element is <") + root.name() + ">");
    yPrefix = yedPrefix(root);
    geometryName = yPrefix + ":Geometry";
    readKeys(root);

    pugi::xml_node graph;
    for (pugi::xml_node g : root.children("graph")) {
      if (graph)
        fail(g, "more than one graph in the file; only one is supported");
      graph = g;
    }
    if (!graph)
      fail(root, "the file holds no <graph> element");

    pugi::xml_node meta = skeleton.append_child("crossweave");
    pugi::xml_node skeletonRoot = skeleton.append_child("graphml");
    for (pugi::xml_attribute a : root.attributes())
      skeletonRoot.append_copy(a);
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element)
        continue;
      const std::string_view name = child.name();
      if (name == "key") {
        // Keys the tables hold are written from there; of the position keys, one each for x
        // and y remains (NetworkX declares one per value type).
        const KeyInfo &key = keys.at(child.attribute("id").value());
        const bool mapped = key.graphIndex || key.nodeIndex || key.edgeIndex;
        // (One declared for all stays: the graph's own data may use it.)
        const bool spare = (key.positionX || key.positionY) && child != firstX &&
                           child != firstY && key.domain != "all";
        if (!mapped && !spare)
          skeletonRoot.append_copy(child);
      } else if (name == "graph") {
        readGraph(child, skeletonRoot.append_child("graph"));
      } else {
        skeletonRoot.append_copy(child);
      }
    }

    meta.append_attribute("positions")
        .set_value(source == PositionSource::Keys  ? "keys"
                   : source == PositionSource::Yed ? "yed"
                                                   : "none");
    if (firstX) {
      meta.append_attribute("x").set_value(firstX.attribute("id").value());
      meta.append_attribute("y").set_value(firstY.attribute("id").value());
    }
    meta.append_attribute("xname").set_value(xName.c_str());
    meta.append_attribute("yname").set_value(yName.c_str());
    std::ostringstream out;
    skeleton.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    xml::DrawingRecord<xml::Graphml> record;
    record.skeleton = out.str();
    drawing.record = SharedRecord::make(std::move(record));
    return std::move(drawing);
  }

private:
  [[noreturn]] void fail(pugi::xml_node at, const std::string &message) const {
    failAtElement(text, at, message);
  }

  void readKeys(pugi::xml_node root) {
    const bool chosen = !options.positionNames.x.empty();
    xName = chosen ? options.positionNames.x : "x";
    yName = chosen ? options.positionNames.y : "y";

    std::vector<KeyInfo *> order;
    for (pugi::xml_node element : root.children("key")) {
      const std::string id = element.attribute("id").value();
      if (id.empty())
        fail(element, "a <key> without an id");
      KeyInfo info;
      info.element = element;
      info.domain = element.attribute("for") ? element.attribute("for").value() : "all";
      info.name = element.attribute("attr.name").value();
      info.named = !info.name.empty() && !element.attribute("yfiles.type");
      const auto type = typeFromName(element.attribute("attr.type").value());
      if (!type)
        fail(element, "key '" + id + "' has unknown attr.type '" +
                          element.attribute("attr.type").value() + "'");
      info.type = *type;
      if (pugi::xml_node d = element.child("default"))
        info.defaultValue = plainText(d).value_or(std::string());
      const auto [it, inserted] = keys.emplace(id, std::move(info));
      if (!inserted)
        fail(element, "duplicate key id '" + id + "'");
      order.push_back(&it->second);
    }

    // Position keys are the node keys named for x and y; where some of them are numeric, only
    // those, so that an attribute that happens to be called x stays an attribute.
    const auto positionKeys = [&](const std::string &name) {
      std::vector<KeyInfo *> all, numeric;
      for (KeyInfo *k : order)
        if (k->named && (k->domain == "node" || k->domain == "all") && k->name == name) {
          all.push_back(k);
          if (k->type != AttributeType::String && k->type != AttributeType::Boolean)
            numeric.push_back(k);
        }
      return numeric.empty() ? all : numeric;
    };
    const std::vector<KeyInfo *> xKeys = positionKeys(xName), yKeys = positionKeys(yName);
    if (!xKeys.empty() && !yKeys.empty()) {
      source = PositionSource::Keys;
      firstX = xKeys.front()->element;
      firstY = yKeys.front()->element;
      for (KeyInfo *k : xKeys)
        k->positionX = true;
      for (KeyInfo *k : yKeys)
        k->positionY = true;
    } else if (chosen) {
      fail(root, "no node key named '" + (xKeys.empty() ? xName : yName) + "' for the positions");
    }

    for (KeyInfo *k : order) {
      if (k->positionX || k->positionY || !k->named)
        continue;
      const auto add = [&](std::vector<AttributeKey> &table) {
        AttributeKey key;
        key.name = k->name;
        key.type = k->type;
        key.defaultValue = k->defaultValue;
        key.formatId = k->element.attribute("id").value();
        table.push_back(std::move(key));
        return table.size() - 1;
      };
      const bool all = k->domain == "all";
      if (all || k->domain == "graph")
        k->graphIndex = add(drawing.graphKeys);
      if (all || k->domain == "node")
        k->nodeIndex = add(drawing.nodeKeys);
      if (all || k->domain == "edge")
        k->edgeIndex = add(drawing.edgeKeys);
    }
  }

  /// The key a data element names; throws when the file declares none such.
  const KeyInfo &keyOf(pugi::xml_node data) const {
    const auto it = keys.find(data.attribute("key").value());
    if (it == keys.end())
      fail(data, std::string("data for undeclared key '") + data.attribute("key").value() + "'");
    return it->second;
  }

  /// Files nest graphs in nodes (yEd's groups) and edges; the model is flat, so say so.
  void rejectNested(pugi::xml_node element, const char *what, const std::string &id) const {
    for (pugi::xml_node inner : element.children("graph"))
      fail(inner, std::string(what) + " '" + id +
                      "' holds a nested graph; nested graphs (groups) are not supported");
  }

  void readGraph(pugi::xml_node graph, pugi::xml_node skeletonGraph) {
    drawing.graphId = graph.attribute("id").value();
    const std::string_view edgeDefault = graph.attribute("edgedefault").value();
    if (edgeDefault.empty() || edgeDefault == "directed")
      drawing.directed = true;
    else if (edgeDefault == "undirected")
      drawing.directed = false;
    else
      fail(graph,
           "edgedefault must be directed or undirected, not '" + std::string(edgeDefault) + "'");
    for (pugi::xml_attribute a : graph.attributes()) {
      const std::string_view name = a.name();
      // parse.* hints count and order the elements (and degrees, on nodes); a changed drawing
      // would contradict them.
      if (name != "id" && name != "edgedefault" && name.substr(0, 6) != "parse.")
        skeletonGraph.append_copy(a);
    }

    if (source == PositionSource::None && options.positionNames.x.empty()) {
      const std::string geometryName = yPrefix + ":Geometry";
      const auto hasGeometry = [&](pugi::xml_node node) {
        for (pugi::xml_node data : node.children("data"))
          if (!keyOf(data).named && findGeometry(data, geometryName))
            return true;
        return false;
      };
      for (pugi::xml_node node : graph.children("node"))
        if (hasGeometry(node)) {
          source = PositionSource::Yed;
          break;
        }
    }

    std::size_t nodeCount = 0, edgeCount = 0;
    for (pugi::xml_node child : graph.children()) {
      nodeCount += std::strcmp(child.name(), "node") == 0;
      edgeCount += std::strcmp(child.name(), "edge") == 0;
    }
    nodeIndex.reserve(nodeCount);
    drawing.nodes.reserve(nodeCount);
    drawing.edges.reserve(edgeCount);
    std::vector<pugi::xml_node> edges;
    edges.reserve(edgeCount);
    for (pugi::xml_node child : graph.children()) {
      if (child.type() != pugi::node_element)
        continue;
      const std::string_view name = child.name();
      if (name == "node") {
        readNode(child);
      } else if (name == "edge") {
        edges.push_back(child);
      } else if (name == "hyperedge") {
        fail(child, "hyperedges are not supported");
      } else if (name == "data") {
        const KeyInfo &key = keyOf(child);
        checkDomain(child, key, "graph");
        const std::optional<std::string> value = plainText(child);
        if (key.graphIndex && value)
          drawing.graphValues.emplace_back(*key.graphIndex, *value);
        else
          skeletonGraph.append_copy(child);
      } else {
        skeletonGraph.append_copy(child);
      }
    }
    // Edges may name nodes declared after them.
    for (pugi::xml_node edge : edges)
      readEdge(edge);
  }

  /// Refuses `data` of an element of `domain` under a key declared for another one: kept as it
  /// is, it would be written beside no declaration of its key.
  void checkDomain(pugi::xml_node data, const KeyInfo &key, const char *domain) const {
    if (key.domain != domain && key.domain != "all")
      fail(data, std::string(domain) + " data for key '" + data.attribute("key").value() +
                     "', which is declared for " + key.domain + "s");
  }

  /// The extra of an element named `name` holding `keptAttributes` and `kept`; "" for none.
  std::string keptText(const char *name) {
    if (kept.empty() && keptAttributes.empty())
      return std::string();
    extraDocument.reset();
    pugi::xml_node extra = extraDocument.append_child(name);
    for (pugi::xml_attribute a : keptAttributes)
      extra.append_copy(a);
    for (pugi::xml_node child : kept)
      extra.append_copy(child);
    return extraText(extra);
  }

  void readNode(pugi::xml_node element) {
    Node node;
    node.id = element.attribute("id").value();
    if (!element.attribute("id"))
      fail(element, "a node without an id");
    rejectNested(element, "node", node.id);
    if (!nodeIndex.add(element.attribute("id").value()))
      fail(element, "duplicate node id '" + node.id + "'");

    // What the model has no field for is kept as the element's extra; most files have none.
    kept.clear();
    keptAttributes.clear();
    for (pugi::xml_attribute a : element.attributes())
      if (std::strcmp(a.name(), "id") != 0 && std::strncmp(a.name(), "parse.", 6) != 0)
        keptAttributes.push_back(a);

    pugi::xml_node xData, yData, geometry;
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element)
        continue;
      if (std::strcmp(child.name(), "data") == 0) {
        const KeyInfo &key = keyOf(child);
        checkDomain(child, key, "node");
        if (key.positionX || key.positionY) {
          (key.positionX ? xData : yData) = child;
          continue;
        }
        if (key.nodeIndex) {
          if (std::optional<std::string> value = plainText(child)) {
            node.values.emplace_back(*key.nodeIndex, std::move(*value));
            continue;
          }
        }
        if (source == PositionSource::Yed && !geometry)
          geometry = findGeometry(child, geometryName);
      }
      kept.push_back(child);
    }

    std::optional<PositionTexts> texts;
    if (source == PositionSource::Keys)
      texts = keyPosition(element, node.id, xData, yData);
    else if (geometry)
      texts = yedPosition(geometry, node.id);
    xml::keep<xml::Graphml>(node, std::move(texts), keptText("node"));
    if (const std::optional<std::string> problem = positionProblem(node, options))
      fail(element, *problem);
    drawing.nodes.push_back(std::move(node));
  }

  std::optional<PositionTexts> keyPosition(pugi::xml_node element, const std::string &id,
                                      pugi::xml_node xData, pugi::xml_node yData) const {
    const auto text = [&](pugi::xml_node data, bool x) -> std::optional<std::string> {
      if (data) {
        const std::optional<std::string> value = plainText(data);
        if (!value)
          fail(data,
               "node '" + id + "' has a " + (x ? "x" : "y") + " position that is not a number");
        return *value;
      }
      // The other coordinate may come from its key's default, as GraphML reads it; a default
      // alone does not place a node.
      for (const auto &[keyId, key] : keys)
        if ((x ? key.positionX : key.positionY) && key.defaultValue)
          return key.defaultValue;
      return std::nullopt;
    };
    if (!xData && !yData)
      return std::nullopt;
    const std::optional<std::string> xText = text(xData, true), yText = text(yData, false);
    if (!xText || !yText)
      fail(element, "node '" + id + "' has " + (xText ? xName : yName) + " but no " +
                        (xText ? yName : xName) + " position");
    std::string bad;
    std::optional<PositionTexts> position = xml::readPosition(*xText, *yText, bad);
    if (!position)
      fail(!finiteNumber(*xText) ? (xData ? xData : element) : (yData ? yData : element),
           "node '" + id + "' has a position that is not a finite number: '" + bad + "'");
    return position;
  }

  /// yEd keeps a node's box; edges run between box centres, and so does the planarization.
  PositionTexts yedPosition(pugi::xml_node geometry, const std::string &id) const {
    const auto number = [&](const char *name, bool required) {
      const pugi::xml_attribute a = geometry.attribute(name);
      if (!a && !required)
        return 0.0;
      const std::optional<double> value = finiteNumber(a.value());
      if (!value)
        fail(geometry, "node '" + id + "' has a yEd geometry whose " + name +
                           " is not a finite number: '" + a.value() + "'");
      return *value;
    };
    PositionTexts position;
    const double width = number("width", false), height = number("height", false);
    position.read.x = number("x", true) + width / 2;
    position.read.y = number("y", true) + height / 2;
    position.x = width == 0 ? std::string(trimmed(geometry.attribute("x").value()))
                            : numberText(position.read.x);
    position.y = height == 0 ? std::string(trimmed(geometry.attribute("y").value()))
                             : numberText(position.read.y);
    return position;
  }

  void readEdge(pugi::xml_node element) {
    Edge edge;
    edge.id = element.attribute("id").value();
    const std::string label = edge.id.empty() ? "an edge" : "edge '" + edge.id + "'";
    rejectNested(element, "edge", edge.id);
    edge.source = edgeEnd(text, element, "source", label, nodeIndex);
    edge.target = edgeEnd(text, element, "target", label, nodeIndex);

    kept.clear();
    keptAttributes.clear();
    for (pugi::xml_attribute a : element.attributes()) {
      const std::string_view name = a.name();
      if (name != "id" && name != "source" && name != "target")
        keptAttributes.push_back(a);
    }
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element)
        continue;
      if (std::strcmp(child.name(), "data") == 0) {
        const KeyInfo &key = keyOf(child);
        checkDomain(child, key, "edge");
        if (key.edgeIndex) {
          if (std::optional<std::string> value = plainText(child)) {
            edge.values.emplace_back(*key.edgeIndex, std::move(*value));
            continue;
          }
        }
      }
      kept.push_back(child);
    }
    xml::keep<xml::Graphml>(edge, keptText("edge"));
    drawing.edges.push_back(std::move(edge));
  }

  const std::string &text;
  const ReadOptions &options;
  Drawing drawing;
  std::unordered_map<std::string, KeyInfo> keys;
  NodeIds nodeIndex;
  std::string xName, yName, yPrefix;
  pugi::xml_node firstX, firstY; ///< the keys positions are written back under
  PositionSource source = PositionSource::None;
  pugi::xml_document skeleton;      ///< the file less its nodes, edges and mapped keys and data
  pugi::xml_document extraDocument; ///< scratch for one element's extra
  std::vector<pugi::xml_node> kept;  ///< an element's children for its extra
  std::vector<pugi::xml_attribute> keptAttributes; ///< its attributes for its extra
  std::string geometryName;          ///< yEd's geometry element, with the file's prefix
};

class Writer {
public:
  explicit Writer(const Drawing &drawing)
      : drawing(drawing), same(recordOf<xml::DrawingRecord<xml::Graphml>>(drawing) != nullptr) {}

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

    xml::writeSkeletonChildren(
        root, skeletonRoot, [&](pugi::xml_node graph) { writeGraph(graph); }, {"key", "desc"});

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

  /// The nodes and edges, each built on its own and printed at `depth`.
  void writeElements(std::ostream &stream, unsigned depth) {
    const std::string geometryName = yedPrefix(root) + ":Geometry";
    // Only nodes read from GraphML have ports or are marked; added nodes have neither.
    std::vector<bool> marked(drawing.nodes.size(), false);
    std::unordered_map<std::uint32_t, std::unordered_set<std::string>> ports;
    pugi::xml_document scratch, piece;
    for (std::size_t i = 0; i < drawing.nodes.size(); ++i) {
      const Node &node = drawing.nodes[i];
      pugi::xml_node element = piece.append_child("node");
      element.append_attribute("id").set_value(node.id.c_str());
      const pugi::xml_node extra = xml::parsedExtra<xml::Graphml>(node, scratch);
      for (pugi::xml_attribute a : extra.attributes())
        if (std::strcmp(a.name(), "id") != 0)
          element.append_copy(a);
      for (pugi::xml_node desc : extra.children("desc"))
        element.append_copy(desc);
      if (node.position && !yed) {
        writeData(element, xKey.attribute("id").value(),
                  xml::coordinateText<xml::Graphml>(node, true));
        writeData(element, yKey.attribute("id").value(),
                  xml::coordinateText<xml::Graphml>(node, false));
      }
      writeValues(element, node.values, nodeIds, "node");
      bool hasGeometry = false;
      for (pugi::xml_node child : extra.children()) {
        if (std::strcmp(child.name(), "desc") == 0)
          continue;
        moveKey(element.append_copy(child), "node");
        if (std::strcmp(child.name(), "port") == 0)
          ports[static_cast<std::uint32_t>(i)].insert(child.attribute("name").value());
        hasGeometry = hasGeometry || findGeometry(child, geometryName);
      }
      if (yed && node.position && !hasGeometry) {
        writeYedMark(element, *node.position);
        marked[i] = true;
      }
      StreamedDocument::printElement(element, stream, depth);
      piece.remove_child(element);
    }

    const auto hasPort = [&](std::uint32_t node, const char *name) {
      const auto it = ports.find(node);
      return it != ports.end() && it->second.count(name) != 0;
    };
    for (const Edge &edge : drawing.edges) {
      checkEdgeEnds(drawing, edge);
      pugi::xml_node element = piece.append_child("edge");
      if (!edge.id.empty())
        element.append_attribute("id").set_value(edge.id.c_str());
      element.append_attribute("source").set_value(drawing.nodes[edge.source].id.c_str());
      element.append_attribute("target").set_value(drawing.nodes[edge.target].id.c_str());
      const pugi::xml_node extra = xml::parsedExtra<xml::Graphml>(edge, scratch);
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
      writeValues(element, edge.values, edgeIds, "edge");
      for (pugi::xml_node child : extra.children())
        if (std::strcmp(child.name(), "desc") != 0) {
          pugi::xml_node copy = element.append_copy(child);
          moveKey(copy, "edge");
          if (marked[edge.source] || marked[edge.target])
            straighten(copy);
        }
      StreamedDocument::printElement(element, stream, depth);
      piece.remove_child(element);
    }
  }

  /// A kept data element of `domain` whose key is written under another id names that id.
  void moveKey(pugi::xml_node data, const char *domain) {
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
  const bool same; ///< read from GraphML, so the keys' ids are GraphML's own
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
};

} // namespace

Drawing readGraphml(const std::string &text, const ReadOptions &options) {
  return Reader(text, options).read();
}

void writeGraphml(const Drawing &drawing, const WriteOptions &, std::ostream &out) {
  Writer(drawing).write(out);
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
