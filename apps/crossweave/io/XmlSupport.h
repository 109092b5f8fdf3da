// SPDX-License-Identifier: MIT
// What the two pugixml formats, GraphML and GEXF, share: the records of what they keep as XML
// text, parsing with error positions, element text, XML-whitespace numbers, the written
// document's frame and the writers' use of their own records.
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
#include <type_traits>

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
/// The name of `type` in both XML formats, which differ only in `intName`, their name of Int.
const char *typeName(AttributeType type, const char *intName);
/// The type named `name` (none or "string": String), `intNames` being the format's names of
/// Int; none for the types the model has no match for.
std::optional<AttributeType> typeFromName(std::string_view name,
                                          std::initializer_list<std::string_view> intNames);
/// How many levels of elements lie below `top` (0 for an element without element children).
unsigned levelsBelow(pugi::xml_node top);
/// An element's extra parsed into `scratch`; null when it is empty or no XML.
pugi::xml_node parsedExtra(const std::string &extra, pugi::xml_document &scratch);
/// Throws FormatError when `edge` names a node index past the drawing's nodes.
void checkEdgeEnds(const Drawing &drawing, const Edge &edge);
/// Throws FormatError when two node ids would be written as one: ids that are no UTF-8 are
/// written as Latin-1 text, which may meet another id written so.
void checkDistinctWrittenIds(const Drawing &drawing);
/// The FormatError for a `what` ("graph", "node", "edge") value of undeclared attribute `index`.
FormatError undeclaredValue(const char *what, std::size_t index);
/// Appends `text` up to its first NUL byte (where an XML text ends) as the XML printer writes
/// it in an attribute value (else in element text): '&' and '<' escaped, and '"' in attributes,
/// '>' in text; control characters as character references, but for tab, line feed and carriage
/// return in text. Everything else, other bytes above 127 too, is written as it is.
void appendEscaped(std::string &out, std::string_view text, bool attribute);
/// Appends the indentation of a printed line at `depth`: two spaces a level.
inline void appendIndent(std::string &out, unsigned depth) {
  out.append(2 * std::size_t(depth), ' ');
}
/// Gives `out` an XML declaration and a root element `rootName`, and returns the root.
pugi::xml_node startDocument(pugi::xml_document &out, const char *rootName);
/// The text of a written document, indented by two spaces (on one line when its elements nest
/// deeper than maxIndentedDepth), in UTF-8.
std::string documentText(const pugi::xml_document &out);

namespace xml {

/// The two formats, as tags of their record types: a GraphML drawing's records are no GEXF
/// writer's, though both hold XML text.
struct Graphml;
struct Gexf;

/// What an XML format keeps of the whole file: the skeleton, the file less its nodes, edges and
/// what the model maps (with a <crossweave> element before it that notes where positions were),
/// as XML text.
template <typename Format> struct DrawingRecord : FormatRecord { std::string skeleton; };

/// What an XML format keeps of a node: its position's texts, and the element with what the model
/// does not map (attributes, data or children such as yEd's graphics), as XML text ("" for none).
template <typename Format> struct NodeRecord : FormatRecord {
  std::optional<PositionTexts> position;
  std::string extra;
};

/// What an XML format keeps of a node with nothing but its position's texts, where both are
/// their numbers' shortest forms padded with zeros ("292.319490"): a fraction of NodeRecord.
template <typename Format> struct PaddedPositionRecord : FormatRecord {
  Position read;
  ZeroPadding x, y;
};

/// What an XML format keeps of an edge: the element with what the model does not map.
template <typename Format> struct EdgeRecord : FormatRecord { std::string extra; };

/// The position that the texts `x` and `y` spell (XML whitespace around them left aside), with
/// those texts; none when one of them is no finite number, which `bad` then holds.
std::optional<PositionTexts> readPosition(std::string_view x, std::string_view y, std::string &bad);

/// Gives `node` its position from `texts`, and a record of `Format` when there is anything to
/// keep: the texts only where the writer would not give the same ones afresh.
template <typename Format>
void keep(Node &node, std::optional<PositionTexts> texts,
          std::string extra) { // NOLINT(performance-unnecessary-value-param): moved from
  if (texts) {
    node.position = texts->read;
    if (texts->formattedAfresh())
      texts.reset();
  }
  if (!texts && extra.empty())
    return;
  if (texts && extra.empty()) {
    const std::optional<ZeroPadding> x = ZeroPadding::of(texts->x, texts->read.x),
                                     y = ZeroPadding::of(texts->y, texts->read.y);
    if (x && y) {
      PaddedPositionRecord<Format> padded;
      padded.read = texts->read;
      padded.x = *x;
      padded.y = *y;
      node.record = SharedRecord::make(std::move(padded));
      return;
    }
  }
  NodeRecord<Format> record;
  record.position = std::move(texts);
  record.extra = std::move(extra);
  node.record = SharedRecord::make(std::move(record));
}

/// Gives `edge` a record of `Format` when `extra` is not empty.
template <typename Format>
void keep(Edge &edge,
          std::string extra) { // NOLINT(performance-unnecessary-value-param): moved from
  if (extra.empty())
    return;
  EdgeRecord<Format> record;
  record.extra = std::move(extra);
  edge.record = SharedRecord::make(std::move(record));
}

/// The position texts a node read from `Format` still holds for its position, or none.
template <typename Format> std::optional<PositionTexts> positionTexts(const Node &node) {
  if (const auto *record = recordOf<NodeRecord<Format>>(node))
    if (record->position && record->position->of(node.position))
      return *record->position;
  if (const auto *padded = recordOf<PaddedPositionRecord<Format>>(node))
    if (node.position && samePosition(*node.position, padded->read))
      return PositionTexts{padded->read, padded->x.text(padded->read.x),
                           padded->y.text(padded->read.y)};
  return std::nullopt;
}

/// The XML text a node or edge read from `Format` keeps ("" for none).
template <typename Format, typename Element> const std::string &extraText(const Element &element) {
  static const std::string none;
  using Record =
      std::conditional_t<std::is_same_v<Element, Node>, NodeRecord<Format>, EdgeRecord<Format>>;
  const auto *record = recordOf<Record>(element);
  return record ? record->extra : none;
}

/// The text a writer of `Format` gives coordinate x (else y) of `position`, which is node
/// `node`'s: the file's own while the node keeps the position it was read with, else the number
/// formatted afresh.
template <typename Format> std::string coordinateText(const Node &node, bool x);

/// An element's kept XML parsed into `scratch`; null when it keeps none for `Format`.
template <typename Format, typename Element>
pugi::xml_node parsedExtra(const Element &element, pugi::xml_document &scratch);

/// The skeleton a drawing read from `Format` keeps, parsed into `skeleton`; null for a drawing
/// from elsewhere. `rootName` is the format's root element, which the skeleton holds after the
/// <crossweave> note (skeleton.child("crossweave"), empty when there is none).
template <typename Format>
pugi::xml_node parsedSkeleton(const Drawing &drawing, pugi::xml_document &skeleton,
                              const char *rootName);

/// The written document's root element `rootName` with the attributes of `skeletonRoot` (the
/// file's namespaces), or, for a drawing from elsewhere, those `fresh` gives it.
pugi::xml_node startRoot(pugi::xml_document &out, const char *rootName, pugi::xml_node skeletonRoot,
                         const std::function<void(pugi::xml_node)> &fresh);

/// Writes the children of `skeletonRoot` to `root`, the first <graph> by `writeGraph` (and an
/// empty skeleton graph when there is none), the others but those named `skipped` as copies.
void writeSkeletonChildren(pugi::xml_node root, pugi::xml_node skeletonRoot,
                           const std::function<void(pugi::xml_node)> &writeGraph,
                           std::initializer_list<std::string_view> skipped = {});

} // namespace xml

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
  /// As printElement, appended to `out`, its bytes as the parser holds them (not made UTF-8).
  static void printElement(pugi::xml_node element, std::string &out, unsigned depth);

private:
  std::vector<pugi::xml_node> slots;
};

} // namespace crossweave::io
