// SPDX-License-Identifier: MIT
// Writing drawings as DOT text, streamed as it is made and laid out as Graphviz lays out the
// graphs it writes: declarations first, then each subgraph with its members, then every node
// before its out-edges, attributes by name.
#include "DotFormat.h"

#include "Records.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace crossweave::io {
namespace {

using namespace dot;

/// `text` as a quoted DOT string can hold it. Graphviz's strings end at a NUL byte, so the text
/// does too, and it holds no byte-order mark (Graphviz's lexer skips one anywhere). Quotes are
/// escaped as \" where the text is written, while backslashes stay as they are, and the lexer
/// takes a backslash with the character after it: a run of backslashes before a quote or at the
/// end must be even, so an odd one gets one more (Graphviz shows "\\" in labels as one backslash);
/// so must one before a line break, which the lexer would drop with the last backslash.
std::string quotable(std::string_view text) {
  std::string value(text.substr(0, text.find('\0')));
  for (std::size_t at; (at = value.find("\xEF\xBB\xBF")) != std::string::npos;)
    value.erase(at, 3);
  if (value.find('\\') == std::string::npos)
    return value;
  std::string out;
  out.reserve(value.size() + 4);
  std::size_t run = 0; // backslashes just before the current character
  for (char c : value) {
    if ((c == '"' || c == '\n') && run % 2 == 1)
      out += '\\';
    out += c;
    run = c == '\\' ? run + 1 : 0;
  }
  if (run % 2 == 1)
    out += '\\';
  return out;
}

/// Whether quotable() would change `text`: it holds a NUL, a backslash or the first byte of a
/// byte-order mark.
bool needsQuotable(std::string_view text) {
  for (char c : text)
    if (c == '\0' || c == '\\' || c == '\xEF')
      return true;
  return false;
}

bool asciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool asciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

/// Characters a long quoted string may be broken before (after one that is none of these).
bool idChar(unsigned char c) { return asciiAlnum(c) || c == '.' || c == '_' || c >= 0x80; }

/// Whether `text` is one of DOT's keywords, in any case.
bool keyword(std::string_view text) {
  if (text.size() < 4 || text.size() > 8)
    return false;
  static const std::string_view words[] = {"node",  "edge",    "strict",
                                           "graph", "digraph", "subgraph"};
  for (std::string_view word : words)
    if (text.size() == word.size() &&
        std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        }))
      return true;
  return false;
}

/// What each byte is to DOT's lexer, for the common short ids and values.
enum CharClass : unsigned char { NameChar = 1, Digit = 2, Dot = 4, Minus = 8, Quote = 16 };
struct CharClasses {
  unsigned char of[256] = {};
  CharClasses() {
    for (int c = 0; c < 256; ++c) {
      const auto u = static_cast<unsigned char>(c);
      of[c] = static_cast<unsigned char>((asciiAlnum(u) || u == '_' || u >= 0x80 ? NameChar : 0) |
                                         (asciiDigit(u) ? Digit : 0) | (u == '.' ? Dot : 0) |
                                         (u == '-' ? Minus : 0) | (u == '"' ? Quote : 0));
    }
  }
};
const CharClasses charClasses;

/// appendId for a text shorter than a line that holds no quote, the most common kind: answers
/// false, appending nothing, for any other.
bool appendShortId(std::string &out, std::string_view text, int lineLength) {
  if (text.empty() || (lineLength > 0 && text.size() >= static_cast<std::size_t>(lineLength)))
    return false;
  unsigned all = NameChar | Digit, any = 0;
  std::size_t dots = 0, minuses = 0;
  for (char c : text) {
    const unsigned k = charClasses.of[static_cast<unsigned char>(c)];
    all &= k;
    any |= k;
    dots += (k & Dot) != 0;
    minuses += (k & Minus) != 0;
  }
  if (any & Quote)
    return false;
  const unsigned first = charClasses.of[static_cast<unsigned char>(text[0])];
  // A name: name characters only, not starting with a digit, no keyword. A number: digits with
  // at most one dot, and a minus only in front.
  const bool name = (all & NameChar) && !(first & Digit) && !keyword(text);
  const bool number = (any & Digit) && dots <= 1 && minuses <= (first & Minus ? 1u : 0u) &&
                      !(any & ~(Digit | Dot | Minus | NameChar)) &&
                      std::all_of(text.begin() + (first & Minus ? 1 : 0), text.end(), [](char c) {
                        return (charClasses.of[static_cast<unsigned char>(c)] & (Digit | Dot)) != 0;
                      });
  if (name || number) {
    out += text;
  } else {
    out += '"';
    out += text;
    out += '"';
  }
  return true;
}

/// Appends `raw` as a DOT ID: in angle brackets when HTML-like; bare where the lexer reads it
/// back as the same single token (a name or a number, not a keyword); else quoted, long texts
/// broken into lines of about `lineLength` characters by a backslash-newline, which the lexer
/// drops (0: never broken).
void appendId(std::string &out, std::string_view raw, bool html, int lineLength) {
  if (html) {
    out += '<';
    out += raw;
    out += '>';
    return;
  }
  std::string converted;
  if (needsQuotable(raw)) {
    converted = quotable(raw);
    raw = converted;
  }
  if (appendShortId(out, raw, lineLength))
    return;
  if (raw.empty()) {
    out += "\"\"";
    return;
  }
  const std::size_t start = out.size();
  out += '"';
  const auto first = static_cast<unsigned char>(raw[0]);
  bool maybeNumber = asciiDigit(first) || first == '.' || first == '-';
  bool digits = false, quotes = false, breakPending = false;
  int count = 0, dots = 0;
  for (std::size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '"') {
      out += '\\';
      quotes = true;
    } else if (maybeNumber) {
      if (c == '-') {
        if (count)
          maybeNumber = false, quotes = true;
      } else if (c == '.') {
        if (dots++)
          maybeNumber = false, quotes = true;
      } else if (!asciiDigit(c)) {
        maybeNumber = false, quotes = true;
      } else {
        digits = true;
      }
    } else if (!(asciiAlnum(c) || c == '_' || c >= 0x80)) {
      quotes = true;
    }
    out += static_cast<char>(c);
    ++i, ++count;
    if (lineLength > 0 && i < raw.size()) {
      const auto last = static_cast<unsigned char>(out.back());
      const bool breakable =
          !(idChar(last) || last == '\\') && idChar(static_cast<unsigned char>(raw[i]));
      if ((breakPending || count >= lineLength) && breakable) {
        out += "\\\n";
        quotes = true;
        breakPending = false;
        count = 0;
      } else if (count >= lineLength) {
        breakPending = true;
      }
    }
  }
  out += '"';
  // "-", "." and "-." look like the start of a number but are none.
  if (quotes || (maybeNumber && !digits) || keyword(raw))
    return;
  out.resize(start);
  out += raw;
}

/// Decorations of an edge's head and of its tail: only the pieces of a chain at those real ends
/// keep them.
bool headDecoration(std::string_view name) {
  return name == "headlabel" || name == "arrowhead" || name == "headURL" || name == "headhref" ||
         name == "headtooltip" || name == "headtarget" || name == "headport";
}
bool tailDecoration(std::string_view name) {
  return name == "taillabel" || name == "arrowtail" || name == "tailURL" || name == "tailhref" ||
         name == "tailtooltip" || name == "tailtarget" || name == "tailport";
}

std::string keyName(const AttributeKey &key) { return key.name.empty() ? key.formatId : key.name; }
/// A key's name as DOT holds it: two names that are one there are one attribute.
std::string writtenName(const AttributeKey &key) { return quotable(keyName(key)); }

constexpr std::uint32_t none = UINT32_MAX;

/// The attributes of one kind of element: one per name, with its default at the root.
struct Attributes {
  struct Slot {
    std::string name, rootDefault;
    bool htmlDefault = false;
    std::string written;                               ///< the name as a DOT ID, made once
    bool geometry = false, head = false, tail = false; ///< for edges: which kind of attribute
  };
  std::vector<Slot> slots;
  std::vector<std::uint32_t> rank;  ///< the slot's place in name order
  std::vector<std::uint32_t> ofKey; ///< slot of each of the drawing's keys, or none
  std::unordered_map<std::string, std::uint32_t> byName;

  std::uint32_t slot(const std::string &name) {
    const auto [at, added] = byName.emplace(name, static_cast<std::uint32_t>(slots.size()));
    if (added) {
      slots.emplace_back();
      slots.back().name = name;
    }
    return at->second;
  }
  std::optional<std::uint32_t> find(const std::string &name) const {
    const auto at = byName.find(name);
    return at == byName.end() ? std::nullopt : std::optional<std::uint32_t>(at->second);
  }
  void rankByName() {
    std::vector<std::uint32_t> order(slots.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
      order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return slots[a].name < slots[b].name; });
    rank.assign(slots.size(), 0);
    for (std::uint32_t r = 0; r < order.size(); ++r)
      rank[order[r]] = r;
    for (Slot &slot : slots) {
      slot.written.clear();
      appendId(slot.written, slot.name, false, 0);
      slot.geometry = edgeGeometry(slot.name);
      slot.head = headDecoration(slot.name);
      slot.tail = tailDecoration(slot.name);
    }
  }
};

/// Open addressing from keys to the first index given with an equal key: the sets of node ids
/// and edge ends are checked once per element, and a node-based hash set would allocate for
/// each of millions.
class FirstIndex {
public:
  explicit FirstIndex(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count)
      size *= 2;
    mask_ = size - 1;
    slots_.assign(size, empty);
  }
  /// The first index inserted with a key equal to `index`'s (`same(a, b)` tells whether the keys
  /// of indices a and b are equal; `hash` is that of `index`'s key), or `index` when none was.
  template <typename Same>
  std::uint32_t insert(std::uint64_t hash, std::uint32_t index, Same same) {
    for (std::size_t at = mix(hash) & mask_;; at = (at + 1) & mask_) {
      if (slots_[at] == empty) {
        slots_[at] = index;
        return index;
      }
      if (same(slots_[at], index))
        return slots_[at];
    }
  }

private:
  static std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
  }
  static constexpr std::uint32_t empty = UINT32_MAX;
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> slots_;
};

/// Hash of an edge name together with the first edge between its ends.
struct NameHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::string_view> &key) const {
    return std::hash<std::string_view>()(key.second) * 31 + key.first;
  }
};

/// One attribute value to write.
struct Value {
  std::uint32_t slot;
  const std::string *text;
  bool html;
};

/// Thrown when the stream fails, so that writing stops at once; its owner reports why.
struct StreamFailed {};

class DotWriter {
public:
  DotWriter(const Drawing &drawing, const WriteOptions &options, std::ostream &stream)
      : d_(drawing), options_(options), stream_(stream) {}
  void write();

private:
  void setUp();
  void declareKeys(Attributes &attributes, const std::vector<AttributeKey> &keys, Kind kind,
                   const std::string &skipped);
  void setUpEdges();
  void setUpSubgraphs();
  void writeDefaults(const char *kindWord, const Attributes &attributes, int level);
  void writeScope(std::int32_t scope, int level);
  void writeSubgraph(std::int32_t k, int level);
  void writeNode(std::uint32_t n, std::int32_t scope, int level);
  void writeEdge(std::uint32_t e, std::int32_t scope, int level);
  /// The values of node `n` (edge `e`) that differ from the defaults in `scope`, in name order,
  /// into scratch_.
  void nodeValues(std::uint32_t n, std::int32_t scope);
  void edgeValues(std::uint32_t e, std::int32_t scope);
  void finish(Kind kind, std::int32_t scope);
  /// Appends one attribute of an element's list, opening the list at the first (`count` 0).
  void listValue(std::size_t &count, const std::string &writtenName, const Value &v, int level);
  /// A `graph`, `node` or `edge` statement of (name, value) pairs in name order.
  void
  writeStatement(const char *kindWord,
                 const std::vector<std::tuple<std::string_view, std::string_view, bool>> &pairs,
                 int level);
  bool inChildOf(const std::vector<std::uint32_t> &within, std::int32_t scope) const;
  template <typename Element> static const ElementRecord *record(const Element &element) {
    return recordOf<ElementRecord>(element);
  }
  /// The pos text node `n` was read with, while it still spells its position; else null.
  static const std::string *positionText(const Node &n) {
    const ElementRecord *r = record(n);
    const PositionTexts *texts = r && r->position ? r->position->of(n.position) : nullptr;
    return texts ? &texts->x : nullptr;
  }
  bool isHtml(const ElementRecord *r, const std::string &name) const {
    return r && std::find(r->html.begin(), r->html.end(), name) != r->html.end();
  }
  void id(std::string_view text, bool html = false) { appendId(buf_, text, html, lineLength_); }
  /// Node n's id, written as its form (bare or quoted, found once) asks.
  void nodeId(std::uint32_t n) {
    const std::string_view name = nodeNames_[n];
    switch (nodeForms_[n]) {
    case IdForm::Bare:
      buf_ += name;
      break;
    case IdForm::Quoted:
      buf_ += '"';
      buf_ += name;
      buf_ += '"';
      break;
    case IdForm::Other:
      id(name);
      break;
    }
  }
  void indent(int level) { buf_.append(static_cast<std::size_t>(level), '\t'); }
  void flushIfFull() {
    if (buf_.size() >= (1u << 16))
      flush();
  }
  void flush() {
    stream_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
    if (!stream_)
      throw StreamFailed{};
  }

  const Drawing &d_;
  const WriteOptions &options_;
  std::ostream &stream_;
  std::string buf_;
  const DrawingRecord *record_ = nullptr;
  bool own_ = false; ///< read from DOT: its edges' pos, lp, ... are a layout's geometry
  int lineLength_ = 128;

  Attributes graph_, node_, edge_;
  std::uint32_t positionSlot_ = none, shapeSlot_ = none;
  std::uint32_t tailportSlot_ = none, headportSlot_ = none;
  std::vector<std::string_view> nodeNames_; ///< the ids as written
  std::deque<std::string> changedNames_;    ///< those that quotable() changed
  enum class IdForm : unsigned char { Bare, Quoted, Other };
  std::vector<IdForm> nodeForms_; ///< how each id is written
  std::vector<bool> marked_;      ///< the nodes the options mark, drawn as points
  std::string position_;          ///< the position text of the node last asked for
  bool pinNew_ = false;
  bool arrowsByDefault_ = false;
  std::optional<std::uint32_t> dirSlot_;

  /// Each edge's name; empty when no edge has one (igraph writes none).
  std::vector<std::string_view> edgeNames_;
  std::string_view edgeName(std::uint32_t e) const {
    return edgeNames_.empty() ? std::string_view() : edgeNames_[e];
  }
  std::vector<std::uint32_t> tails_, heads_; ///< every edge's ends, at hand in one place
  /// Written strict: a strict drawing in which no two edges join the same nodes. (DOT would
  /// merge such edges into one, and a planarized drawing can hold some: the pieces of two edges
  /// that overlap.)
  bool strict_ = false;

  std::vector<std::vector<std::int32_t>> children_; ///< children of subgraph k at k + 1
  std::vector<std::vector<std::uint32_t>> subNodes_, subEdges_;
  std::vector<std::vector<std::uint32_t>> edgeWithin_; ///< subgraphs of each edge
  std::vector<std::vector<std::uint32_t>> nodeWithin_; ///< subgraphs of each node, if any
  /// Node and edge defaults in force in each subgraph, where they differ from the root's.
  std::vector<std::vector<const Setting *>> nodeDefaults_, edgeDefaults_;
  std::vector<bool> nodeDone_, edgeDone_; ///< attributes already written
  std::vector<Value> scratch_;
  std::uint32_t scratchNode_ = none; ///< the node whose values scratch_ holds, if any
  std::int32_t scratchScope_ = -1;
  const std::string empty_;
  const std::string point_ = "point", small_ = "0.05", arrowNone_ = "none";
};

const DrawingRecord &defaultRecord() {
  static const DrawingRecord record;
  return record;
}

/// One slot of `attributes` for each name among `keys` (the name as it reads back: two that are
/// one in DOT are one attribute, the later default winning), but none for `skipped`.
void DotWriter::declareKeys(Attributes &attributes, const std::vector<AttributeKey> &keys,
                            Kind kind, const std::string &skipped) {
  for (const AttributeKey &key : keys) {
    const std::string name = writtenName(key);
    if (name.empty() || name == skipped) {
      attributes.ofKey.push_back(none);
      continue;
    }
    attributes.ofKey.push_back(attributes.slot(name));
    Attributes::Slot &slot = attributes.slots[attributes.ofKey.back()];
    slot.rootDefault = key.defaultValue.value_or("");
    slot.htmlDefault = record_->htmlDefaults.count({kind, name}) != 0;
  }
}

void DotWriter::setUp() {
  // A drawing from elsewhere is written as one without subgraphs, HTML-like texts or a
  // position attribute of its own.
  record_ = recordOf<DrawingRecord>(d_);
  own_ = record_ != nullptr;
  if (!record_)
    record_ = &defaultRecord();
  const DrawingRecord &rec = *record_;

  // Graph attributes: the root's values are its defaults.
  declareKeys(graph_, d_.graphKeys, GraphKind, "");
  for (const auto &[index, value] : d_.graphValues)
    if (index < graph_.ofKey.size() && graph_.ofKey[index] != none) {
      auto &slot = graph_.slots[graph_.ofKey[index]];
      slot.rootDefault = value;
      slot.htmlDefault = rec.htmlGraphValues.count(slot.name) != 0;
    }
  if (const auto length = graph_.find("linelength")) {
    const std::string &text = graph_.slots[*length].rootDefault;
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
      const long value = std::strtol(text.c_str(), nullptr, 10);
      if (value == 0 || (value >= 60 && value <= 1 << 20))
        lineLength_ = static_cast<int>(value);
    }
  }

  // Node attributes. A key named like the position attribute would not read back as one: the
  // positions alone fill it.
  declareKeys(node_, d_.nodeKeys, NodeKind, rec.positionName);
  positionSlot_ = node_.slot(rec.positionName);
  node_.slots[positionSlot_].rootDefault = rec.positionDefault.value_or("");

  // Marked nodes (a planarization's crossing nodes) are drawn as small dots, unless their own
  // values style them.
  marked_.assign(d_.nodes.size(), false);
  std::optional<std::size_t> markKey;
  for (std::size_t k = 0; k < d_.nodeKeys.size() && !options_.markKey.empty(); ++k)
    if (keyName(d_.nodeKeys[k]) == options_.markKey)
      markKey = k;
  bool anyMarked = false;
  if (markKey)
    for (std::size_t i = 0; i < d_.nodes.size(); ++i)
      for (const auto &[index, value] : d_.nodes[i].values)
        if (index == *markKey && (value == "true" || value == "1"))
          marked_[i] = anyMarked = true;
  if (anyMarked)
    for (const char *name : {"shape", "width", "height", "label"})
      node_.slot(name);
  if (const auto shape = node_.find("shape"))
    shapeSlot_ = *shape;
  node_.rankByName();

  // New positions are pinned like the file's own when all of these are.
  if (own_) {
    std::size_t positioned = 0, pinned = 0;
    for (const Node &n : d_.nodes)
      if (const std::string *text = positionText(n)) {
        ++positioned;
        const std::string &t = *text;
        const std::size_t last = t.find_last_not_of(" \t");
        pinned += last != std::string::npos && t[last] == '!';
      }
    pinNew_ = positioned > 0 && pinned == positioned;
  }
  nodeNames_.reserve(d_.nodes.size());
  for (std::size_t i = 0; i < d_.nodes.size(); ++i) {
    const Node &n = d_.nodes[i];
    // The lexer's reading of backslashes before a line break depends on what follows them; an
    // id, unlike a label, must come back as it was.
    if (n.id.find("\\\n") != std::string::npos)
      throw FormatError("DOT cannot hold the node id " + quoted(n.id) +
                        ": it has a backslash before a line break");
    if (needsQuotable(n.id))
      nodeNames_.push_back(changedNames_.emplace_back(quotable(n.id)));
    else
      nodeNames_.push_back(n.id);
  }
  nodeForms_.reserve(nodeNames_.size());
  std::string form;
  for (std::string_view name : nodeNames_) {
    form.clear();
    appendId(form, name, false, lineLength_);
    nodeForms_.push_back(form == name ? IdForm::Bare
                         : form.size() == name.size() + 2 && form.compare(1, name.size(), name) == 0
                             ? IdForm::Quoted
                             : IdForm::Other);
  }
  FirstIndex ids(nodeNames_.size());
  for (std::uint32_t i = 0; i < nodeNames_.size(); ++i)
    if (ids.insert(
            std::hash<std::string_view>()(nodeNames_[i]), i,
            [&](std::uint32_t a, std::uint32_t b) { return nodeNames_[a] == nodeNames_[b]; }) != i)
      throw FormatError("two nodes have the id " + quoted(std::string(nodeNames_[i])));

  // Edge attributes; an edge's "key" is its name in DOT, not an attribute.
  declareKeys(edge_, d_.edgeKeys, EdgeKind, "key");
  // Pieces with an inner end have no arrow there.
  bool anyInnerEnd = false;
  for (std::size_t e = 0; e < d_.edges.size() && !anyInnerEnd; ++e)
    anyInnerEnd = options_.endsOf(e) != (realTail | realHead);
  if (anyInnerEnd)
    for (const char *name : {"arrowhead", "arrowtail"})
      edge_.slot(name);
  if (const auto slot = edge_.find("tailport"))
    tailportSlot_ = *slot;
  if (const auto slot = edge_.find("headport"))
    headportSlot_ = *slot;
  dirSlot_ = edge_.find("dir");
  // Undirected edges show arrows only when a dir says so.
  arrowsByDefault_ = d_.directed || (dirSlot_ && !edge_.slots[*dirSlot_].rootDefault.empty());
  edge_.rankByName();
  graph_.rankByName();
}

void DotWriter::setUpEdges() {
  std::optional<std::size_t> idKey, nameKey;
  for (std::size_t k = 0; k < d_.edgeKeys.size(); ++k) {
    if (keyName(d_.edgeKeys[k]) == "id")
      idKey = k;
    if (keyName(d_.edgeKeys[k]) == "key")
      nameKey = k;
  }
  const auto ends = [&](const Edge &e) {
    std::uint64_t a = e.source, b = e.target;
    if (!d_.directed && a > b)
      std::swap(a, b);
    return a << 32 | b;
  };
  // The first edge between the same two nodes, for each edge: only edges that share their ends
  // need distinct names, and a graph with some is no strict one.
  std::vector<std::uint32_t> firstBetween(d_.edges.size());
  std::vector<bool> shared(d_.edges.size(), false);
  tails_.reserve(d_.edges.size());
  heads_.reserve(d_.edges.size());
  for (const Edge &edge : d_.edges)
    tails_.push_back(edge.source), heads_.push_back(edge.target);
  {
    FirstIndex between(d_.edges.size());
    for (std::uint32_t i = 0; i < d_.edges.size(); ++i) {
      const Edge &edge = d_.edges[i];
      if (edge.source >= d_.nodes.size() || edge.target >= d_.nodes.size())
        throw FormatError("an edge names a node the drawing does not have");
      firstBetween[i] = between.insert(ends(edge), i, [&](std::uint32_t a, std::uint32_t b) {
        return ends(d_.edges[a]) == ends(d_.edges[b]);
      });
      if (firstBetween[i] != i)
        shared[firstBetween[i]] = shared[i] = true;
    }
  }
  strict_ = d_.strict && std::find(shared.begin(), shared.end(), true) == shared.end();
  std::unordered_set<std::pair<std::uint32_t, std::string_view>, NameHash> names;
  for (std::uint32_t i = 0; i < d_.edges.size(); ++i) {
    const Edge &edge = d_.edges[i];
    // The edge's name: its id, unless its "id" attribute already gives that, else the value of
    // a "key" attribute (NetworkX's multigraph keys).
    const std::optional<std::string> *idDefault =
        idKey ? &d_.edgeKeys[*idKey].defaultValue : nullptr;
    const std::string *idValue = idDefault && *idDefault ? &**idDefault : nullptr;
    const std::string *nameValue = &empty_;
    if (nameKey && d_.edgeKeys[*nameKey].defaultValue)
      nameValue = &*d_.edgeKeys[*nameKey].defaultValue;
    for (const auto &[index, value] : edge.values) {
      if (idKey && index == *idKey)
        idValue = &value;
      if (nameKey && index == *nameKey)
        nameValue = &value;
    }
    std::string_view name = edge.id;
    if (name.empty() || (idValue && *idValue == edge.id))
      name = *nameValue;
    if (needsQuotable(name))
      name = changedNames_.emplace_back(quotable(name));
    // A second edge of one name between the same ends would merge into the first.
    if (!name.empty() && shared[i] && !names.emplace(firstBetween[i], name).second)
      name = {};
    if (!name.empty() && edgeNames_.empty())
      edgeNames_.resize(d_.edges.size());
    if (!name.empty())
      edgeNames_[i] = name;
  }
}

void DotWriter::setUpSubgraphs() {
  const std::vector<Subgraph> &subgraphs = record_->subgraphs;
  const std::size_t count = subgraphs.size();
  children_.assign(count + 1, {});
  for (std::size_t k = 0; k < count; ++k) {
    const std::int32_t parent = subgraphs[k].parent;
    // Records list a subgraph after its parent; anything else is no tree and is left flat.
    const bool valid = parent >= -1 && parent < static_cast<std::int32_t>(k);
    children_[static_cast<std::size_t>(valid ? parent + 1 : 0)].push_back(
        static_cast<std::int32_t>(k));
  }
  subNodes_.assign(count, {});
  subEdges_.assign(count, {});
  edgeWithin_.assign(d_.edges.size(), {});
  nodeWithin_.assign(count == 0 ? 0 : d_.nodes.size(), {});
  for (std::uint32_t i = 0; i < d_.nodes.size(); ++i)
    if (const ElementRecord *r = record(d_.nodes[i]))
      for (std::uint32_t k : r->subgraphs)
        if (k < count)
          nodeWithin_[i].push_back(k);
  for (std::uint32_t i = 0; i < d_.edges.size(); ++i) {
    const ElementRecord *r = record(d_.edges[i]);
    if (!r)
      continue;
    for (std::uint32_t k : r->subgraphs)
      if (k < count)
        edgeWithin_[i].push_back(k);
  }
  const auto unique = [](std::vector<std::uint32_t> &list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  };
  // A subgraph that holds an edge holds its ends, as the crossing nodes on a chain inside one.
  for (std::uint32_t i = 0; i < d_.edges.size(); ++i) {
    unique(edgeWithin_[i]);
    for (std::uint32_t k : edgeWithin_[i]) {
      subEdges_[k].push_back(i);
      nodeWithin_[d_.edges[i].source].push_back(k);
      nodeWithin_[d_.edges[i].target].push_back(k);
    }
  }
  for (std::uint32_t i = 0; i < nodeWithin_.size(); ++i) {
    unique(nodeWithin_[i]);
    for (std::uint32_t k : nodeWithin_[i])
      subNodes_[k].push_back(i);
  }
  // The defaults in force in each subgraph: its parent's, then its own.
  nodeDefaults_.assign(count, {});
  edgeDefaults_.assign(count, {});
  for (std::size_t k = 0; k < count; ++k) {
    const std::int32_t parent = subgraphs[k].parent;
    const bool nested = parent >= 0 && parent < static_cast<std::int32_t>(k);
    nodeDefaults_[k] = nested ? nodeDefaults_[static_cast<std::size_t>(parent)]
                              : std::vector<const Setting *>(node_.slots.size(), nullptr);
    edgeDefaults_[k] = nested ? edgeDefaults_[static_cast<std::size_t>(parent)]
                              : std::vector<const Setting *>(edge_.slots.size(), nullptr);
    for (const Setting &s : subgraphs[k].settings) {
      if (s.kind == GraphKind)
        continue;
      Attributes &attributes = s.kind == NodeKind ? node_ : edge_;
      const auto slot = attributes.find(s.name);
      if (!slot)
        continue; // a default for an attribute no element has
      (s.kind == NodeKind ? nodeDefaults_ : edgeDefaults_)[k][*slot] = &s;
    }
  }
}

/// Sorts `out` into name order, keeps the last value given for each attribute, and drops those
/// equal to the root's default and to the default in force in `scope` (-1 for the root). A value
/// that differs from the root's is written even where a subgraph's default gives it, as Graphviz
/// writes it; one that differs only from the subgraph's is written too, or it would read back as
/// the subgraph's.
void DotWriter::finish(Kind kind, std::int32_t scope) {
  std::vector<Value> &out = scratch_;
  const Attributes &attributes = kind == NodeKind ? node_ : edge_;
  // Insertion sort: a handful of values, kept stable, without the buffer std::stable_sort takes.
  for (std::size_t i = 1; i < out.size(); ++i)
    for (std::size_t j = i;
         j > 0 && attributes.rank[out[j].slot] < attributes.rank[out[j - 1].slot]; --j)
      std::swap(out[j], out[j - 1]);
  const std::vector<const Setting *> *local =
      scope < 0
          ? nullptr
          : &(kind == NodeKind ? nodeDefaults_ : edgeDefaults_)[static_cast<std::size_t>(scope)];
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i + 1 < out.size() && out[i + 1].slot == out[i].slot)
      continue;
    const Value &v = out[i];
    const Attributes::Slot &slot = attributes.slots[v.slot];
    const Setting *setting = local ? (*local)[v.slot] : nullptr;
    if (*v.text != slot.rootDefault || v.html != slot.htmlDefault ||
        (setting && (*v.text != setting->value || v.html != setting->html)))
      out[kept++] = v;
  }
  out.resize(kept);
}

void DotWriter::nodeValues(std::uint32_t n, std::int32_t scope) {
  std::vector<Value> &out = scratch_;
  out.clear();
  scratchNode_ = n;
  scratchScope_ = scope;
  const Node &node = d_.nodes[n];
  const ElementRecord *r = record(node);
  // Where a subgraph sets a default, an element without a value of its own holds the root's.
  if (scope >= 0) {
    const auto &local = nodeDefaults_[static_cast<std::size_t>(scope)];
    for (std::uint32_t slot = 0; slot < local.size(); ++slot)
      if (local[slot])
        out.push_back({slot, &node_.slots[slot].rootDefault, node_.slots[slot].htmlDefault});
  }
  bool styled = false;
  for (const auto &[index, value] : node.values) {
    const std::uint32_t slot = index < node_.ofKey.size() ? node_.ofKey[index] : none;
    if (slot == none)
      continue;
    styled = styled || slot == shapeSlot_;
    out.push_back({slot, &value, isHtml(r, node_.slots[slot].name)});
  }
  if (marked_[n] && !styled) {
    out.push_back({*node_.find("shape"), &point_, false});
    out.push_back({*node_.find("width"), &small_, false});
    out.push_back({*node_.find("height"), &small_, false});
    out.push_back({*node_.find("label"), &empty_, false});
  }
  // Without a position of its own, a node would take a default one.
  if (!node.position && !node_.slots[positionSlot_].rootDefault.empty())
    out.push_back({positionSlot_, &empty_, false});
  if (node.position) {
    const Position &p = *node.position;
    const std::string *text = positionText(node);
    if (!text) {
      text = &position_;
      // Formatted in place: this runs for every crossing node.
      char buffer[72];
      char *end = std::to_chars(buffer, buffer + 32, p.x).ptr;
      *end++ = ',';
      end = std::to_chars(end, end + 32, p.y).ptr;
      if (pinNew_)
        *end++ = '!';
      position_.assign(buffer, end);
    }
    out.push_back({positionSlot_, text, false});
  }
  finish(NodeKind, scope);
}

void DotWriter::edgeValues(std::uint32_t e, std::int32_t scope) {
  std::vector<Value> &out = scratch_;
  out.clear();
  scratchNode_ = none;
  if (scope >= 0) {
    const auto &local = edgeDefaults_[static_cast<std::size_t>(scope)];
    for (std::uint32_t slot = 0; slot < local.size(); ++slot)
      if (local[slot])
        out.push_back({slot, &edge_.slots[slot].rootDefault, edge_.slots[slot].htmlDefault});
  }
  const Edge &edge = d_.edges[e];
  const ElementRecord *r = record(edge);
  // A piece whose end is inside its edge (a crossing node, or a node on the edge) has no head or
  // tail there. Layout geometry describes the edge between the ends it was laid out for; the
  // pieces of a chain that replaced it have other ends, and a layout run with -n2 routes them
  // afresh. (In a drawing from elsewhere an edge's pos is no layout's, and stays.)
  const std::uint8_t ends = options_.endsOf(e);
  const bool inwards = (ends & realHead) == 0, outwards = (ends & realTail) == 0;
  const bool sameEnds = !own_ || (!inwards && !outwards);
  bool arrows = arrowsByDefault_;
  if ((inwards || outwards) && !arrows && dirSlot_)
    for (const auto &[index, value] : edge.values)
      arrows = arrows ||
               (index < edge_.ofKey.size() && edge_.ofKey[index] == *dirSlot_ && !value.empty());
  for (const auto &[index, value] : edge.values) {
    const std::uint32_t slot = index < edge_.ofKey.size() ? edge_.ofKey[index] : none;
    if (slot == none)
      continue;
    const Attributes::Slot &kind = edge_.slots[slot];
    if ((!sameEnds && kind.geometry) || (inwards && kind.head) || (outwards && kind.tail))
      continue;
    out.push_back({slot, &value, isHtml(r, kind.name)});
  }
  // A piece that ends at an inner end has neither the edge's head nor its head's label; one that
  // starts at one has neither its tail nor its tail's label.
  if (inwards && arrows)
    out.push_back({*edge_.find("arrowhead"), &arrowNone_, false});
  if (outwards && arrows)
    out.push_back({*edge_.find("arrowtail"), &arrowNone_, false});
  if (!sameEnds)
    for (std::uint32_t slot = 0; slot < edge_.slots.size(); ++slot)
      if (edge_.slots[slot].geometry && !edge_.slots[slot].rootDefault.empty())
        out.push_back({slot, &empty_, false});
  finish(EdgeKind, scope);
}

void DotWriter::listValue(std::size_t &count, const std::string &writtenName, const Value &v,
                          int level) {
  if (count++ == 0) {
    buf_ += "\t[";
  } else {
    buf_ += ",\n";
    indent(level + 1);
  }
  buf_ += writtenName;
  buf_ += '=';
  id(*v.text, v.html);
}

bool DotWriter::inChildOf(const std::vector<std::uint32_t> &within, std::int32_t scope) const {
  for (std::uint32_t k : within)
    if (record_->subgraphs[k].parent == scope)
      return true;
  return false;
}

void DotWriter::writeNode(std::uint32_t n, std::int32_t scope, int level) {
  indent(level);
  nodeId(n);
  if (!nodeDone_[n]) {
    nodeDone_[n] = true;
    if (scratchNode_ != n || scratchScope_ != scope)
      nodeValues(n, scope);
    std::size_t count = 0;
    for (const Value &v : scratch_)
      listValue(count, node_.slots[v.slot].written, v, level);
    if (count > 0)
      buf_ += ']';
  }
  buf_ += ";\n";
  flushIfFull();
}

void DotWriter::writeEdge(std::uint32_t e, std::int32_t scope, int level) {
  // An edge in two subgraphs neither inside the other is written in both. A second statement
  // names the same edge only by its key, or in a strict graph; else it would make another one,
  // and the edge stays in the first subgraph alone.
  if (edgeDone_[e] && edgeName(e).empty() && !strict_)
    return;
  const Edge &edge = d_.edges[e];
  edgeValues(e, scope);
  // Ports follow the node names; a piece that starts or ends at an inner end has none there.
  std::string_view tailPort, headPort;
  std::size_t kept = 0;
  for (const Value &v : scratch_) {
    if (v.slot == tailportSlot_ && !v.html)
      tailPort = *v.text;
    else if (v.slot == headportSlot_ && !v.html)
      headPort = *v.text;
    else
      scratch_[kept++] = v;
  }
  scratch_.resize(kept);
  const auto port = [&](std::string_view text) {
    if (text.empty())
      return;
    buf_ += ':';
    const std::size_t colon = text.find(':');
    id(text.substr(0, colon));
    if (colon != std::string_view::npos) {
      buf_ += ':';
      id(text.substr(colon + 1));
    }
  };
  indent(level);
  nodeId(edge.source);
  port(tailPort);
  buf_ += d_.directed ? " -> " : " -- ";
  nodeId(edge.target);
  port(headPort);
  // The key names the edge in every statement; its attributes go with the first.
  std::size_t count = 0;
  if (!edgeName(e).empty()) {
    buf_ += "\t[key=";
    id(edgeName(e));
    ++count;
  }
  if (!edgeDone_[e]) {
    edgeDone_[e] = true;
    for (const Value &v : scratch_)
      listValue(count, edge_.slots[v.slot].written, v, level);
  }
  if (count > 0)
    buf_ += ']';
  buf_ += ";\n";
  flushIfFull();
}

void DotWriter::writeStatement(
    const char *kindWord,
    const std::vector<std::tuple<std::string_view, std::string_view, bool>> &pairs, int level) {
  if (pairs.empty())
    return;
  indent(level);
  buf_ += kindWord;
  buf_ += " [";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) {
      buf_ += ",\n";
      indent(level + 1);
    }
    const auto &[name, value, html] = pairs[i];
    id(name);
    buf_ += '=';
    id(value, html);
  }
  if (pairs.size() > 1) {
    buf_ += '\n';
    indent(level);
  }
  buf_ += "];\n";
}

/// The root's `graph`, `node` or `edge` statement: every attribute with a default, by name.
void DotWriter::writeDefaults(const char *kindWord, const Attributes &attributes, int level) {
  std::vector<std::uint32_t> slots;
  for (std::uint32_t slot = 0; slot < attributes.slots.size(); ++slot)
    if (!attributes.slots[slot].rootDefault.empty())
      slots.push_back(slot);
  std::sort(slots.begin(), slots.end(), [&](std::uint32_t a, std::uint32_t b) {
    return attributes.rank[a] < attributes.rank[b];
  });
  std::vector<std::tuple<std::string_view, std::string_view, bool>> pairs;
  for (std::uint32_t slot : slots)
    pairs.emplace_back(attributes.slots[slot].name, attributes.slots[slot].rootDefault,
                       attributes.slots[slot].htmlDefault);
  writeStatement(kindWord, pairs, level);
}

void DotWriter::writeSubgraph(std::int32_t k, int level) {
  const Subgraph &s = record_->subgraphs[static_cast<std::size_t>(k)];
  indent(level);
  if (!s.name.empty()) {
    buf_ += "subgraph ";
    id(s.name);
    buf_ += ' ';
  }
  buf_ += "{\n";
  for (Kind kind : {GraphKind, NodeKind, EdgeKind}) {
    // Attributes the records name but no key declares are written as they stand.
    std::vector<std::tuple<std::string_view, std::string_view, bool>> pairs;
    for (const Setting &setting : s.settings)
      if (setting.kind == kind)
        pairs.emplace_back(setting.name, setting.value, setting.html);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return std::get<0>(a) < std::get<0>(b); });
    writeStatement(kindName(kind), pairs, level + 1);
  }
  writeScope(k, level + 1);
  indent(level);
  buf_ += "}\n";
  flushIfFull();
}

/// The body of the root graph (scope -1) or of a subgraph, as Graphviz orders it: the
/// subgraphs, then each node not inside one of them, written where it is first needed and
/// before its out-edges, then those edges that are in no subgraph inside.
void DotWriter::writeScope(std::int32_t scope, int level) {
  for (std::int32_t child : children_[static_cast<std::size_t>(std::int64_t(scope) + 1)])
    writeSubgraph(child, level);

  const bool root = scope < 0;
  const std::size_t nodeCount =
      root ? d_.nodes.size() : subNodes_[static_cast<std::size_t>(scope)].size();
  const auto nodeAt = [&](std::size_t i) {
    return root ? static_cast<std::uint32_t>(i) : subNodes_[static_cast<std::size_t>(scope)][i];
  };
  const auto localOf = [&](std::uint32_t n) -> std::size_t {
    if (root)
      return n;
    const auto &list = subNodes_[static_cast<std::size_t>(scope)];
    return static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), n) - list.begin());
  };
  // The scope's edges by tail, in file order, and each node's first tail among its in-edges.
  std::vector<std::uint32_t> first(nodeCount + 1, 0), out;
  std::vector<std::uint32_t> firstTail(nodeCount, none);
  std::vector<bool> hasEdges(nodeCount, false);
  const auto forEachEdge = [&](auto take) {
    if (root) {
      for (std::uint32_t e = 0; e < d_.edges.size(); ++e)
        take(e);
    } else {
      for (std::uint32_t e : subEdges_[static_cast<std::size_t>(scope)])
        take(e);
    }
  };
  forEachEdge([&](std::uint32_t e) {
    const std::size_t tail = localOf(tails_[e]), head = localOf(heads_[e]);
    ++first[tail + 1];
    firstTail[head] = std::min(firstTail[head], tails_[e]);
    hasEdges[tail] = hasEdges[head] = true;
  });
  for (std::size_t i = 0; i < nodeCount; ++i)
    first[i + 1] += first[i];
  out.resize(first[nodeCount]);
  {
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    forEachEdge([&](std::uint32_t e) { out[fill[localOf(tails_[e])]++] = e; });
  }
  // A node's out-edges in the order of their heads, then in file order (std::sort, which takes
  // no buffer as std::stable_sort does for each of a million nodes).
  for (std::size_t i = 0; i < nodeCount; ++i)
    if (first[i + 1] - first[i] > 1)
      std::sort(out.begin() + first[i], out.begin() + first[i + 1],
                [&](std::uint32_t a, std::uint32_t b) {
                  return heads_[a] != heads_[b] ? heads_[a] < heads_[b] : a < b;
                });
  // The heads in the order of `out`, read ahead of the edges themselves.
  std::vector<std::uint32_t> outHeads(out.size());
  for (std::size_t j = 0; j < out.size(); ++j)
    outHeads[j] = heads_[out[j]];
  const auto nodeInChild = [&](std::uint32_t n) {
    return !nodeWithin_.empty() && inChildOf(nodeWithin_[n], scope);
  };
  // Whether node n is written here while the out-edges of the node `at` (in file order) are.
  const auto writeHere = [&](std::uint32_t n, std::size_t local, std::uint32_t at) {
    if (nodeInChild(n) || n < at || (firstTail[local] != none && firstTail[local] < at))
      return false;
    if (!hasEdges[local])
      return true;
    nodeValues(n, -1);
    return !scratch_.empty();
  };
  for (std::size_t i = 0; i < nodeCount; ++i) {
    const std::uint32_t n = nodeAt(i);
    if (writeHere(n, i, n))
      writeNode(n, scope, level);
    std::uint32_t previous = n;
    for (std::uint32_t j = first[i]; j < first[i + 1]; ++j) {
      const std::uint32_t e = out[j];
      const std::uint32_t head = outHeads[j];
      // The edges of a node lie anywhere in the file: fetch what the next ones need ahead of
      // time, the edge itself and its head's name.
      if (j + 8 < out.size()) {
        const std::uint32_t aheadHead = outHeads[j + 8];
        __builtin_prefetch(&d_.edges[out[j + 8]]);
        __builtin_prefetch(&nodeNames_[aheadHead]);
        __builtin_prefetch(&nodeForms_[aheadHead]);
        __builtin_prefetch(&d_.nodes[aheadHead]);
        if (root)
          __builtin_prefetch(&firstTail[aheadHead]);
      }
      if (j + 4 < out.size())
        d_.edges[out[j + 4]].values.prefetch();

      if (head != previous && writeHere(head, localOf(head), n)) {
        writeNode(head, scope, level);
        previous = head;
      }
      if (!inChildOf(edgeWithin_[e], scope))
        writeEdge(e, scope, level);
    }
  }
}

void DotWriter::write() {
  setUp();
  setUpEdges();
  setUpSubgraphs();
  nodeDone_.assign(d_.nodes.size(), false);
  edgeDone_.assign(d_.edges.size(), false);
  buf_.reserve(1u << 17);

  if (strict_)
    buf_ += "strict ";
  buf_ += d_.directed ? "digraph " : "graph ";
  if (!d_.graphId.empty()) {
    id(d_.graphId);
    buf_ += ' ';
  }
  buf_ += "{\n";
  writeDefaults("graph", graph_, 1);
  writeDefaults("node", node_, 1);
  writeDefaults("edge", edge_, 1);
  writeScope(-1, 1);
  buf_ += "}\n";
  flush();
}

} // namespace

void writeDot(const Drawing &drawing, const WriteOptions &options, std::ostream &stream) {
  try {
    DotWriter(drawing, options, stream).write();
  } catch (const StreamFailed &) {
    // The stream's state tells its owner what failed.
  }
}

std::string writeDot(const Drawing &drawing, const WriteOptions &options) {
  return writtenText(writeDot, drawing, options);
}

} // namespace crossweave::io
