// SPDX-License-Identifier: MIT
// GEXF drawings (1.2draft and 1.3): positions from viz:position or from two chosen attributes;
// the meta block, viz data and whatever else the model has no field for stay GEXF text in the
// drawing's GEXF records. A file is read a piece at a time, as GraphML is (XmlPieces.h): its
// graph's nodes and edges parsed a batch at a time as they come, read with the declarations
// before the first of them, and the rest of the file parsed once at the end, where its
// declarations must be those the nodes and edges were read with. Whatever the pieces cannot
// settle (an error, named as the whole file's first fault; a declaration after the first node
// or edge; another encoding than UTF-8; a document type) is read again whole, as a tree.
#include "GexfFormat.h"

#include "NumberText.h"
#include "OrderedWork.h"
#include "PositionNames.h"
#include "TextPositions.h"
#include "XmlPieces.h"
#include "XmlSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace crossweave::io {
namespace {

const char *typeName(AttributeType type) { return io::typeName(type, "integer"); }

/// The model's type for a GEXF type; none for the types the model has no match for (liststring,
/// date, anyURI, ...), which are read as strings and written back under their own name.
std::optional<AttributeType> typeFromName(std::string_view name) {
  return io::typeFromName(name, {"integer", "int"});
}

bool integerText(std::string_view s) {
  if (!s.empty() && s.front() == '-')
    s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool numeric(AttributeType type) {
  return type != AttributeType::String && type != AttributeType::Boolean;
}

/// Whether `s` is an XML name without a colon (a namespace prefix).
bool xmlPrefixName(std::string_view s) {
  const auto start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
  if (s.empty() || !start(static_cast<unsigned char>(s[0])))
    return false;
  return std::all_of(s.begin(), s.end(), [&](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return start(c) || std::isdigit(c) || c == '-' || c == '.';
  });
}

/// The prefix the document binds to a viz namespace ("viz" when it binds none that is a usable
/// name).
std::string vizPrefix(pugi::xml_node root) {
  for (pugi::xml_attribute a : root.attributes()) {
    const std::string_view name = a.name(), value = a.value();
    if (name.substr(0, 6) == "xmlns:" && value.size() >= 4 &&
        value.substr(value.size() - 4) == "/viz" && xmlPrefixName(name.substr(6)))
      return std::string(name.substr(6));
  }
  return "viz";
}

/// The viz namespace that goes with the document's GEXF namespace.
std::string vizNamespace(pugi::xml_node root) {
  const std::string gexf = root.attribute("xmlns").value();
  if (gexf.find("1.3") != std::string::npos)
    return "http://gexf.net/1.3/viz";
  if (gexf.find("1.1draft") != std::string::npos)
    return "http://www.gexf.net/1.1draft/viz";
  return "http://www.gexf.net/1.2draft/viz";
}

enum class Class { Node, Edge };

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

  /// The root, its declarations and its graph (as far as `document` holds them) into the
  /// drawing.
  void readDocument(const pugi::xml_document &document) {
    skeleton.reset();
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), "gexf") != 0)
      fail(root, std::string("not a GEXF file: the root element is <") + root.name() + ">");
    positionName = vizPrefix(root) + ":position";
    drawing.directed = false;

    pugi::xml_node skeletonRoot = skeleton.append_child("gexf");
    for (pugi::xml_attribute a : root.attributes())
      skeletonRoot.append_copy(a);
    bool graphSeen = false;
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element)
        continue;
      if (std::strcmp(child.name(), "graph") == 0) {
        if (graphSeen)
          fail(child, "more than one graph in the file; only one is supported");
        graphSeen = true;
        readGraph(child, skeletonRoot.append_child("graph"));
      } else {
        skeletonRoot.append_copy(child);
      }
    }
    if (!graphSeen)
      fail(root, "the file holds no <graph> element");
    // Which attributes the positions came from goes before the file's root, for the writer.
    std::string meta;
    if (fromAttributes) {
      pugi::xml_document metaDocument;
      pugi::xml_node element = metaDocument.append_child("crossweave");
      element.append_attribute("x").set_value(positionIds[0].c_str());
      element.append_attribute("y").set_value(positionIds[1].c_str());
      meta = elementText(element);
    }
    xml::DrawingRecord<xml::Gexf> record;
    record.skeleton = meta + elementText(skeletonRoot);
    drawing.record = SharedRecord::make(std::move(record));
  }

  /// The drawing, with the nodes and edges read.
  Drawing finish() {
    nodes.moveInto(drawing.nodes);
    edges.moveInto(drawing.edges);
    return std::move(drawing);
  }

  // What the declarations set for reading nodes and edges, in a form to compare with another
  // reading of them; the keys of GEXF's built-ins, added as elements come, left aside.
  struct Declarations {
    std::vector<AttributeKey> keys[2];
    std::string positionName;
    bool fromAttributes;
    std::string positionIds[2];
    std::optional<std::string> positionDefaults[2];
  };
  Declarations declarations(const std::size_t (&declared)[2]) const {
    Declarations d{{{drawing.nodeKeys.begin(), drawing.nodeKeys.begin() + declared[0]},
                    {drawing.edgeKeys.begin(), drawing.edgeKeys.begin() + declared[1]}},
                   positionName,
                   fromAttributes,
                   {positionIds[0], positionIds[1]},
                   {positionDefaults[0], positionDefaults[1]}};
    return d;
  }
  static bool same(const Declarations &a, const Declarations &b) {
    return pieces::sameKeys(a.keys[0], b.keys[0]) && pieces::sameKeys(a.keys[1], b.keys[1]) &&
           a.positionName == b.positionName && a.fromAttributes == b.fromAttributes &&
           a.positionIds[0] == b.positionIds[0] && a.positionIds[1] == b.positionIds[1] &&
           a.positionDefaults[0] == b.positionDefaults[0] &&
           a.positionDefaults[1] == b.positionDefaults[1];
  }
  /// Forgets the declarations read, to read them again.
  void clearDeclarations() {
    drawing.nodeKeys.clear();
    drawing.edgeKeys.clear();
    for (int c = 0; c < 2; ++c) {
      ids[c].clear();
      titles[c].clear();
      positionIds[c].clear();
      positionDefaults[c].reset();
    }
    fromAttributes = false;
  }

  /// Parses `batch`, whole nodes and edges of the graph one after another, and reads them.
  void readBatch(const std::string &batch) {
    // The nodes and edges lie at the fourth level of the file, in the graph's <nodes> and
    // <edges>.
    pieces::loadPiece(batchDocument, batch, xmlParseFlags | pugi::parse_fragment, 4);
    for (pugi::xml_node element : batchDocument.children()) {
      if (element.type() != pugi::node_element)
        continue;
      if (std::strcmp(element.name(), "node") == 0)
        readNode(element);
      else
        readEdge(element);
    }
  }

  void readGraph(pugi::xml_node graph, pugi::xml_node skeletonGraph) {
    for (pugi::xml_attribute a : graph.attributes())
      skeletonGraph.append_copy(a);
    const std::string_view edgeType = graph.attribute("defaultedgetype").value();
    if (edgeType == "directed" || edgeType == "mutual")
      drawing.directed = true;
    else if (!edgeType.empty() && edgeType != "undirected")
      fail(graph, "defaultedgetype must be directed, undirected or mutual, not '" +
                      std::string(edgeType) + "'");

    if (!options.positionNames.x.empty())
      choosePositionAttributes(graph);
    for (pugi::xml_node block : graph.children("attributes"))
      readAttributes(block, skeletonGraph);
    std::size_t nodeCount = 0;
    for (pugi::xml_node block : graph.children("nodes")) {
      const auto inBlock = block.children("node");
      nodeCount += static_cast<std::size_t>(std::distance(inBlock.begin(), inBlock.end()));
    }
    nodeIndex.reserve(nodeCount);
    std::vector<pugi::xml_node> edges;
    for (pugi::xml_node child : graph.children()) {
      if (child.type() != pugi::node_element)
        continue;
      const std::string_view name = child.name();
      if (name == "nodes") {
        for (pugi::xml_node node : child.children("node"))
          readNode(node);
      } else if (name == "edges") {
        for (pugi::xml_node edge : child.children("edge"))
          edges.push_back(edge);
      } else if (name != "attributes") {
        skeletonGraph.append_copy(child);
      }
    }
    // Edges may name nodes declared after them.
    for (pugi::xml_node edge : edges)
      readEdge(edge);
  }

  /// One <attributes> block. Its skeleton keeps a stub per attribute — its id and whatever the
  /// model does not hold (a GEXF-only type, options) — so the writer puts each back in its block.
  void readAttributes(pugi::xml_node block, pugi::xml_node skeletonGraph) {
    const std::string_view domain =
        block.attribute("class") ? block.attribute("class").value() : "node";
    if (domain != "node" && domain != "edge") {
      skeletonGraph.append_copy(block);
      return;
    }
    const Class kind = domain == "node" ? Class::Node : Class::Edge;
    std::vector<AttributeKey> &table = kind == Class::Node ? drawing.nodeKeys : drawing.edgeKeys;
    pugi::xml_node skeletonBlock = skeletonGraph.append_child("attributes");
    for (pugi::xml_attribute a : block.attributes())
      skeletonBlock.append_copy(a);
    for (pugi::xml_node element : block.children()) {
      if (element.type() != pugi::node_element)
        continue;
      if (std::strcmp(element.name(), "attribute") != 0) {
        skeletonBlock.append_copy(element);
        continue;
      }
      AttributeKey key;
      key.formatId = element.attribute("id").value();
      if (key.formatId.empty())
        fail(element, "an attribute without an id");
      if (kind == Class::Node && fromAttributes &&
          (key.formatId == positionIds[0] || key.formatId == positionIds[1])) {
        // No key of the drawing: the writer puts the declaration back as it is.
        skeletonBlock.append_copy(element);
        continue;
      }
      key.name = element.attribute("title") ? element.attribute("title").value() : key.formatId;
      const std::string typeText = element.attribute("type").value();
      const std::optional<AttributeType> type = typeFromName(typeText);
      key.type = type.value_or(AttributeType::String);
      if (pugi::xml_node d = element.child("default"))
        key.defaultValue = d.text().get();
      if (!ids[static_cast<int>(kind)].emplace(key.formatId, table.size()).second)
        fail(element, std::string("duplicate ") + std::string(domain) + " attribute id '" +
                          key.formatId + "'");
      titles[static_cast<int>(kind)].insert(key.name);

      pugi::xml_node stub = skeletonBlock.append_child("attribute");
      for (pugi::xml_attribute a : element.attributes()) {
        const std::string_view name = a.name();
        if (name == "id" || name == "title" || (name == "type" && type))
          continue;
        stub.append_copy(a);
      }
      stub.prepend_attribute("id").set_value(key.formatId.c_str());
      for (pugi::xml_node child : element.children())
        if (child.type() == pugi::node_element && std::strcmp(child.name(), "default") != 0)
          stub.append_copy(child);
      table.push_back(std::move(key));
    }
  }

  /// The node attributes titled as the chosen x and y; where several bear a title, the first
  /// numeric one, so that an attribute that happens to share it stays an attribute.
  void choosePositionAttributes(pugi::xml_node graph) {
    const std::string *titles[2] = {&options.positionNames.x, &options.positionNames.y};
    for (int c = 0; c < 2; ++c) {
      pugi::xml_node first, numericFirst;
      for (pugi::xml_node block : graph.children("attributes")) {
        const pugi::xml_attribute domain = block.attribute("class");
        if (domain && std::strcmp(domain.value(), "node") != 0)
          continue;
        for (pugi::xml_node element : block.children("attribute")) {
          const pugi::xml_attribute title =
              element.attribute("title") ? element.attribute("title") : element.attribute("id");
          if (*titles[c] != title.value())
            continue;
          if (!first)
            first = element;
          const std::optional<AttributeType> type = typeFromName(element.attribute("type").value());
          if (!numericFirst && type && numeric(*type))
            numericFirst = element;
        }
      }
      const pugi::xml_node chosen = numericFirst ? numericFirst : first;
      if (!chosen)
        fail(graph, "no node attribute titled '" + *titles[c] + "' for the positions");
      positionIds[c] = chosen.attribute("id").value();
      if (pugi::xml_node d = chosen.child("default"))
        positionDefaults[c] = d.text().get();
    }
    fromAttributes = true;
  }

  /// The index of a GEXF built-in (a node's label, an edge's label or weight) among the keys,
  /// unless a declared attribute already bears its name; then none, and it stays in the record.
  std::optional<std::size_t> builtIn(Class kind, const char *name, AttributeType type) {
    if (titles[static_cast<int>(kind)].count(name))
      return std::nullopt;
    std::vector<AttributeKey> &table = kind == Class::Node ? drawing.nodeKeys : drawing.edgeKeys;
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i].name == name && table[i].formatId.empty())
        return i;
    AttributeKey key;
    key.name = name;
    key.type = type;
    table.push_back(std::move(key));
    return table.size() - 1;
  }

  /// Attribute values go to the element's values, those of a node's position attributes to
  /// `positionValues` (x, y); timed ones (spells) stay in `extra`, the record's element.
  void readAttvalues(pugi::xml_node attvalues, Class kind, AttributeValues &values,
                     pugi::xml_node extra, pugi::xml_node *positionValues = nullptr) {
    pugi::xml_node kept;
    const auto &known = ids[static_cast<int>(kind)];
    for (pugi::xml_node value : attvalues.children()) {
      if (value.type() != pugi::node_element)
        continue;
      // GEXF 1.1 named the attribute with `id`, later versions with `for`.
      const pugi::xml_attribute of =
          value.attribute("for") ? value.attribute("for") : value.attribute("id");
      const auto it = known.find(of.value());
      const int coordinate = !positionValues                ? -1
                             : positionIds[0] == of.value() ? 0
                             : positionIds[1] == of.value() ? 1
                                                            : -1;
      if (std::strcmp(value.name(), "attvalue") == 0 && it == known.end() && coordinate < 0)
        fail(value, std::string("attvalue for undeclared ") +
                        (kind == Class::Node ? "node" : "edge") + " attribute '" + of.value() +
                        "'");
      const bool plain = std::strcmp(value.name(), "attvalue") == 0 &&
                         std::all_of(value.attributes_begin(), value.attributes_end(),
                                     [](const pugi::xml_attribute &a) {
                                       const std::string_view name = a.name();
                                       return name == "for" || name == "id" || name == "value";
                                     });
      if (plain && coordinate >= 0) {
        positionValues[coordinate] = value;
        continue;
      }
      if (plain) {
        values.emplace_back(it->second, value.attribute("value").value());
        continue;
      }
      if (!kept) {
        kept = extra.append_child("attvalues");
        for (pugi::xml_attribute a : attvalues.attributes())
          kept.append_copy(a);
      }
      kept.append_copy(value);
    }
  }

  void readNode(pugi::xml_node element) {
    Node node;
    if (!element.attribute("id"))
      fail(element, "a node without an id");
    node.id = element.attribute("id").value();
    for (const char *nested : {"nodes", "edges"})
      if (pugi::xml_node inner = element.child(nested))
        fail(inner,
             "node '" + node.id + "' holds nested nodes; hierarchical graphs are not supported");
    if (nodeIndex.find(node.id))
      fail(element, "duplicate node id '" + node.id + "'");

    extraDocument.reset();
    pugi::xml_node extra = extraDocument.append_child("node");
    for (pugi::xml_attribute a : element.attributes()) {
      if (std::strcmp(a.name(), "id") == 0)
        continue;
      if (std::strcmp(a.name(), "label") == 0)
        if (const auto label = builtIn(Class::Node, "label", AttributeType::String)) {
          node.values.emplace_back(*label, a.value());
          continue;
        }
      extra.append_copy(a);
    }
    pugi::xml_node positionValues[2];
    std::optional<PositionTexts> texts;
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element)
        continue;
      if (std::strcmp(child.name(), "attvalues") == 0) {
        readAttvalues(child, Class::Node, node.values, extra,
                      fromAttributes ? positionValues : nullptr);
      } else if (positionName == child.name() && !fromAttributes) {
        texts = readPosition(child, node.id);
        // What remains (z, for one) is written back around the position.
        pugi::xml_node rest = extra.append_copy(child);
        rest.remove_attribute("x");
        rest.remove_attribute("y");
      } else {
        extra.append_copy(child);
      }
    }
    if (fromAttributes)
      texts = attributePosition(element, node.id, positionValues);
    xml::keep<xml::Gexf>(node, std::move(texts), extraText(extra));
    if (const std::optional<std::string> problem = positionProblem(node, options))
      fail(element, *problem);
    nodes.push_back(std::move(node));
    nodeIndex.add(static_cast<std::uint32_t>(nodes.size() - 1));
  }

  /// The position in a node's values of the chosen attributes; one of them may come from its
  /// attribute's default, but a default alone does not place a node.
  std::optional<PositionTexts> attributePosition(pugi::xml_node element, const std::string &id,
                                                 const pugi::xml_node (&values)[2]) const {
    if (!values[0] && !values[1])
      return std::nullopt;
    std::optional<std::string> texts[2];
    for (int c = 0; c < 2; ++c)
      texts[c] = values[c] ? std::optional<std::string>(values[c].attribute("value").value())
                           : positionDefaults[c];
    const std::string &xTitle = options.positionNames.x, &yTitle = options.positionNames.y;
    if (!texts[0] || !texts[1])
      fail(element, "node '" + id + "' has " + (texts[0] ? xTitle : yTitle) + " but no " +
                        (texts[0] ? yTitle : xTitle) + " position");
    std::string bad;
    std::optional<PositionTexts> position = xml::readPosition(*texts[0], *texts[1], bad);
    const int which = finiteNumber(*texts[0]) ? 1 : 0;
    if (!position)
      fail(values[which] ? values[which] : element,
           "node '" + id + "' has a position that is not a finite number: '" + bad + "'");
    return position;
  }

  std::optional<PositionTexts> readPosition(pugi::xml_node element, const std::string &id) const {
    const pugi::xml_attribute x = element.attribute("x"), y = element.attribute("y");
    if (!x && !y)
      return std::nullopt;
    if (!x || !y)
      fail(element, "node '" + id + "' has a position without " + (x ? "y" : "x"));
    std::string bad;
    std::optional<PositionTexts> position = xml::readPosition(x.value(), y.value(), bad);
    if (!position)
      fail(element, "node '" + id + "' has a position that is not a finite number: '" + bad + "'");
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

  void readEdge(pugi::xml_node element) {
    Edge edge;
    edge.id = element.attribute("id").value();
    const std::string label = edge.id.empty() ? "an edge" : "edge '" + edge.id + "'";
    edge.source = edgeEnd(element, "source", label);
    edge.target = edgeEnd(element, "target", label);

    extraDocument.reset();
    pugi::xml_node extra = extraDocument.append_child("edge");
    for (pugi::xml_attribute a : element.attributes()) {
      const std::string_view name = a.name();
      if (name == "id" || name == "source" || name == "target")
        continue;
      // Other formats take the weight for a number, as GEXF declares it.
      if (name == "weight" && !finiteNumber(a.value()))
        fail(element, label + " has a weight that is not a finite number: '" + a.value() + "'");
      if (name == "label" || name == "weight") {
        const auto key = builtIn(Class::Edge, a.name(),
                                 name == "label" ? AttributeType::String : AttributeType::Double);
        if (key) {
          edge.values.emplace_back(*key, a.value());
          continue;
        }
      }
      extra.append_copy(a);
    }
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element)
        continue;
      if (std::strcmp(child.name(), "attvalues") == 0)
        readAttvalues(child, Class::Edge, edge.values, extra);
      else
        extra.append_copy(child);
    }
    xml::keep<xml::Gexf>(edge, extraText(extra));
    edges.push_back(std::move(edge));
  }

  const ReadOptions &options;
  const std::string *text = nullptr; ///< the whole text, when it is read whole
  Drawing drawing;
  pieces::BlockList<Node> nodes;
  pieces::BlockList<Edge> edges;
  pieces::NodeTable nodeIndex;
  pieces::LaterEnds laterEnds; ///< edge ends that name a node not read yet
  std::string positionName;
  bool fromAttributes = false;                         ///< positions from the chosen attributes
  std::string positionIds[2];                          ///< their ids, x then y
  std::optional<std::string> positionDefaults[2];      ///< and their defaults
  std::unordered_map<std::string, std::size_t> ids[2]; ///< attribute id to key index, per class
  std::unordered_set<std::string> titles[2];           ///< declared attribute titles, per class
  pugi::xml_document skeleton;      ///< the file less its nodes, edges and attribute declarations
  pugi::xml_document extraDocument; ///< scratch for one element's extra
  pugi::xml_document batchDocument; ///< the nodes and edges being read
  pugi::xml_document startDocument; ///< the file up to the graph's first node or edge
};

Drawing Reader::readStream(InputSource &input) {
  // The declarations before the first node or edge are those the nodes and edges are read with.
  std::size_t declared[2] = {0, 0};
  bool started = false;
  std::string rest = pieces::cutElements(
      input, {{"nodes", "node"}, {"edges", "edge"}},
      [&](const std::string &start) {
        started = true;
        pieces::loadPiece(startDocument, start, xmlParseFlags, 1);
        readDocument(startDocument);
        startDocument.reset();
        declared[0] = drawing.nodeKeys.size();
        declared[1] = drawing.edgeKeys.size();
      },
      [&](const std::string &batch) { readBatch(batch); });

  // The rest of the file, as the tree of the whole file has it less the nodes and edges.
  pugi::xml_document document;
  pieces::loadPiece(document, rest, xmlParseFlags, 1);
  std::string().swap(rest);
  if (!started) {
    readDocument(document);
    return finish();
  }
  // Its declarations are read again and must be the ones the nodes and edges were read with: an
  // attribute declared after the first node would have been missed. The keys the built-ins took
  // as the elements came follow the declared ones, as the whole read adds them.
  const Declarations before = declarations(declared);
  std::vector<AttributeKey> builtIns[2] = {
      {std::make_move_iterator(drawing.nodeKeys.begin() + declared[0]),
       std::make_move_iterator(drawing.nodeKeys.end())},
      {std::make_move_iterator(drawing.edgeKeys.begin() + declared[1]),
       std::make_move_iterator(drawing.edgeKeys.end())}};
  clearDeclarations();
  readDocument(document);
  const std::size_t again[2] = {drawing.nodeKeys.size(), drawing.edgeKeys.size()};
  if (again[0] != declared[0] || again[1] != declared[1] || !same(before, declarations(again)))
    throw ReadWhole();
  for (AttributeKey &key : builtIns[0])
    drawing.nodeKeys.push_back(std::move(key));
  for (AttributeKey &key : builtIns[1])
    drawing.edgeKeys.push_back(std::move(key));
  laterEnds.resolve(nodeIndex, edges);
  return finish();
}

class Writer {
public:
  Writer(const Drawing &drawing, unsigned threads)
      : drawing(drawing), same(recordOf<xml::DrawingRecord<xml::Gexf>>(drawing) != nullptr),
        threads(threads) {}

  void write(std::ostream &stream) {
    checkDistinctWrittenIds(drawing);
    skeletonRoot = xml::parsedSkeleton<xml::Gexf>(drawing, skeleton, "gexf");
    if (const pugi::xml_node meta = skeleton.child("crossweave")) {
      positionIds[0] = meta.attribute("x").value();
      positionIds[1] = meta.attribute("y").value();
      fromAttributes = !positionIds[0].empty() && !positionIds[1].empty();
    }

    // A drawing from elsewhere is written in 1.2draft, which Gephi and NetworkX both read.
    root = xml::startRoot(out, "gexf", skeletonRoot, [](pugi::xml_node fresh) {
      fresh.append_attribute("xmlns").set_value("http://www.gexf.net/1.2draft");
      fresh.append_attribute("xmlns:viz").set_value("http://www.gexf.net/1.2draft/viz");
      fresh.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
      fresh.append_attribute("xsi:schemaLocation")
          .set_value("http://www.gexf.net/1.2draft http://www.gexf.net/1.2draft/gexf.xsd");
      fresh.append_attribute("version").set_value("1.2");
      fresh.append_child("meta").append_child("creator").text().set("crossweave");
    });
    const bool anyPosition = std::any_of(drawing.nodes.begin(), drawing.nodes.end(),
                                         [](const Node &n) { return n.position.has_value(); });
    const std::string prefix = vizPrefix(root);
    if (anyPosition && !fromAttributes && !root.attribute(("xmlns:" + prefix).c_str()))
      root.append_attribute(("xmlns:" + prefix).c_str()).set_value(vizNamespace(root).c_str());
    positionName = prefix + ":position";

    xml::writeSkeletonChildren(root, skeletonRoot,
                               [&](pugi::xml_node graph) { writeGraph(graph); });

    frame.write(out, stream, [&](std::size_t slot, unsigned depth) {
      if (slot == 0)
        writeNodes(stream, depth);
      else
        writeEdges(stream, depth);
    });
  }

private:
  /// A key that is GEXF's own label or weight rather than a declared attribute: a declared one
  /// read from GEXF carries its attribute id.
  std::optional<std::size_t> builtIn(const std::vector<AttributeKey> &keys, const char *name,
                                     bool numericOnly) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i].name == name && !(same && !keys[i].formatId.empty()) &&
          (!numericOnly || numeric(keys[i].type)))
        return i;
    return std::nullopt;
  }

  /// Whether every value of edge key `key`, and its default, is a finite number.
  bool weightsAreNumbers(std::size_t key) const {
    const std::optional<std::string> &fallback = drawing.edgeKeys[key].defaultValue;
    if (fallback && !finiteNumber(*fallback))
      return false;
    return std::all_of(drawing.edges.begin(), drawing.edges.end(), [&](const Edge &e) {
      return std::all_of(e.values.begin(), e.values.end(), [&](const AttributeValues::Entry &v) {
        return v.first != key || finiteNumber(v.second).has_value();
      });
    });
  }

  void writeGraph(pugi::xml_node skeletonGraph) {
    pugi::xml_node graph = root.append_child("graph");
    const bool mutual =
        std::strcmp(skeletonGraph.attribute("defaultedgetype").value(), "mutual") == 0;
    graph.append_attribute("defaultedgetype")
        .set_value(drawing.directed ? (mutual ? "mutual" : "directed") : "undirected");
    for (pugi::xml_attribute a : skeletonGraph.attributes())
      if (std::strcmp(a.name(), "defaultedgetype") != 0)
        graph.append_copy(a);
    // Ids the program makes ("c0") are no integers.
    if (pugi::xml_attribute idType = graph.attribute("idtype");
        idType && std::strcmp(idType.value(), "integer") == 0 &&
        !std::all_of(drawing.nodes.begin(), drawing.nodes.end(),
                     [](const Node &n) { return integerText(n.id); }))
      idType.set_value("string");
    if (!skeletonGraph)
      graph.append_attribute("mode").set_value("static");

    nodeLabel = builtIn(drawing.nodeKeys, "label", false);
    edgeLabel = builtIn(drawing.edgeKeys, "label", false);
    edgeWeight = builtIn(drawing.edgeKeys, "weight", true);
    // GEXF's weight is a finite number, which the reader holds it to: a numeric key whose
    // values are not all numbers (a double "1.`0" read from GraphML) is written as the declared
    // attribute it is instead, so that the file can be read back.
    if (edgeWeight && !weightsAreNumbers(*edgeWeight))
      edgeWeight.reset();

    // The file's attribute blocks, in their order, each with the stubs of its attributes; the
    // first static one of each class takes the keys the file did not declare.
    std::unordered_map<std::string, std::pair<pugi::xml_node, pugi::xml_node>> stubs[2];
    pugi::xml_node firstBlock[2];
    for (pugi::xml_node block : skeletonGraph.children("attributes")) {
      const std::string_view kind = block.attribute("class").value();
      const bool edges = kind == "edge";
      if (!edges && kind != "node" && !kind.empty()) {
        // Another class's declarations ("graph") are kept whole and get none of ours.
        graph.append_copy(block);
        continue;
      }
      pugi::xml_node written = graph.append_child("attributes");
      for (pugi::xml_attribute a : block.attributes())
        written.append_copy(a);
      for (pugi::xml_node stub : block.children("attribute")) {
        stubs[edges].emplace(stub.attribute("id").value(), std::make_pair(written, stub));
        if (!edges && fromAttributes &&
            (positionIds[0] == stub.attribute("id").value() ||
             positionIds[1] == stub.attribute("id").value()))
          writePositionAttribute(written, stub);
      }
      for (pugi::xml_node other : block.children())
        if (std::strcmp(other.name(), "attribute") != 0)
          written.append_copy(other);
      // New keys (the crossing mark) go in a static block: in a dynamic one, readers such as
      // NetworkX's want a start and an end on every value.
      const std::string_view mode = block.attribute("mode").value();
      if (!firstBlock[edges] && mode != "dynamic")
        firstBlock[edges] = written;
    }
    writeAttributes(graph, drawing.nodeKeys, {nodeLabel}, "node", stubs[0], firstBlock[0], nodeIds);
    writeAttributes(graph, drawing.edgeKeys, {edgeLabel, edgeWeight}, "edge", stubs[1],
                    firstBlock[1], edgeIds);
    for (pugi::xml_node child : skeletonGraph.children())
      if (std::strcmp(child.name(), "attributes") != 0)
        graph.append_copy(child);

    frame.addSlot(graph.append_child("nodes"));
    frame.addSlot(graph.append_child("edges"));
  }

  /// The declaration of a position attribute as the file had it; an integer one becomes double
  /// when some position (a crossing's) is no integer.
  void writePositionAttribute(pugi::xml_node block, pugi::xml_node declaration) const {
    pugi::xml_node element = block.append_copy(declaration);
    const std::optional<AttributeType> type = typeFromName(element.attribute("type").value());
    if (type != AttributeType::Int && type != AttributeType::Long)
      return;
    const bool x = positionIds[0] == element.attribute("id").value();
    for (const Node &n : drawing.nodes)
      if (n.position && !integerText(xml::coordinateText<xml::Gexf>(n, x))) {
        element.attribute("type").set_value("double");
        return;
      }
  }

  /// What one thread formats with: scratch documents of its own.
  struct Scratch {
    pugi::xml_document extra, piece;
    std::size_t nextEdgeId = 0; ///< the number its run's next edge without an id starts from
  };
  /// Elements a thread formats at a time.
  static constexpr std::size_t runLength = 2048;
  static std::size_t runs(std::size_t n) { return (n + runLength - 1) / runLength; }

  /// Writes the elements [0, count) by `print(i, scratch, text)`, runs of them on threads, in
  /// order; an element that fails is not written, and neither is anything after it. Each run
  /// becomes UTF-8 on its thread: elements begin and end with ASCII, so no sequence spans two
  /// of them, and a run converts as its elements one by one would.
  template <typename Print>
  void writeRuns(std::ostream &stream, std::size_t count, const Print &print) const {
    const unsigned threads = workThreads(this->threads);
    std::unique_ptr<Scratch[]> scratch(new Scratch[threads]);
    inOrder<std::string>(
        runs(count), threads, 2 * std::size_t(threads),
        [&](unsigned worker, std::size_t k, std::string &text) {
          try {
            for (std::size_t i = k * runLength; i < std::min(count, (k + 1) * runLength); ++i)
              print(i, scratch[worker], text);
          } catch (...) {
            text = utf8OrLatin1(std::move(text));
            throw;
          }
          text = utf8OrLatin1(std::move(text));
        },
        [&](std::size_t, std::string &text) {
          stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        });
  }

  void writeNodes(std::ostream &stream, unsigned depth) const {
    writeRuns(stream, drawing.nodes.size(), [&](std::size_t i, Scratch &s, std::string &text) {
      const Node &node = drawing.nodes[i];
      pugi::xml_node element = s.piece.append_child("node");
      element.append_attribute("id").set_value(node.id.c_str());
      try {
        writeElement(element, xml::parsedExtra<xml::Gexf>(node, s.extra), node.values, nodeIds,
                     {{nodeLabel, "label"}}, "node", &node);
      } catch (...) {
        s.piece.remove_child(element);
        throw;
      }
      StreamedDocument::printElement(element, text, depth);
      s.piece.remove_child(element);
    });
  }

  void writeEdges(std::ostream &stream, unsigned depth) const {
    // GEXF wants every edge to have an id; those without one get the first free number. The
    // numbers are counted ahead, the one each run starts from, so that runs are written apart.
    // Only ids that are such numbers can be taken (and none is needed when every edge has one).
    std::unordered_set<std::string> edgeIdsTaken;
    const auto number = [](const std::string &id) {
      return !id.empty() && (id.size() == 1 || id[0] != '0') &&
             std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (std::any_of(drawing.edges.begin(), drawing.edges.end(),
                    [](const Edge &e) { return e.id.empty(); }))
      for (const Edge &edge : drawing.edges)
        if (number(edge.id))
          edgeIdsTaken.insert(edge.id);
    const auto freeId = [&](std::size_t &next) {
      std::string id;
      do
        id = std::to_string(next++);
      while (edgeIdsTaken.count(id));
      return id;
    };
    std::vector<std::size_t> runStart(runs(drawing.edges.size()));
    std::size_t next = 0;
    for (std::size_t i = 0; i < drawing.edges.size(); ++i) {
      if (i % runLength == 0)
        runStart[i / runLength] = next;
      if (drawing.edges[i].id.empty())
        freeId(next);
    }
    writeRuns(stream, drawing.edges.size(), [&](std::size_t i, Scratch &s, std::string &text) {
      const Edge &edge = drawing.edges[i];
      if (i % runLength == 0)
        s.nextEdgeId = runStart[i / runLength];
      checkEdgeEnds(drawing, edge);
      pugi::xml_node element = s.piece.append_child("edge");
      const std::string id = edge.id.empty() ? freeId(s.nextEdgeId) : edge.id;
      element.append_attribute("id").set_value(id.c_str());
      element.append_attribute("source").set_value(drawing.nodes[edge.source].id.c_str());
      element.append_attribute("target").set_value(drawing.nodes[edge.target].id.c_str());
      try {
        writeElement(element, xml::parsedExtra<xml::Gexf>(edge, s.extra), edge.values, edgeIds,
                     {{edgeLabel, "label"}, {edgeWeight, "weight"}}, "edge");
      } catch (...) {
        s.piece.remove_child(element);
        throw;
      }
      StreamedDocument::printElement(element, text, depth);
      s.piece.remove_child(element);
    });
  }

  void writeAttributes(
      pugi::xml_node graph, const std::vector<AttributeKey> &keys,
      const std::vector<std::optional<std::size_t>> &builtIns, const char *domain,
      const std::unordered_map<std::string, std::pair<pugi::xml_node, pugi::xml_node>> &stubs,
      pugi::xml_node block, std::vector<std::string> &ids) {
    std::unordered_set<std::string> taken;
    for (const auto &[id, stub] : stubs)
      taken.insert(id);
    if (same)
      for (const AttributeKey &key : keys)
        taken.insert(key.formatId);
    std::unordered_set<std::string> used;
    std::size_t next = 0;
    ids.assign(keys.size(), std::string());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (std::find(builtIns.begin(), builtIns.end(), std::optional<std::size_t>(i)) !=
          builtIns.end())
        continue;
      const AttributeKey &key = keys[i];
      std::string id;
      if (same && !key.formatId.empty() && !used.count(key.formatId))
        id = key.formatId;
      else
        do
          id = std::to_string(next++);
        while (taken.count(id) || used.count(id));
      used.insert(id);
      ids[i] = id;

      const auto stub = same ? stubs.find(key.formatId) : stubs.end();
      pugi::xml_node parent = stub != stubs.end() ? stub->second.first : block;
      if (!parent) {
        // The graph holds only attribute blocks yet, so a new one still comes before the nodes.
        parent = block = graph.append_child("attributes");
        parent.append_attribute("class").set_value(domain);
        parent.append_attribute("mode").set_value("static");
      }
      pugi::xml_node element = parent.append_child("attribute");
      element.append_attribute("id").set_value(id.c_str());
      // Another format's edge "key" is a multigraph's key (node-link JSON's, DOT's): GEXF has
      // none, and NetworkX keeps it as "networkx_key" (as "key" it clashes with its own).
      const bool multigraphKey = !same && std::strcmp(domain, "edge") == 0 && key.name == "key";
      element.append_attribute("title").set_value(multigraphKey ? "networkx_key"
                                                                : key.name.c_str());
      const pugi::xml_node from = stub != stubs.end() ? stub->second.second : pugi::xml_node();
      const pugi::xml_attribute ownType = from.attribute("type");
      element.append_attribute("type").set_value(
          key.type == AttributeType::String && ownType ? ownType.value() : typeName(key.type));
      for (pugi::xml_attribute a : from.attributes()) {
        const std::string_view name = a.name();
        if (name != "id" && name != "type")
          element.append_copy(a);
      }
      if (key.defaultValue)
        element.append_child("default").text().set(key.defaultValue->c_str());
      for (pugi::xml_node child : from.children())
        element.append_copy(child);
    }
  }

  /// Built-ins as attributes (in their fixed order), the other values as attvalues, then the
  /// extra's own content, with the position of `node` (for a node) where the file had it.
  void
  writeElement(pugi::xml_node element, pugi::xml_node extra, const AttributeValues &values,
               const std::vector<std::string> &ids,
               const std::vector<std::pair<std::optional<std::size_t>, const char *>> &builtIns,
               const char *what, const Node *node = nullptr) const {
    const bool position = node && node->position;
    std::vector<const std::string *> builtInValues(builtIns.size(), nullptr);
    pugi::xml_node attvalues;
    if (fromAttributes && position) {
      attvalues = element.append_child("attvalues");
      for (int c = 0; c < 2; ++c) {
        pugi::xml_node attvalue = attvalues.append_child("attvalue");
        attvalue.append_attribute("for").set_value(positionIds[c].c_str());
        attvalue.append_attribute("value").set_value(
            xml::coordinateText<xml::Gexf>(*node, c == 0).c_str());
      }
    }
    for (const auto &[index, value] : values) {
      if (index >= ids.size())
        throw undeclaredValue(what, index);
      const auto builtIn = std::find_if(builtIns.begin(), builtIns.end(),
                                        [key = index](const auto &b) { return b.first == key; });
      if (builtIn != builtIns.end()) {
        const std::size_t slot = static_cast<std::size_t>(builtIn - builtIns.begin());
        if (!builtInValues[slot])
          builtInValues[slot] = &value;
        continue;
      }
      if (!attvalues)
        attvalues = element.append_child("attvalues");
      pugi::xml_node attvalue = attvalues.append_child("attvalue");
      attvalue.append_attribute("for").set_value(ids[index].c_str());
      attvalue.append_attribute("value").set_value(value.c_str());
    }
    for (std::size_t slot = 0; slot < builtIns.size(); ++slot)
      if (builtInValues[slot])
        element.append_attribute(builtIns[slot].second).set_value(builtInValues[slot]->c_str());
    for (pugi::xml_attribute a : extra.attributes())
      if (!element.attribute(a.name()))
        element.append_copy(a);
    bool positionWritten = false;
    for (pugi::xml_node child : extra.children()) {
      if (std::strcmp(child.name(), "attvalues") == 0) {
        if (!attvalues)
          attvalues = element.append_child("attvalues");
        for (pugi::xml_node value : child.children())
          attvalues.append_copy(value);
      } else if (positionName == child.name() && !fromAttributes) {
        writePosition(element, child, node);
        positionWritten = true;
      } else {
        element.append_copy(child);
      }
    }
    if (!positionWritten && !fromAttributes)
      writePosition(element, pugi::xml_node(), node);
  }

  /// x and y first, then what the file held beside them (z).
  void writePosition(pugi::xml_node element, pugi::xml_node kept, const Node *node) const {
    const bool position = node && node->position;
    if (!position && !kept)
      return;
    pugi::xml_node written = element.append_child(positionName.c_str());
    if (position) {
      written.append_attribute("x").set_value(xml::coordinateText<xml::Gexf>(*node, true).c_str());
      written.append_attribute("y").set_value(xml::coordinateText<xml::Gexf>(*node, false).c_str());
    }
    for (pugi::xml_attribute a : kept.attributes())
      written.append_copy(a);
  }

  const Drawing &drawing;
  const bool same;        ///< read from GEXF, so the attributes' ids are GEXF's own
  const unsigned threads; ///< that the nodes and edges are written on (0: one per core)
  pugi::xml_document skeleton, out;
  StreamedDocument frame;
  pugi::xml_node skeletonRoot, root;
  std::string positionName;
  bool fromAttributes = false; ///< positions go to the attributes they were read from
  std::string positionIds[2];  ///< theirs, x then y
  std::optional<std::size_t> nodeLabel, edgeLabel, edgeWeight;
  std::vector<std::string> nodeIds, edgeIds;
};

} // namespace

Drawing readGexfSource(InputSource &source, const ReadOptions &options) {
  try {
    Reader reader(options);
    return reader.readStream(source);
  } catch (const ReadWhole &) {
  }
  // What the pieces could not settle, the whole text does (and names the first fault).
  const std::string text = source.wholeText();
  return readGexfWhole(text, options);
}

Drawing readGexfWhole(const std::string &text, const ReadOptions &options) {
  Reader reader(options);
  return reader.readWhole(text);
}

Drawing readGexf(const std::string &text, const ReadOptions &options) {
  TextSource source(text);
  return readGexfSource(source, options);
}

void writeGexf(const Drawing &drawing, const WriteOptions &options, std::ostream &out) {
  Writer(drawing, options.threads).write(out);
}

std::string writeGexf(const Drawing &drawing, const WriteOptions &options) {
  return writtenText(writeGexf, drawing, options);
}

PositionNames gexfPositionNames(const std::string &coordinates) {
  return namePair(coordinates, "GEXF", "node attribute titles");
}

std::vector<std::string> gexfReservedNames(const PositionNames &positions) {
  return withPositionNames({}, positions);
}

} // namespace crossweave::io
