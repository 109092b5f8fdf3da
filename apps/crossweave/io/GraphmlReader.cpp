// SPDX-License-Identifier: MIT
// GraphML drawings read a piece at a time. The graph's nodes and edges are cut out of the input
// as it comes, a batch of them parsed at a time, and read into the drawing; the rest of the file
// (declarations, keys, the graph's own data: small) is kept as text and parsed once at the end.
// Every byte of the file is parsed by the same XML parser either way, so the drawing is the one
// the whole file gives. Whatever this way cannot settle alone (an error, whose message must name
// the first fault of the whole file; yEd's geometry, which is looked for in all nodes before the
// first is read; an encoding other than UTF-8; keys after the graph) makes the reader read the
// file again whole, as a tree.
#include "GraphmlReader.h"

#include "GraphmlFormat.h"
#include "NumberText.h"
#include "OrderedWork.h"
#include "TextPositions.h"
#include "XmlPieces.h"
#include "XmlSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace crossweave::io {
namespace {

using graphml::findGeometry;
using graphml::typeFromName;
using graphml::yedPrefix;
using pieces::sameKeys;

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

/// What reading one element takes besides the reader's own state: a thread's own.
struct Scratch {
  pugi::xml_document extraDocument;                ///< for one element's extra
  pugi::xml_document batchDocument;                ///< the nodes and edges being read
  std::vector<pugi::xml_node> kept;                ///< an element's children for its extra
  std::vector<pugi::xml_attribute> keptAttributes; ///< its attributes for its extra
};

/// An edge of a batch, with the ids its ends name (looked up when the batch is taken in).
struct BatchEdge {
  Edge edge;
  std::string source, target;
};

/// A batch of the file's nodes and edges, read but not taken into the drawing yet.
struct Batch {
  std::vector<Node> nodes;
  std::vector<BatchEdge> edges;
};

/// Threads a file's batches are read on at most: the cutting of the input, on one thread, keeps
/// about this many busy, and each thread's heap keeps a little of what it freed.
constexpr unsigned maxReadThreads = 4;

class Reader {
public:
  explicit Reader(const ReadOptions &options) : options(options), nodeIndex(nodes) {}

  /// The drawing of the whole text `whole`, from its tree.
  Drawing readWhole(const std::string &whole) {
    text = &whole;
    pugi::xml_document document;
    loadXml(document, whole);
    readDocument(document);
    return finish();
  }

  /// The drawing of `source` read a piece at a time; throws ReadWhole where it cannot be.
  Drawing readStream(InputSource &source);

private:
  [[noreturn]] void fail(pugi::xml_node at, const std::string &message) const {
    // A file read in pieces has its errors named by the whole read: the first fault of the file
    // may lie after this one.
    if (text == nullptr)
      throw ReadWhole();
    failAtElement(*text, at, message);
  }

  // What readKeys found, in a form to compare with another reading of the same keys.
  struct KeysRead {
    std::vector<AttributeKey> graphKeys, nodeKeys, edgeKeys;
    PositionSource source;
    std::string x, y;
  };
  KeysRead keysRead() const {
    return {drawing.graphKeys,
            drawing.nodeKeys,
            drawing.edgeKeys,
            source,
            firstX.attribute("id").value(),
            firstY.attribute("id").value()};
  }

  /// The root, its keys and its graph (as far as `document` holds them) into the drawing.
  void readDocument(const pugi::xml_document &document) {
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
        const bool spare = (key.positionX || key.positionY) && child != firstX && child != firstY &&
                           key.domain != "all";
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
  }

  /// The drawing, with the nodes and edges read.
  Drawing finish() {
    nodes.moveInto(drawing.nodes);
    edges.moveInto(drawing.edges);
    return std::move(drawing);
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

  /// Whether a data element of `node` holds yEd's geometry, which places the file's nodes.
  bool hasGeometry(pugi::xml_node node) const {
    for (pugi::xml_node data : node.children("data"))
      if (!keyOf(data).named && findGeometry(data, geometryName))
        return true;
    return false;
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

    if (source == PositionSource::None && options.positionNames.x.empty())
      for (pugi::xml_node node : graph.children("node"))
        if (hasGeometry(node)) {
          source = PositionSource::Yed;
          break;
        }

    std::size_t nodeCount = 0;
    for (pugi::xml_node child : graph.children())
      nodeCount += std::strcmp(child.name(), "node") == 0;
    nodeIndex.reserve(nodeCount);
    std::vector<pugi::xml_node> edgeElements;
    for (pugi::xml_node child : graph.children()) {
      if (child.type() != pugi::node_element)
        continue;
      const std::string_view name = child.name();
      if (name == "node") {
        addNode(readNode(child, wholeScratch, true));
      } else if (name == "edge") {
        edgeElements.push_back(child);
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
    for (pugi::xml_node edge : edgeElements)
      edges.push_back(readEdge(edge, wholeScratch, nullptr));
  }

  /// Refuses `data` of an element of `domain` under a key declared for another one: kept as it
  /// is, it would be written beside no declaration of its key.
  void checkDomain(pugi::xml_node data, const KeyInfo &key, const char *domain) const {
    if (key.domain != domain && key.domain != "all")
      fail(data, std::string(domain) + " data for key '" + data.attribute("key").value() +
                     "', which is declared for " + key.domain + "s");
  }

  /// The extra of an element named `name` holding `keptAttributes` and `kept`; "" for none.
  static std::string keptText(const char *name, Scratch &scratch) {
    if (scratch.kept.empty() && scratch.keptAttributes.empty())
      return std::string();
    scratch.extraDocument.reset();
    pugi::xml_node extra = scratch.extraDocument.append_child(name);
    for (pugi::xml_attribute a : scratch.keptAttributes)
      extra.append_copy(a);
    for (pugi::xml_node child : scratch.kept)
      extra.append_copy(child);
    return extraText(extra);
  }

  /// The node of `element`. Its id is checked against the nodes before it here when `indexed`,
  /// else by the one that takes it into the drawing (a batch is read beside others).
  Node readNode(pugi::xml_node element, Scratch &scratch, bool indexed) const {
    std::vector<pugi::xml_node> &kept = scratch.kept;
    std::vector<pugi::xml_attribute> &keptAttributes = scratch.keptAttributes;
    Node node;
    node.id = element.attribute("id").value();
    if (!element.attribute("id"))
      fail(element, "a node without an id");
    rejectNested(element, "node", node.id);
    if (indexed && nodeIndex.find(node.id))
      fail(element, "duplicate node id '" + node.id + "'");
    // A file read in pieces learns that yEd's geometry places its nodes only here; one that
    // has it is read whole, where all nodes are looked at before the first is read.
    if (text == nullptr && source == PositionSource::None && options.positionNames.x.empty() &&
        hasGeometry(element))
      throw ReadWhole();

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
    xml::keep<xml::Graphml>(node, std::move(texts), keptText("node", scratch));
    if (const std::optional<std::string> problem = positionProblem(node, options))
      fail(element, *problem);
    return node;
  }

  /// Takes `node`, read from the tree of the whole file, into the drawing.
  void addNode(Node node) {
    nodes.push_back(std::move(node));
    nodeIndex.add(static_cast<std::uint32_t>(nodes.size() - 1));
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

  /// The node attribute `which` of edge element `edge` names. A file read in pieces may name
  /// nodes that come later: such ends are looked up when all nodes are read.
  std::uint32_t edgeEnd(pugi::xml_node edge, const char *which, const std::string &label) {
    const pugi::xml_attribute a = edge.attribute(which);
    if (!a)
      fail(edge, label + " has no " + which);
    if (const std::optional<std::uint32_t> found = nodeIndex.find(a.value()))
      return *found;
    if (text != nullptr)
      fail(edge, label + " names unknown " + which + " node '" + a.value() + "'");
    laterEnds.add(edges.size(), std::strcmp(which, "target") == 0, a.value());
    return 0;
  }

  /// The id that the node attribute `which` of edge element `edge` names.
  std::string endId(pugi::xml_node edge, const char *which, const std::string &label) const {
    const pugi::xml_attribute a = edge.attribute(which);
    if (!a)
      fail(edge, label + " has no " + which);
    return a.value();
  }

  /// The edge of `element`: with its ends looked up, or, given `batch`, with the ids they name
  /// in it, to be looked up when the batch is taken in.
  Edge readEdge(pugi::xml_node element, Scratch &scratch, BatchEdge *batch) {
    std::vector<pugi::xml_node> &kept = scratch.kept;
    std::vector<pugi::xml_attribute> &keptAttributes = scratch.keptAttributes;
    Edge edge;
    edge.id = element.attribute("id").value();
    const std::string label = edge.id.empty() ? "an edge" : "edge '" + edge.id + "'";
    rejectNested(element, "edge", edge.id);
    if (batch) {
      batch->source = endId(element, "source", label);
      batch->target = endId(element, "target", label);
    } else {
      edge.source = edgeEnd(element, "source", label);
      edge.target = edgeEnd(element, "target", label);
    }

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
    xml::keep<xml::Graphml>(edge, keptText("edge", scratch));
    return edge;
  }

  /// Parses `text`, whole nodes and edges of the graph one after another, and reads them into
  /// `batch`. Batches are read on several threads at once: this reads the reader's state and
  /// changes none of it.
  void readBatch(std::string &text, Scratch &scratch, Batch &batch) {
    // The graph's children lie at the third level of the file.
    pieces::loadPiece(scratch.batchDocument, text, xmlParseFlags | pugi::parse_fragment, 3);
    std::string().swap(text);
    for (pugi::xml_node element : scratch.batchDocument.children()) {
      if (element.type() != pugi::node_element)
        continue;
      if (std::strcmp(element.name(), "node") == 0) {
        batch.nodes.push_back(readNode(element, scratch, false));
      } else {
        batch.edges.emplace_back();
        BatchEdge &edge = batch.edges.back();
        edge.edge = readEdge(element, scratch, &edge);
      }
    }
  }

  /// Takes a batch into the drawing, in file order: its nodes, then its edges, whose ends are
  /// found among the nodes read so far, or looked up once all are. (Either way an end is the
  /// one node of its id, so the order in which nodes and edges are taken changes nothing.)
  void takeBatch(Batch &batch) {
    for (Node &node : batch.nodes) {
      if (nodeIndex.find(node.id))
        throw ReadWhole(); // a duplicate id, named by the whole read
      nodes.push_back(std::move(node));
      nodeIndex.add(static_cast<std::uint32_t>(nodes.size() - 1));
    }
    // The ends' nodes lie anywhere in memory: they are fetched a few edges ahead.
    constexpr std::size_t lookAhead = 16;
    for (std::size_t i = 0; i < std::min(lookAhead, batch.edges.size()); ++i)
      nodeIndex.prefetch(batch.edges[i].target);
    for (std::size_t i = 0; i < batch.edges.size(); ++i) {
      if (i + lookAhead < batch.edges.size())
        nodeIndex.prefetch(batch.edges[i + lookAhead].target);
      BatchEdge &edge = batch.edges[i];
      edge.edge.source = batchEnd(edge.source, false);
      edge.edge.target = batchEnd(edge.target, true);
      edges.push_back(std::move(edge.edge));
    }
  }

  /// The node `id` names for end `target` (else source) of the next edge taken in, or 0 while
  /// it is to be looked up once all nodes are read.
  std::uint32_t batchEnd(std::string &id, bool target) {
    if (const std::optional<std::uint32_t> found = nodeIndex.find(id))
      return *found;
    laterEnds.add(edges.size(), target, std::move(id));
    return 0;
  }

  /// Reads the keys from the start of the file, up to its graph's first node or edge, so that
  /// the nodes and edges can be read as they come.
  void readStart(const std::string &start) {
    pieces::loadPiece(startDocument, start, xmlParseFlags, 1);
    const pugi::xml_node root = startDocument.document_element();
    if (std::strcmp(root.name(), "graphml") != 0)
      throw ReadWhole();
    yPrefix = yedPrefix(root);
    geometryName = yPrefix + ":Geometry";
    readKeys(root);
  }

  const ReadOptions &options;
  const std::string *text = nullptr; ///< the whole text, when it is read whole
  Drawing drawing;
  pieces::BlockList<Node> nodes;
  pieces::BlockList<Edge> edges;
  std::unordered_map<std::string, KeyInfo> keys;
  pieces::NodeTable nodeIndex;
  pieces::LaterEnds laterEnds; ///< edge ends that name a node not read yet
  std::string xName, yName, yPrefix;
  pugi::xml_node firstX, firstY; ///< the keys positions are written back under
  PositionSource source = PositionSource::None;
  pugi::xml_document skeleton;      ///< the file less its nodes, edges and mapped keys and data
  pugi::xml_document startDocument; ///< the file up to the graph's first node or edge
  Scratch wholeScratch;             ///< for the whole file's tree
  std::string geometryName;         ///< yEd's geometry element, with the file's prefix
};

Drawing Reader::readStream(InputSource &input) {
  bool started = false;
  // The batches are parsed and read on threads, each with its own scratch, and taken into the
  // drawing in order, a few of them at most waiting for that.
  const unsigned threads = std::min(workThreads(options.threads), maxReadThreads);
  std::unique_ptr<Scratch[]> scratch(new Scratch[threads]);
  InOrderPipeline<std::string, Batch> batches(
      threads, 2 * std::size_t(threads),
      [&](unsigned worker, std::string &text, Batch &batch) {
        readBatch(text, scratch[worker], batch);
      },
      [&](Batch &batch) { takeBatch(batch); });
  std::string rest = pieces::cutElements(
      input, {{"", "node"}, {"", "edge"}},
      [&](const std::string &start) {
        started = true;
        readStart(start);
      },
      [&](std::string &batch) { batches.submit(std::move(batch)); });
  batches.finish();
  scratch.reset();

  // The rest of the file, as the tree of the whole file has it less the nodes and edges.
  pugi::xml_document document;
  pieces::loadPiece(document, rest, xmlParseFlags, 1);
  std::string().swap(rest);
  // Its keys are read again and must be the ones the nodes and edges were read with: a key
  // declared after the graph would have been missed.
  const std::optional<KeysRead> before =
      started ? std::optional<KeysRead>(keysRead()) : std::nullopt;
  keys.clear();
  drawing.graphKeys.clear();
  drawing.nodeKeys.clear();
  drawing.edgeKeys.clear();
  firstX = firstY = pugi::xml_node();
  source = PositionSource::None;
  readDocument(document);
  if (before) {
    const KeysRead after = keysRead();
    if (!sameKeys(before->graphKeys, after.graphKeys) ||
        !sameKeys(before->nodeKeys, after.nodeKeys) ||
        !sameKeys(before->edgeKeys, after.edgeKeys) || before->source != after.source ||
        before->x != after.x || before->y != after.y)
      throw ReadWhole();
  }
  laterEnds.resolve(nodeIndex, edges);
  Drawing read = finish();
  if (threads > 1)
    releaseFreedMemory();
  return read;
}

} // namespace

Drawing readGraphmlSource(InputSource &source, const ReadOptions &options) {
  try {
    Reader reader(options);
    return reader.readStream(source);
  } catch (const ReadWhole &) {
  }
  // What the pieces could not settle, the whole text does (and names the first fault).
  const std::string text = source.wholeText();
  Reader reader(options);
  return reader.readWhole(text);
}

Drawing readGraphmlWhole(const std::string &text, const ReadOptions &options) {
  Reader reader(options);
  return reader.readWhole(text);
}

Drawing readGraphmlText(const std::string &text, const ReadOptions &options) {
  TextSource source(text);
  return readGraphmlSource(source, options);
}

Drawing readGraphml(const std::string &text, const ReadOptions &options) {
  return readGraphmlText(text, options);
}

} // namespace crossweave::io
