// SPDX-License-Identifier: MIT
// Parsing, positions and writing shared by the GraphML and GEXF formats.
#include "XmlSupport.h"

#include "Drawing.h"
#include "NumberText.h"
#include "TextPositions.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace crossweave::io {
namespace {

/// Line and column of pugixml's `offset`, which is negative where it knows none.
std::pair<long, long> xmlLineColumn(const std::string &text, std::ptrdiff_t offset) {
  // The zeros cannot be taken for a real place, as `lineColumn` counts both line and column from
  // 1.
  if (offset < 0)
    return {0, 0};
  return lineColumn(text, static_cast<std::size_t>(offset));
}

// Whether the text starts as UTF-16 or UTF-32 do, or declares Latin-1: the encodings pugixml
// converts on its own. Any other text must be UTF-8, whatever it declares.
bool otherEncoding(const std::string &text) {
  // FE and FF start the UTF-16 byte order marks and occur nowhere in UTF-8. A NUL among the first
  // two bytes shows wide characters without a mark: '<' is 3C 00 or 00 3C in UTF-16.
  if (text.size() >= 2 &&
      (static_cast<unsigned char>(text[0]) == 0xFE || static_cast<unsigned char>(text[0]) == 0xFF ||
       text[0] == '\0' || text[1] == '\0'))
    return true;
  if (text.compare(0, 5, "<?xml") != 0)
    return false;
  const std::size_t end = text.find("?>");
  const std::size_t at = text.find("encoding", 0);
  if (end == std::string::npos || at == std::string::npos || at > end)
    return false;
  // `at` lies before `end` and the word "encoding" holds no '?', so `at + 8` is at most `end` and
  // the length cannot wrap below zero.
  std::string declared = text.substr(at + 8, end - at - 8);
  std::string name;
  for (char c : declared)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "iso-8859-1" || name == "latin1" || name == "latin-1";
}

} // namespace

// Three checks in a fixed order, each throwing FormatError: the encoding, the syntax, then the
// depth. The encoding has to be checked here because pugixml takes malformed UTF-8 without an
// error.
void loadXml(pugi::xml_document &document, const std::string &text) {
  // Text that pugixml does not convert must be UTF-8: written back, it is declared so.
  if (!otherEncoding(text)) {
    const std::size_t bad = invalidUtf8(text);
    if (bad != std::string::npos) {
      const auto [line, column] = lineColumn(text, bad);
      throw FormatError("the file is not valid UTF-8 (as it declares or XML assumes)", line,
                        column);
    }
  }
  // `load_buffer` parses a copy, so `text` stays as it was and can still be searched for lines and
  // columns afterwards.
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), xmlParseFlags);
  if (!parsed) {
    const auto [line, column] = xmlLineColumn(text, parsed.offset);
    throw FormatError(std::string("malformed XML: ") + parsed.description(), line, column);
  }
  // Deeply nested elements would be written back with an indentation per level; beyond a
  // stated depth the file is refused.
  std::vector<std::pair<pugi::xml_node, int>> pending{{document.document_element(), 1}};
  // The walk keeps its own stack, so a deeply nested file cannot exhaust the call stack. The root
  // counts as 1, so an element at exactly `maxXmlDepth` is still taken. The entry is copied out
  // before `pop_back`, which would otherwise leave it dangling.
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > maxXmlDepth)
      failAtElement(text, node,
                    "elements nest deeper than " + std::to_string(maxXmlDepth) +
                        " levels, the most this reader takes");
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element)
        pending.emplace_back(child, depth + 1);
  }
}

void failAtElement(const std::string &text, pugi::xml_node at, const std::string &message) {
  // pugixml points at the element's name; the column names its '<'.
  const std::ptrdiff_t offset = at.offset_debug();
  // Only a positive offset is moved back, so an unknown, negative one still gives 0, 0. In
  // `<a><b/></a>` the name of b is at offset 4 and its '<' at 3, which is column 4.
  const auto [line, column] = xmlLineColumn(text, offset > 0 ? offset - 1 : offset);
  throw FormatError(message, line, column);
}

// The raw format adds no indentation or line ends, so text kept this way can be parsed and written
// again without gaining white space.
std::string elementText(pugi::xml_node element) {
  std::ostringstream out;
  element.print(out, "", pugi::format_raw);
  return out.str();
}

// The result points into the caller's characters and must not outlive them. Text of nothing but
// white space gives an empty view.
std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && space(s.back()))
    s.remove_suffix(1);
  return s;
}

std::optional<double> finiteNumber(std::string_view s) {
  s = trimmed(s);
  // A leading plus is dropped, so "+5" is read as "5". "+-5" keeps its plus, since without it the
  // text would turn into a well-formed "-5".
  if (s.size() > 1 && s.front() == '+' && s[1] != '-')
    s.remove_prefix(1);
  double value = 0;
  const auto [end, error] = decimalNumber(s.data(), s.data() + s.size(), value);
  // The number must take up the whole text, so one with a unit after it is refused, as are empty
  // text, infinities and NaN.
  if (s.empty() || error != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// An element with neither children nor attributes gives the empty string, which `parsedExtra`
// turns back into a null node.
std::string extraText(pugi::xml_node extra) {
  return extra.first_child() || extra.first_attribute() ? elementText(extra) : std::string();
}

// `intName` is the caller's word for Int. String leaves the switch by `break` to share the last
// return, and without a default label a compiler can warn when an enumerator is added but not
// handled.
const char *typeName(AttributeType type, const char *intName) {
  switch (type) {
  case AttributeType::Boolean:
    return "boolean";
  case AttributeType::Int:
    return intName;
  case AttributeType::Long:
    return "long";
  case AttributeType::Float:
    return "float";
  case AttributeType::Double:
    return "double";
  case AttributeType::String:
    break;
  }
  return "string";
}

std::optional<AttributeType> typeFromName(std::string_view name,
                                          std::initializer_list<std::string_view> intNames) {
  // A missing attribute reads as empty text in pugixml, so a declaration without a type counts as
  // a string. Names are compared with case, and an unknown one gives nullopt for the caller to
  // deal with.
  if (name.empty() || name == "string")
    return AttributeType::String;
  if (name == "boolean")
    return AttributeType::Boolean;
  for (std::string_view intName : intNames)
    if (name == intName)
      return AttributeType::Int;
  if (name == "long")
    return AttributeType::Long;
  if (name == "float")
    return AttributeType::Float;
  if (name == "double")
    return AttributeType::Double;
  return std::nullopt;
}

// The returned node lives in `scratch`, which must outlive its use. Loading again into the same
// `scratch` invalidates the nodes of the call before. Empty or malformed text gives a null node.
pugi::xml_node parsedExtra(const std::string &extra, pugi::xml_document &scratch) {
  if (extra.empty() || !scratch.load_buffer(extra.data(), extra.size(), xmlParseFlags))
    return pugi::xml_node();
  return scratch.document_element();
}

void checkDistinctWrittenIds(const Drawing &drawing) {
  // XML holds neither NUL bytes (pugixml's texts end there) nor anything but UTF-8 here: ids
  // that differ only after a NUL, or only as UTF-8 and Latin-1, would be written as one.
  const auto nul = [](const std::string &id) { return id.find('\0') != std::string::npos; };
  // The usual drawing leaves here without building a set: ids that are valid UTF-8 without NUL
  // bytes are written unchanged, so writing cannot make two different ones equal.
  if (std::none_of(drawing.nodes.begin(), drawing.nodes.end(), [&](const Node &n) {
        return nul(n.id) || invalidUtf8(n.id) != std::string::npos;
      }))
    return;
  std::unordered_set<std::string> seen;
  // Plain ids go into the set too, because an odd id may clash with one of them: "a", NUL, "b" is
  // written as "a", and the single byte E9 becomes the same "é" as the bytes C3 A9.
  for (const Node &node : drawing.nodes) {
    std::string written = utf8OrLatin1(node.id.substr(0, node.id.find('\0')));
    if (!seen.insert(written).second)
      throw FormatError("two node ids become the same id '" + written + "' in " +
                        (nul(node.id) ? "XML, which ends a text at a NUL byte"
                                      : "UTF-8 (one of them is not UTF-8)"));
  }
}

// The larger index is the one to report: if just one end is out of range, it is at least the node
// count and so above the other.
void checkEdgeEnds(const Drawing &drawing, const Edge &edge) {
  if (edge.source >= drawing.nodes.size() || edge.target >= drawing.nodes.size())
    throw FormatError("an edge names node index " +
                      std::to_string(std::max(edge.source, edge.target)) + " of only " +
                      std::to_string(drawing.nodes.size()) + " nodes");
}

FormatError undeclaredValue(const char *what, std::size_t index) {
  return FormatError(std::string("a ") + what + " value names attribute " + std::to_string(index) +
                     ", which the drawing does not declare");
}

pugi::xml_node startDocument(pugi::xml_document &out, const char *rootName) {
  pugi::xml_node declaration = out.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  return out.append_child(rootName);
}

// Counts levels of elements below `top`, without recursion. For `<a><b><c/></b></a>` the element a
// gives 2, and the document node gives 3.
unsigned levelsBelow(pugi::xml_node top) {
  unsigned deepest = 0;
  std::vector<std::pair<pugi::xml_node, unsigned>> pending{{top, 0}};
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, level);
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element)
        pending.emplace_back(child, level + 1);
  }
  return deepest;
}

// Indentation grows with the square of the nesting: a chain of 1,000 elements at two spaces a
// level needs 999,000 spaces for its start tags alone. Beyond the limit the document is therefore
// written raw.
std::string documentText(const pugi::xml_document &out) {
  std::ostringstream text;
  // The document node sits one level above the root element.
  if (levelsBelow(out) > maxIndentedDepth + 1)
    out.save(text, "", pugi::format_raw, pugi::encoding_utf8);
  else
    out.save(text, "  ", pugi::format_indent, pugi::encoding_utf8);
  return text.str();
}

namespace xml {

// Keeps the trimmed texts beside the values read from them. `bad` is set only on failure, to the x
// text when both are wrong.
std::optional<PositionTexts> readPosition(std::string_view x, std::string_view y,
                                          std::string &bad) {
  PositionTexts position;
  position.x = trimmed(x);
  position.y = trimmed(y);
  const std::optional<double> xValue = finiteNumber(position.x), yValue = finiteNumber(position.y);
  if (!xValue || !yValue) {
    bad = !xValue ? position.x : position.y;
    return std::nullopt;
  }
  position.read = {*xValue, *yValue};
  return position;
}

// Uses the coordinate's kept text where there is one, otherwise formats the number; in that case
// `node.position` must be set, as it is dereferenced unchecked.
template <typename Format> std::string coordinateText(const Node &node, bool x) {
  if (const std::optional<PositionTexts> texts = positionTexts<Format>(node))
    return x ? texts->x : texts->y;
  return numberText(x ? node.position->x : node.position->y);
}

template <typename Format, typename Element>
pugi::xml_node parsedExtra(const Element &element, pugi::xml_document &scratch) {
  // The `io::` is needed: inside this namespace the plain name finds the template itself, which
  // hides the outer function.
  return io::parsedExtra(extraText<Format>(element), scratch);
}

template <typename Format>
pugi::xml_node parsedSkeleton(const Drawing &drawing, pugi::xml_document &skeleton,
                              const char *rootName) {
  // A null node stands for every failure alike: no record, an empty or malformed skeleton, or
  // another root name. The node returned belongs to `skeleton`, which must stay alive while it is
  // used.
  const auto *record = recordOf<DrawingRecord<Format>>(drawing);
  if (!record || record->skeleton.empty() ||
      !skeleton.load_buffer(record->skeleton.data(), record->skeleton.size(),
                            xmlParseFlags | pugi::parse_fragment))
    return pugi::xml_node();
  return skeleton.child(rootName);
}

// The templates are defined in this source file, so other sources can link only against the
// combinations listed here. A new format or element type needs its own line.
template std::string coordinateText<Graphml>(const Node &, bool);
template std::string coordinateText<Gexf>(const Node &, bool);
template pugi::xml_node parsedExtra<Graphml>(const Node &, pugi::xml_document &);
template pugi::xml_node parsedExtra<Graphml>(const Edge &, pugi::xml_document &);
template pugi::xml_node parsedExtra<Gexf>(const Node &, pugi::xml_document &);
template pugi::xml_node parsedExtra<Gexf>(const Edge &, pugi::xml_document &);
template pugi::xml_node parsedSkeleton<Graphml>(const Drawing &, pugi::xml_document &,
                                                const char *);
template pugi::xml_node parsedSkeleton<Gexf>(const Drawing &, pugi::xml_document &, const char *);

pugi::xml_node startRoot(pugi::xml_document &out, const char *rootName, pugi::xml_node skeletonRoot,
                         const std::function<void(pugi::xml_node)> &fresh) {
  pugi::xml_node root = startDocument(out, rootName);
  if (skeletonRoot) {
    for (pugi::xml_attribute a : skeletonRoot.attributes())
      root.append_copy(a);
  } else {
    fresh(root);
  }
  return root;
}

// Calls `writeGraph` exactly once: in the place of the first graph child, or after all other
// children, with a null node, when there is none. A second graph is copied like any other child
// unless `skipped` names it.
void writeSkeletonChildren(pugi::xml_node root, pugi::xml_node skeletonRoot,
                           const std::function<void(pugi::xml_node)> &writeGraph,
                           std::initializer_list<std::string_view> skipped) {
  bool graphWritten = false;
  for (pugi::xml_node child : skeletonRoot.children()) {
    const std::string_view name = child.name();
    if (name == "graph" && !graphWritten) {
      writeGraph(child);
      graphWritten = true;
    } else if (std::find(skipped.begin(), skipped.end(), name) == skipped.end()) {
      root.append_copy(child);
    }
  }
  if (!graphWritten)
    writeGraph(pugi::xml_node());
}

} // namespace xml

// Slots must be added in document order, since `write` looks for each mark only after the one
// before. A slot's number is its place in that order.
void StreamedDocument::addSlot(pugi::xml_node parent) {
  slots.push_back(parent.append_child(pugi::node_comment));
}

void StreamedDocument::write(const pugi::xml_document &out, std::ostream &stream,
                             const std::function<void(std::size_t, unsigned)> &fill) const {
  // The slots are comments whose text occurs nowhere else in the frame (the kept content holds
  // no comments, but its CDATA might hold anything), so a search finds each slot's place.
  std::string frame;
  // If kept CDATA happens to hold the mark of slot 0 with nonce 0, that mark is found twice and
  // the round is repeated with nonce 1.
  std::vector<std::string> marks(slots.size());
  for (unsigned nonce = 0;; ++nonce) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
      marks[k] = "<!--crossweave-slot-" + std::to_string(k) + "-" + std::to_string(nonce) + "-->";
      pugi::xml_node slot = slots[k];
      // Cuts off the 4 characters of `<!--` and the 3 of `-->`, which the printer puts back.
      // `slot` is only a handle, so setting its value changes the document although `out` is
      // const.
      slot.set_value(marks[k].substr(4, marks[k].size() - 7).c_str());
    }
    // Texts from formats that hold any bytes (DOT, GML) are written as the UTF-8 they declare.
    frame = utf8OrLatin1(documentText(out));
    bool unique = true;
    for (const std::string &mark : marks) {
      const std::size_t at = frame.find(mark);
      unique = unique && at != std::string::npos && frame.find(mark, at + 1) == std::string::npos;
    }
    if (unique)
      break;
  }
  std::size_t from = 0;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const std::size_t at = frame.find(marks[k], from);
    // The slot's own line (indentation, mark, line end) gives way to the slot's content.
    std::size_t lineStart = at;
    // Two spaces make a level, as `documentText` indents: four spaces before the mark give depth
    // 2.
    while (lineStart > from && frame[lineStart - 1] == ' ')
      --lineStart;
    const std::size_t depth = (at - lineStart) / 2;
    // Spaces that do not start a line are content and stay in the output.
    if (lineStart > from && frame[lineStart - 1] != '\n')
      lineStart = at;
    stream.write(frame.data() + from, static_cast<std::streamsize>(lineStart - from));
    fill(k, static_cast<unsigned>(depth));
    from = at + marks[k].size();
    // The line end after the mark goes as well, so `fill` has to end its own lines, as
    // `printElement` does, and an empty slot leaves no blank line.
    if (from < frame.size() && frame[from] == '\n')
      ++from;
  }
  stream.write(frame.data() + from, static_cast<std::streamsize>(frame.size() - from));
}

void appendEscaped(std::string &out, std::string_view text, bool attribute) {
  // Stops at the first NUL, as pugixml's own texts do.
  const std::size_t end = std::min(text.find('\0'), text.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < end; ++i) {
    // Without the cast, bytes from 0x80 on could be negative and pass the test for control
    // characters below.
    const auto c = static_cast<unsigned char>(text[i]);
    const char *escape = nullptr;
    char reference[6];
    if (c == '&')
      escape = "&amp;";
    else if (c == '<')
      escape = "&lt;";
    else if (c == '>' && !attribute)
      escape = "&gt;";
    else if (c == '"' && attribute)
      escape = "&quot;";
    else if (c < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r'))) {
      // Two digits, as the printer writes them ("&#09;").
      reference[0] = '&', reference[1] = '#', reference[2] = static_cast<char>('0' + c / 10);
      // `c` is below 32, so two digits suffice: 27 gives '2' and '7', hence "&#27;", which fills
      // the six bytes with its terminator.
      reference[3] = static_cast<char>('0' + c % 10), reference[4] = ';', reference[5] = '\0';
      escape = reference;
    }
    if (escape == nullptr)
      continue;
    // Unescaped stretches are copied whole: "a<b" appends "a", then the escape, and the "b" after
    // the loop.
    out.append(text.data() + from, i - from);
    out += escape;
    from = i + 1;
  }
  out.append(text.data() + from, end - from);
}

namespace {

/// The printer's output appended to a string.
class StringWriter final : public pugi::xml_writer {
public:
  explicit StringWriter(std::string &out) : out(out) {}
  // pugixml hands its output over in chunks, so each call must append.
  void write(const void *data, std::size_t size) override {
    out.append(static_cast<const char *>(data), size);
  }

private:
  std::string &out;
};

} // namespace

void StreamedDocument::printElement(pugi::xml_node element, std::string &out, unsigned depth) {
  StringWriter writer(out);
  // `depth` plus the levels below is the deepest level the element reaches in the finished file.
  // Past the limit it goes on a single line, with only its start indented.
  if (depth + levelsBelow(element) > maxIndentedDepth) {
    appendIndent(out, depth);
    element.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    out += '\n';
  } else {
    element.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8, depth);
  }
}

void StreamedDocument::printElement(pugi::xml_node element, std::ostream &stream, unsigned depth) {
  // One buffer for all elements: a stream's construction costs more than a small element.
  thread_local std::ostringstream text;
  // The buffer outlives the call, so without this reset the elements printed before on this thread
  // would be written again.
  text.str(std::string());
  if (depth + levelsBelow(element) > maxIndentedDepth) {
    text << std::string(2 * std::size_t(depth), ' ');
    element.print(text, "", pugi::format_raw, pugi::encoding_utf8);
    text << '\n';
  } else {
    element.print(text, "  ", pugi::format_indent, pugi::encoding_utf8, depth);
  }
  // Converting the whole printed element at once keeps a multi-byte character from being split and
  // mistaken for Latin-1.
  const std::string printed = utf8OrLatin1(text.str());
  stream.write(printed.data(), static_cast<std::streamsize>(printed.size()));
}

} // namespace crossweave::io
