// SPDX-License-Identifier: MIT
// Cutting a graph's nodes and edges out of XML as it is read. The cut follows only what it must
// to find them: comments, CDATA sections, processing instructions and quoted attribute values
// (where markup may stand that is none), and the nesting of elements down to the cut elements'
// level. Everything it takes is parsed by the XML parser afterwards, either as a cut element or
// as part of the rest, so that a fault the cut does not see is still found.
#include "XmlPieces.h"

#include "TextPositions.h"
#include "XmlSupport.h"

#include <cctype>
#include <cstring>

namespace crossweave::io::pieces {
namespace {

// Whether the text starts as UTF-16 or UTF-32 do, or declares Latin-1: the encodings the XML
// parser converts on its own (such files are read whole). `start` is the text's first block.
bool otherEncoding(std::string_view start, bool wholeDeclaration) {
  if (start.size() >= 2 &&
      (static_cast<unsigned char>(start[0]) == 0xFE ||
       static_cast<unsigned char>(start[0]) == 0xFF || start[0] == '\0' || start[1] == '\0'))
    return true;
  if (start.substr(0, 5) != "<?xml")
    return false;
  const std::size_t end = start.find("?>");
  if (end == std::string_view::npos)
    return !wholeDeclaration; // a declaration longer than the block: let the whole read tell
  const std::size_t at = start.find("encoding");
  if (at == std::string_view::npos || at > end)
    return false;
  std::string name;
  for (char c : start.substr(at + 8, end - at - 8))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "iso-8859-1" || name == "latin1" || name == "latin-1";
}

/// The input a block at a time, with the bytes from the token being read on kept in `buffer`.
class Scanner {
public:
  explicit Scanner(InputSource &source) : source(source) {}

  /// Whether at least `n` bytes follow `pos` (reading more as needed).
  bool have(std::size_t n) {
    while (buffer.size() - pos < n && more()) {
    }
    return buffer.size() - pos >= n;
  }
  /// The index of the next `pattern` from `from` on, or npos when the input ends first.
  std::size_t find(std::string_view pattern, std::size_t from) {
    for (;;) {
      const std::size_t at = buffer.find(pattern, from);
      if (at != std::string::npos)
        return at;
      const std::size_t tail = pattern.size() - 1;
      std::size_t next = buffer.size() > tail ? buffer.size() - tail : 0;
      next = std::max(next, from);
      const std::size_t shift = start;
      if (!more())
        return std::string::npos;
      from = next - (shift - start);
    }
  }
  /// The index of the '>' that ends the tag starting at `at` (its '<'), the first one outside
  /// quoted attribute values, or npos when the input ends first. (Indices stay valid as more is
  /// read: only bytes before `start` are dropped.)
  std::size_t tagEnd(std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1;; ++i) {
      if (i >= buffer.size()) {
        const std::size_t shift = start;
        if (!more())
          return std::string::npos;
        i -= shift - start;
      }
      const char c = buffer[i];
      if (quote != 0) {
        if (c == quote)
          quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i;
      }
    }
  }
  /// Drops the bytes before `start` and reads the next block; false at the end of the input.
  bool more() {
    if (ended)
      return false;
    buffer.erase(0, start);
    pos -= start;
    start = 0;
    const std::size_t kept = buffer.size();
    buffer.resize(kept + block);
    const std::size_t got = source.read(&buffer[kept], block);
    buffer.resize(kept + got);
    ended = got == 0;
    return got > 0;
  }

  std::string buffer;
  std::size_t start = 0; ///< the first byte still needed
  std::size_t pos = 0;   ///< where reading goes on
  bool ended = false;

private:
  static constexpr std::size_t block = std::size_t(1) << 20;
  InputSource &source;
};

// The name of a tag from `from` (just past its '<' or "</"), up to white space, '/' or '>'.
std::string_view tagName(const std::string &buffer, std::size_t from, std::size_t end) {
  std::size_t i = from;
  while (i < end && !std::strchr(" \t\r\n/>", buffer[i]))
    ++i;
  return std::string_view(buffer).substr(from, i - from);
}

bool whiteSpace(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

std::string cutElements(InputSource &input, std::initializer_list<Cut> cuts,
                        const std::function<void(const std::string &)> &start,
                        const std::function<void(std::string &)> &batch) {
  Scanner in(input);
  if (in.have(1) && otherEncoding(in.buffer, in.ended))
    throw ReadWhole();
  // The text less the cut elements, and the cut elements not handed on yet.
  std::string rest, pending;
  constexpr std::size_t batchSize = std::size_t(1) << 20;
  int depth = 0, roots = 0;
  bool inGraph = false, graphSeen = false, started = false;
  // The names of the open elements down to the cut elements' containers: the root, the graph
  // and the graph's child.
  std::vector<std::string> open;
  constexpr int namedLevels = 3;
  // Whether an element named `name` is to be cut at the current depth; with `anyName`, whether
  // the current depth is where cut elements lie.
  const auto cutLevel = [&](std::string_view name, bool anyName) {
    if (!inGraph || (depth != 2 && depth != 3))
      return false;
    return std::any_of(cuts.begin(), cuts.end(), [&](const Cut &c) {
      return (anyName || c.element == name) &&
             (c.container.empty() ? depth == 2 : depth == 3 && open[2] == c.container);
    });
  };
  // The end of the markup at `in.pos`, past its last byte, and whether it opens an element.
  enum class Markup { Other, Open, Close };
  const auto markupEnd = [&](Markup &kind) {
    kind = Markup::Other;
    in.have(2);
    // Tags, the bulk of the markup, are told from the rest by their second byte.
    const char second = in.pos + 1 < in.buffer.size() ? in.buffer[in.pos + 1] : '\0';
    std::size_t end;
    if (second != '!' && second != '?') {
      end = in.tagEnd(in.pos);
      if (end == std::string::npos)
        throw ReadWhole();
      kind = second == '/'               ? Markup::Close
             : in.buffer[end - 1] == '/' ? Markup::Other
                                         : Markup::Open;
      return end + 1;
    }
    in.have(9);
    const std::string_view ahead = std::string_view(in.buffer).substr(in.pos, 9);
    if (ahead.substr(0, 4) == "<!--")
      end = in.find("-->", in.pos + 4), end = end == std::string::npos ? end : end + 3;
    else if (ahead.substr(0, 9) == "<![CDATA[")
      end = in.find("]]>", in.pos + 9), end = end == std::string::npos ? end : end + 3;
    else if (second == '?')
      end = in.find("?>", in.pos + 2), end = end == std::string::npos ? end : end + 2;
    else
      throw ReadWhole(); // a document type: read whole
    if (end == std::string::npos)
      throw ReadWhole();
    return end;
  };

  for (;;) {
    in.start = in.pos;
    if (!in.have(1))
      break;
    if (in.buffer[in.pos] != '<') {
      std::size_t end = in.find("<", in.pos);
      if (end == std::string::npos)
        end = in.buffer.size();
      const std::string_view run = std::string_view(in.buffer).substr(in.pos, end - in.pos);
      // Indentation among the cut elements is no content of their parent's.
      if (!(cutLevel({}, true) && whiteSpace(run)))
        rest.append(run);
      in.pos = end;
      continue;
    }
    Markup kind;
    std::size_t end = markupEnd(kind);
    const std::string_view name = tagName(in.buffer, in.pos + (kind == Markup::Close ? 2 : 1), end);
    if (kind != Markup::Close && in.buffer[in.pos + 1] != '!' && in.buffer[in.pos + 1] != '?' &&
        cutLevel(name, false)) {
      // A cut element: up to the end of its element.
      if (kind == Markup::Open) {
        for (int inner = 1; inner > 0;) {
          in.pos = in.find("<", end);
          if (in.pos == std::string::npos)
            throw ReadWhole();
          end = markupEnd(kind);
          inner += kind == Markup::Open ? 1 : kind == Markup::Close ? -1 : 0;
        }
      }
      if (!started) {
        started = true;
        std::string closed = rest;
        for (auto it = open.rbegin(); it != open.rend(); ++it)
          closed += "</" + *it + ">";
        start(closed);
      }
      pending.append(in.buffer, in.start, end - in.start);
      in.pos = end;
      if (pending.size() >= batchSize) {
        batch(pending);
        pending.clear();
        // A batch taken away leaves no room: made at once, the next one is not copied as it
        // grows.
        pending.reserve(batchSize + (std::size_t(1) << 16));
      }
      continue;
    }
    if (kind == Markup::Open) {
      if (depth == 0)
        ++roots;
      if (depth < namedLevels && roots == 1)
        open.emplace_back(name);
      if (depth == 1 && roots == 1 && name == "graph" && !graphSeen)
        graphSeen = inGraph = true;
      ++depth;
    } else if (kind == Markup::Close) {
      if (--depth < 0)
        throw ReadWhole();
      if (inGraph && depth == 1)
        inGraph = false;
      if (depth < namedLevels && open.size() > std::size_t(depth))
        open.resize(std::size_t(depth));
    } else if (depth == 1 && roots == 1 && name == "graph" && !graphSeen &&
               in.buffer[in.pos + 1] != '!' && in.buffer[in.pos + 1] != '?') {
      graphSeen = true; // an empty graph
    }
    rest.append(in.buffer, in.start, end - in.start);
    in.pos = end;
  }
  if (!pending.empty())
    batch(pending);
  return rest;
}

void loadPiece(pugi::xml_document &document, const std::string &text, unsigned flags, int level) {
  if (invalidUtf8(text) != std::string::npos)
    throw ReadWhole();
  // A piece from inside the file is UTF-8 (the file's start was looked at for other encodings);
  // the file's start may carry a byte order mark, which the parser then drops.
  const pugi::xml_encoding encoding = level > 1 ? pugi::encoding_utf8 : pugi::encoding_auto;
  if (!document.load_buffer(text.data(), text.size(), flags, encoding))
    throw ReadWhole();
  for (pugi::xml_node top : document.children())
    if (top.type() == pugi::node_element && level + int(levelsBelow(top)) > maxXmlDepth)
      throw ReadWhole();
}

bool sameKeys(const std::vector<AttributeKey> &a, const std::vector<AttributeKey> &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const AttributeKey &k, const AttributeKey &l) {
                      return k.name == l.name && k.type == l.type &&
                             k.defaultValue == l.defaultValue && k.formatId == l.formatId;
                    });
}

std::optional<std::uint32_t> NodeTable::numbered(std::string_view id) const {
  std::size_t digits = 0;
  while (digits < id.size() && digits < 10 && id[id.size() - 1 - digits] >= '0' &&
         id[id.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0)
    return std::nullopt;
  std::uint64_t number = 0;
  for (std::size_t k = id.size() - digits; k < id.size(); ++k)
    number = number * 10 + std::uint64_t(id[k] - '0');
  if (number < nodes.size() && nodes[number].id == id)
    return static_cast<std::uint32_t>(number);
  return std::nullopt;
}

void NodeTable::prefetch(std::string_view id) const {
  std::size_t digits = 0;
  std::uint64_t number = 0, scale = 1;
  for (; digits < id.size() && digits < 10 && id[id.size() - 1 - digits] >= '0' &&
         id[id.size() - 1 - digits] <= '9';
       ++digits, scale *= 10)
    number += std::uint64_t(id[id.size() - 1 - digits] - '0') * scale;
  if (digits != 0 && number < nodes.size())
    __builtin_prefetch(&nodes[number]);
}

std::optional<std::uint32_t> NodeTable::find(std::string_view id) const {
  // A numbered node is in no slot: it is found by its number or not at all.
  if (const std::optional<std::uint32_t> found = numbered(id))
    return last = *found;
  for (std::uint32_t near : {last + 1, last, last + 2})
    if (near < nodes.size() && nodes[near].id == id)
      return last = near;
  if (slots.empty())
    return std::nullopt;
  for (std::size_t i = std::hash<std::string_view>()(id) & mask;; i = (i + 1) & mask) {
    if (slots[i] == empty)
      return std::nullopt;
    if (nodes[slots[i]].id == id)
      return last = slots[i];
  }
}

void NodeTable::insert(std::uint32_t index) {
  std::size_t i = std::hash<std::string_view>()(nodes[index].id) & mask;
  while (slots[i] != empty)
    i = (i + 1) & mask;
  slots[i] = index;
}

void NodeTable::rehash(std::size_t atLeast) {
  std::size_t size = 64;
  while (size < atLeast)
    size *= 2;
  std::vector<std::uint32_t> old(size, empty);
  old.swap(slots);
  mask = size - 1;
  for (std::uint32_t index : old)
    if (index != empty)
      insert(index);
}

void LaterEnds::resolve(const NodeTable &table, BlockList<Edge> &edges) const {
  for (const End &end : ends) {
    const std::optional<std::uint32_t> found = table.find(end.id);
    if (!found)
      throw ReadWhole();
    (end.target ? edges[end.edge].target : edges[end.edge].source) = *found;
  }
}

} // namespace crossweave::io::pieces
