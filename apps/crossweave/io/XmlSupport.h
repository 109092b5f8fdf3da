// What the two pugixml formats, GraphML and GEXF, share: parsing with error positions, element
// text, XML-whitespace numbers and the written document's frame.
#pragma once

#include "Drawing.h"

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <ostream>

namespace crossweave::io {

/// Whitespace-only text is kept only where it is an element's whole content (a data value), so
/// indentation never turns into content.
constexpr unsigned xmlParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

/// How deep elements may nest in a GraphML or GEXF file (yEd's graphics take about ten levels).
constexpr int maxXmlDepth = 256;

/// The deepest level at which written elements are still indented (the root is level 0). Each
/// line is indented by two spaces per level, so that content nested deep and wide (kept as
/// read) would be written back many times larger than it came: an element whose content goes
/// deeper than this is written on one line instead, as large as it was read.
constexpr unsigned maxIndentedDepth = 12;

/// Parses `text` into `document`; throws FormatError "malformed XML: ..." at the fault's place,
/// and for text that is no UTF-8 (unless it declares another encoding) or nests deeper than
/// maxXmlDepth.
void loadXml(pugi::xml_document &document, const std::string &text);
/// Throws FormatError with `message` at the '<' of element `at` of `text`.
[[noreturn]] void failAtElement(const std::string &text, pugi::xml_node at,
                                const std::string &message);
/// The element written out whole, without indentation.
std::string elementText(pugi::xml_node element);
/// `s` without the XML whitespace around it.
std::string_view trimmed(std::string_view s);
/// The finite number `s` spells (XML whitespace around it allowed), or none.
std::optional<double> finiteNumber(std::string_view s);
/// The element's text for an element's `extra`, or "" when it holds no attribute and no child.
std::string extraText(pugi::xml_node extra);
/// Node ids to node indices, keyed by the document's own text (which outlives the reading).
/// Files mostly list an edge's ends near the ends of the edge before, so the nodes next to the
/// last one found are tried before the table.
class NodeIds {
public:
  void reserve(std::size_t n) {
    index.reserve(n);
    ids.reserve(n);
  }
  /// Adds the next node's id; false when another node has it.
  bool add(std::string_view id) {
    if (!index.emplace(id, static_cast<std::uint32_t>(ids.size())).second)
      return false;
    ids.push_back(id);
    return true;
  }
  /// The index of the node with `id`, if there is one.
  std::optional<std::uint32_t> find(std::string_view id) const {
    for (std::uint32_t near : {last + 1, last, last + 2})
      if (near < ids.size() && ids[near] == id)
        return last = near;
    const auto it = index.find(id);
    if (it == index.end())
      return std::nullopt;
    return last = it->second;
  }

private:
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::vector<std::string_view> ids;
  mutable std::uint32_t last = 0;
};

/// The node that attribute `which` ("source" or "target") of edge element `edge` names, as
/// `nodeIds` maps ids; throws at the edge, naming it by `label`, when there is none.
std::uint32_t edgeEnd(const std::string &text, pugi::xml_node edge, const char *which,
                      const std::string &label, const NodeIds &nodeIds);
/// The name of `type` in both XML formats, which differ only in `intName`, their name of Int.
const char *typeName(AttributeType type, const char *intName);
/// The type named `name` (none or "string": String), `intNames` being the format's names of
/// Int; none for the types the model has no match for.
std::optional<AttributeType> typeFromName(std::string_view name,
                                          std::initializer_list<std::string_view> intNames);
/// An element's extra parsed into `scratch`; null when it is empty or no XML.
pugi::xml_node parsedExtra(const std::string &extra, pugi::xml_document &scratch);
/// Throws FormatError when `edge` names a node index past the drawing's nodes.
void checkEdgeEnds(const Drawing &drawing, const Edge &edge);
/// Throws FormatError when two node ids would be written as one: ids that are no UTF-8 are
/// written as Latin-1 text, which may meet another id written so.
void checkDistinctWrittenIds(const Drawing &drawing);
/// The FormatError for a `what` ("graph", "node", "edge") value of undeclared attribute `index`.
FormatError undeclaredValue(const char *what, std::size_t index);
/// Gives `out` an XML declaration and a root element `rootName`, and returns the root.
pugi::xml_node startDocument(pugi::xml_document &out, const char *rootName);
/// The text of a written document, indented by two spaces (on one line when its elements nest
/// deeper than maxIndentedDepth), in UTF-8.
std::string documentText(const pugi::xml_document &out);

/// A written document whose bulk (nodes, edges) is streamed: the frame is built as a small
/// document with slots in it, and each slot's content is printed element by element in its place,
/// so that the whole output never exists as a tree or a string.
class StreamedDocument {
public:
  /// Appends slot number `slots` (counting from 0) as the last child of `parent`.
  void addSlot(pugi::xml_node parent);
  /// Writes the frame of `out` to `stream`, calling `fill(k, depth)` where slot k stands; `depth`
  /// is the indentation depth of the slot's children.
  void write(const pugi::xml_document &out, std::ostream &stream,
             const std::function<void(std::size_t, unsigned)> &fill) const;
  /// Prints `element` at indentation depth `depth`, as the frame's own elements are printed (on
  /// one line when its content reaches deeper than maxIndentedDepth).
  static void printElement(pugi::xml_node element, std::ostream &stream, unsigned depth);

private:
  std::vector<pugi::xml_node> slots;
};

} // namespace crossweave::io
