// SPDX-License-Identifier: MIT
// GML drawings. Scalar values become typed attributes; lists and keys given more than once (as
// NetworkX writes Python lists) stay GML text in the elements' records and are written back whole.
#include "GmlFormat.h"

#include "NumberText.h"
#include "PositionNames.h"
#include "TextPositions.h"
#include "gml/Records.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace crossweave::io {
namespace {

// Lists nest no deeper than this; deeper input is refused rather than recursed into.
constexpr int maxDepth = 1000;

enum class ValueKind { Integer, Real, String, List };

struct GmlValue;
struct GmlPair {
  std::string key;
  std::size_t at = 0; // offset of the key in the text
  std::unique_ptr<GmlValue> value;
};
struct GmlValue {
  ValueKind kind = ValueKind::String;
  std::string text;           // scalar: as written for numbers, decoded for strings
  std::vector<GmlPair> items; // list
};

std::string decodeEntities(std::string_view s);

class Parser {
public:
  explicit Parser(const std::string &text) : text(text) {
    // A UTF-8 byte-order mark is no content.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
      at = 3;
  }

  std::vector<GmlPair> document() {
    std::vector<GmlPair> pairs = list(0);
    if (at < text.size())
      fail(at, "']' without an open list");
    return pairs;
  }

  [[noreturn]] void fail(std::size_t offset, const std::string &message) const {
    const auto [line, column] = lineColumn(text, offset);
    throw FormatError(message, line, column);
  }

private:
  void skipSpace() {
    while (at < text.size()) {
      const char c = text[at];
      if (c == '#') { // a comment runs to the end of its line
        while (at < text.size() && text[at] != '\n')
          ++at;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++at;
      } else {
        break;
      }
    }
  }

  static bool keyStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  static bool keyChar(char c) { return keyStart(c) || (c >= '0' && c <= '9'); }

  // Pairs up to the end of the text (depth 0) or up to the ']' that closes the list.
  std::vector<GmlPair> list(int depth) {
    if (depth > maxDepth)
      fail(at, "lists nest deeper than " + std::to_string(maxDepth) + " levels");
    std::vector<GmlPair> pairs;
    for (;;) {
      skipSpace();
      if (at >= text.size()) {
        if (depth > 0)
          fail(at, "the file ends inside a list ('[' without ']')");
        return pairs;
      }
      if (text[at] == ']') {
        if (depth == 0)
          return pairs;
        ++at;
        return pairs;
      }
      GmlPair pair;
      pair.at = at;
      if (!keyStart(text[at]))
        fail(at, std::string("a key was expected, not '") + text[at] + "'");
      const std::size_t start = at;
      while (at < text.size() && keyChar(text[at]))
        ++at;
      pair.key = text.substr(start, at - start);
      skipSpace();
      if (at >= text.size())
        fail(at, "key '" + pair.key + "' has no value");
      pair.value = value(depth);
      pairs.push_back(std::move(pair));
    }
  }

  std::unique_ptr<GmlValue> value(int depth) {
    auto v = std::make_unique<GmlValue>();
    const char c = text[at];
    if (c == '[') {
      ++at;
      v->kind = ValueKind::List;
      v->items = list(depth + 1);
      return v;
    }
    if (c == '"') {
      const std::size_t start = ++at;
      const std::size_t end = text.find('"', start);
      if (end == std::string::npos)
        fail(start - 1, "a string that is never closed");
      v->text = decodeEntities(std::string_view(text).substr(start, end - start));
      at = end + 1;
      return v;
    }
    const std::size_t start = at;
    while (at < text.size() && !std::strchr(" \t\r\n[]\"#", text[at]))
      ++at;
    const std::string word = text.substr(start, at - start);
    bool integer = !word.empty();
    for (std::size_t i = 0; i < word.size(); ++i)
      integer = integer && ((word[i] >= '0' && word[i] <= '9') ||
                            (i == 0 && (word[i] == '-' || word[i] == '+') && word.size() > 1));
    if (integer) {
      v->kind = ValueKind::Integer;
    } else {
      const std::string_view s = word[0] == '+' ? std::string_view(word).substr(1) : word;
      double d = 0;
      // A number too small for a double is a zero; one too large is no number GML can hold.
      const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), d);
      const bool tooSmall = error == std::errc::result_out_of_range &&
                            decimalNumber(s.data(), s.data() + s.size(), d).ec == std::errc() &&
                            d == 0;
      if (s.empty() || (error != std::errc() && !tooSmall) || end != s.data() + s.size())
        fail(start, "'" + word + "' is no number, string or list");
      v->kind = ValueKind::Real;
    }
    v->text = word;
    return v;
  }

  const std::string &text;
  std::size_t at = 0;
};

std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    unsigned long code = 0;
    bool known = true;
    if (name == "quot")
      code = '"';
    else if (name == "amp")
      code = '&';
    else if (name == "lt")
      code = '<';
    else if (name == "gt")
      code = '>';
    else if (name == "apos")
      code = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      known = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
              code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    } else {
      known = false;
    }
    if (!known) {
      out += s[i];
      continue;
    }
    // The code point in UTF-8.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    i = semi;
  }
  return out;
}

// A GML string: quotes and ampersands as entities, and every byte outside printable ASCII as a
// numeric entity of its code point, since GML files are read as ISO-8859-1 by some tools.
std::string quotedText(const std::string &s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      out += "&quot;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Decode one UTF-8 sequence; a byte that starts none stands for itself.
      unsigned long code = c;
      std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (extra > 0 && i + extra < s.size() + 0) {
        unsigned long v = c & (0x3F >> extra);
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
          const auto d = static_cast<unsigned char>(s[i + k]);
          ok = ok && (d & 0xC0) == 0x80;
          v = (v << 6) | (d & 0x3F);
        }
        if (ok) {
          code = v;
          i += extra;
        }
      }
      out += "&#" + std::to_string(code) + ";";
    }
  }
  return out + "\"";
}

// The GML text of a parsed value, on one line.
void valueText(const GmlValue &v, std::string &out) {
  switch (v.kind) {
  case ValueKind::Integer:
  case ValueKind::Real:
    out += v.text;
    return;
  case ValueKind::String:
    out += quotedText(v.text);
    return;
  case ValueKind::List:
    out += "[";
    for (const GmlPair &p : v.items) {
      out += ' ';
      out += p.key;
      out += ' ';
      valueText(*p.value, out);
    }
    out += v.items.empty() ? "]" : " ]";
    return;
  }
}

std::string pairText(const GmlPair &p) {
  std::string out = p.key + " ";
  valueText(*p.value, out);
  return out;
}

AttributeType typeOf(const GmlValue &v) {
  if (v.kind == ValueKind::Real)
    return AttributeType::Double;
  if (v.kind != ValueKind::Integer)
    return AttributeType::String;
  long long n = 0;
  const std::string_view s = v.text[0] == '+' ? std::string_view(v.text).substr(1) : v.text;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (error != std::errc())
    return AttributeType::Double; // an integer beyond 64 bits still reads as a number
  (void)end;
  return n >= INT_MIN && n <= INT_MAX ? AttributeType::Int : AttributeType::Long;
}

// The narrowest type that holds values of both types.
AttributeType widened(AttributeType a, AttributeType b) {
  if (a == b)
    return a;
  if (a == AttributeType::String || b == AttributeType::String)
    return AttributeType::String;
  const auto rank = [](AttributeType t) {
    return t == AttributeType::Int ? 0 : t == AttributeType::Long ? 1 : 2;
  };
  return rank(a) >= rank(b) ? a : b;
}

struct Attributes {
  std::vector<AttributeKey> &keys;
  std::unordered_map<std::string, std::size_t> index;
  void add(AttributeValues &values, const std::string &name, const GmlValue &v) {
    const AttributeType type = typeOf(v);
    const auto [it, fresh] = index.emplace(name, keys.size());
    if (fresh) {
      AttributeKey key;
      key.name = name;
      key.type = type;
      keys.push_back(key);
    } else {
      keys[it->second].type = widened(keys[it->second].type, type);
    }
    values.emplace_back(it->second, v.text);
  }
};

// Which entries of a list are given once as a scalar (attributes) and which are kept as text.
std::unordered_map<std::string, int> keyCounts(const std::vector<GmlPair> &items) {
  std::unordered_map<std::string, int> counts;
  for (const GmlPair &p : items)
    ++counts[p.key];
  return counts;
}

std::optional<double> finite(const GmlValue &v) {
  if (v.kind != ValueKind::Integer && v.kind != ValueKind::Real)
    return std::nullopt;
  const std::string_view s = v.text[0] == '+' ? std::string_view(v.text).substr(1) : v.text;
  double d = 0;
  const auto [end, error] = decimalNumber(s.data(), s.data() + s.size(), d);
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(d))
    return std::nullopt;
  return d;
}

class Reader {
public:
  Reader(const std::string &text, const ReadOptions &options) : parser(text), options(options) {}

  Drawing read() {
    const std::vector<GmlPair> top = parser.document();
    const GmlPair *graph = nullptr;
    gml::DrawingRecord record;
    for (const GmlPair &p : top) {
      if (p.key == "graph" && p.value->kind == ValueKind::List) {
        if (graph)
          parser.fail(p.at, "a second graph: a file holds one drawing");
        graph = &p;
      } else {
        record.topPairs.push_back(pairText(p));
      }
    }
    if (!graph)
      parser.fail(0, "not a GML file: it holds no graph [ ... ]");
    drawing.directed = false;

    const bool chosen = !options.positionNames.x.empty();
    if (chosen) {
      xName = options.positionNames.x;
      yName = options.positionNames.y;
    }

    const std::vector<GmlPair> &items = graph->value->items;
    const auto counts = keyCounts(items);
    Attributes graphAttributes{drawing.graphKeys, {}};
    std::vector<const GmlPair *> edges;
    for (const GmlPair &p : items) {
      if (p.key == "node" && p.value->kind == ValueKind::List) {
        readNode(p);
      } else if (p.key == "edge" && p.value->kind == ValueKind::List) {
        edges.push_back(&p); // after all nodes: an edge may come before the nodes it names
      } else if (p.key == "directed" && p.value->kind == ValueKind::Integer) {
        drawing.directed = p.value->text != "0";
      } else if (p.key == "multigraph") {
        record.graphPairs.push_back(pairText(p));
        record.multigraph = true;
      } else if (p.key == "id" && p.value->kind != ValueKind::List && counts.at(p.key) == 1) {
        drawing.graphId = p.value->text;
      } else if (p.value->kind != ValueKind::List && counts.at(p.key) == 1) {
        graphAttributes.add(drawing.graphValues, p.key, *p.value);
      } else {
        record.graphPairs.push_back(pairText(p));
      }
    }
    for (const GmlPair *e : edges)
      readEdge(*e);
    // Positions read from chosen values are written back under their names.
    record.positions = fromGraphics ? gml::PositionPlace::Graphics : gml::PositionPlace::Values;
    record.xName = xName;
    record.yName = yName;
    drawing.record = SharedRecord::make(std::move(record));
    return std::move(drawing);
  }

private:
  void readNode(const GmlPair &element) {
    const std::vector<GmlPair> &items = element.value->items;
    const auto counts = keyCounts(items);
    Node node;
    const GmlPair *id = nullptr, *x = nullptr, *y = nullptr, *graphics = nullptr;
    for (const GmlPair &p : items) {
      if (p.key == "id" && !id)
        id = &p;
      else if (p.key == xName && counts.at(p.key) == 1)
        x = &p;
      else if (p.key == yName && counts.at(p.key) == 1)
        y = &p;
      else if (p.key == "graphics" && p.value->kind == ValueKind::List && !graphics &&
               options.positionNames.x.empty())
        graphics = &p;
    }
    if (!id || id->value->kind == ValueKind::List)
      parser.fail(element.at, "a node without an id");
    node.id = id->value->text;
    if (!nodeIndex.emplace(node.id, static_cast<std::uint32_t>(drawing.nodes.size())).second)
      parser.fail(id->at, "duplicate node id '" + node.id + "'");

    // graphics [ x y ] is the position when it has one; then x and y of the node that say the
    // same are that position written twice, and other ones stay values.
    bool graphicsUsed = false;
    std::optional<PositionTexts> position;
    std::string graphicsRest;
    if (graphics) {
      const GmlPair *gx = nullptr, *gy = nullptr;
      for (const GmlPair &p : graphics->value->items)
        if (p.key == "x" && !gx)
          gx = &p;
        else if (p.key == "y" && !gy)
          gy = &p;
      if (gx || gy) {
        position = positionOf(node.id, gx, gy, *graphics);
        fromGraphics = graphicsUsed = true;
        for (const GmlPair &p : graphics->value->items)
          if (&p != gx && &p != gy)
            graphicsRest += " " + pairText(p);
      }
    }
    if (position) {
      if (x && finite(*x->value) != position->read.x)
        x = nullptr;
      if (y && finite(*y->value) != position->read.y)
        y = nullptr;
      if (!x || !y)
        x = y = nullptr;
    } else if (x && y && finite(*x->value) && finite(*y->value)) {
      position = positionOf(node.id, x, y, element);
    } else {
      // A lone x or y, or one that is no finite number, is an ordinary value: GML declares no
      // attributes, so only a pair of numbers says "position".
      x = y = nullptr;
    }

    // A graphics record without a position is kept whole, like any other list.
    gml::NodeRecord record;
    record.graphicsRest = std::move(graphicsRest);
    for (const GmlPair &p : items) {
      if (&p == id || &p == x || &p == y || (&p == graphics && graphicsUsed))
        continue;
      if (p.value->kind != ValueKind::List && counts.at(p.key) == 1)
        nodeAttributes.add(node.values, p.key, *p.value);
      else
        record.pairs.push_back(pairText(p));
    }
    if (position)
      node.position = position->read;
    if (position && !position->formattedAfresh())
      record.position = std::move(position);
    if (record.position || !record.graphicsRest.empty() || !record.pairs.empty())
      node.record = SharedRecord::make(std::move(record));
    if (const std::optional<std::string> problem = positionProblem(node, options))
      parser.fail(element.at, *problem);
    drawing.nodes.push_back(std::move(node));
  }

  PositionTexts positionOf(const std::string &id, const GmlPair *x, const GmlPair *y,
                           const GmlPair &where) const {
    if (!x || !y)
      parser.fail(where.at, "node '" + id + "' has " + (x ? "x" : "y") + " but no " +
                                (x ? "y" : "x") + " position");
    const std::optional<double> xv = finite(*x->value), yv = finite(*y->value);
    if (!xv || !yv)
      parser.fail((!xv ? x : y)->at,
                  "node '" + id + "' has a position that is not a finite number");
    return PositionTexts{{*xv, *yv}, x->value->text, y->value->text};
  }

  void readEdge(const GmlPair &element) {
    const std::vector<GmlPair> &items = element.value->items;
    const auto counts = keyCounts(items);
    Edge edge;
    const GmlPair *source = nullptr, *target = nullptr, *id = nullptr, *graphics = nullptr;
    for (const GmlPair &p : items) {
      if (p.key == "source" && !source)
        source = &p;
      else if (p.key == "target" && !target)
        target = &p;
      else if (p.key == "id" && !id && p.value->kind != ValueKind::List)
        id = &p;
      else if (p.key == "graphics" && !graphics)
        graphics = &p;
    }
    if (id)
      edge.id = id->value->text;
    const std::string label = edge.id.empty() ? "an edge" : "edge '" + edge.id + "'";
    for (const auto &[end, which, slot] : {std::make_tuple(source, "source", &edge.source),
                                           std::make_tuple(target, "target", &edge.target)}) {
      if (!end)
        parser.fail(element.at, label + " has no " + which);
      const auto found = nodeIndex.find(end->value->text);
      if (end->value->kind == ValueKind::List || found == nodeIndex.end())
        parser.fail(end->at,
                    label + " names unknown " + which + " node '" + end->value->text + "'");
      *slot = found->second;
    }
    gml::EdgeRecord record;
    if (graphics)
      record.graphics = pairText(*graphics);
    for (const GmlPair &p : items) {
      if (&p == source || &p == target || &p == id || &p == graphics)
        continue;
      if (p.value->kind != ValueKind::List && counts.at(p.key) == 1)
        edgeAttributes.add(edge.values, p.key, *p.value);
      else
        record.pairs.push_back(pairText(p));
    }
    if (record.graphics || !record.pairs.empty())
      edge.record = SharedRecord::make(std::move(record));
    drawing.edges.push_back(std::move(edge));
  }

  Parser parser;
  const ReadOptions &options;
  Drawing drawing;
  std::string xName = "x", yName = "y";
  bool fromGraphics = false;
  std::unordered_map<std::string, std::uint32_t> nodeIndex;
  Attributes nodeAttributes{drawing.nodeKeys, {}}, edgeAttributes{drawing.edgeKeys, {}};
};

bool integerText(const std::string &s) {
  const std::size_t from = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (s.size() <= from || s.size() - from > 18)
    return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A value as GML writes it: numbers of numeric keys bare, Booleans as 1 and 0, the rest quoted.
std::string gmlValue(AttributeType type, const std::string &text) {
  switch (type) {
  case AttributeType::Boolean:
    if (text == "true" || text == "1")
      return "1";
    if (text == "false" || text == "0")
      return "0";
    break;
  case AttributeType::Int:
  case AttributeType::Long:
    if (integerText(text))
      return text;
    break;
  case AttributeType::Float:
  case AttributeType::Double: {
    const GmlValue v{ValueKind::Real, text, {}};
    if (!text.empty() && finite(v))
      return text;
    break;
  }
  case AttributeType::String:
    break;
  }
  return quotedText(text);
}

// A key name GML can hold: letters, digits and '_', not starting with a digit.
std::string gmlKey(const std::string &name) {
  std::string key;
  for (char c : name)
    key += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0])))
    key = "_" + key;
  return key;
}

/// Coordinate x (else y) of `node` as GML text: the file's own while the node is where it was
/// read (`kept` its record), else the number formatted afresh.
std::string coordinate(const Node &node, const gml::NodeRecord *kept, bool x) {
  if (const PositionTexts *texts =
          kept && kept->position ? kept->position->of(node.position) : nullptr)
    return x ? texts->x : texts->y;
  return numberText(x ? node.position->x : node.position->y);
}

} // namespace

Drawing readGml(const std::string &text, const ReadOptions &options) {
  return Reader(text, options).read();
}

void writeGml(const Drawing &drawing, const WriteOptions &options, std::ostream &stream) {
  // A drawing from elsewhere has no GML record, and gets NetworkX's layout.
  const auto *record = recordOf<gml::DrawingRecord>(drawing);
  const bool valuesOnly = record && record->positions == gml::PositionPlace::Values;
  const std::string xName = record ? record->xName : "x", yName = record ? record->yName : "y";
  std::string out;
  const auto flush = [&] {
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
  };
  if (record)
    for (const std::string &pair : record->topPairs)
      out += pair + "\n";
  out += "graph [\n";
  if (drawing.directed)
    out += "  directed 1\n";
  if (record)
    for (const std::string &pair : record->graphPairs)
      out += "  " + pair + "\n";
  if (!record || !record->multigraph) {
    // NetworkX refuses parallel edges unless the graph says it is a multigraph.
    std::unordered_set<std::uint64_t> pairs;
    for (const Edge &e : drawing.edges) {
      std::uint32_t a = e.source, b = e.target;
      if (!drawing.directed && a > b)
        std::swap(a, b);
      if (!pairs.insert(std::uint64_t(a) << 32 | b).second) {
        out += "  multigraph 1\n";
        break;
      }
    }
  }
  if (!drawing.graphId.empty())
    out += "  id " +
           (integerText(drawing.graphId) ? drawing.graphId : quotedText(drawing.graphId)) + "\n";
  for (const auto &[index, value] : drawing.graphValues)
    if (index < drawing.graphKeys.size())
      out += "  " + gmlKey(drawing.graphKeys[index].name) + " " +
             gmlValue(drawing.graphKeys[index].type, value) + "\n";

  // GML ids are integers: a node keeps its own where it is one, others get free ones and their
  // id as label, unless they have a label of their own (drawings from elsewhere: every node).
  std::unordered_set<std::string> taken;
  for (const Node &n : drawing.nodes)
    if (integerText(n.id))
      taken.insert(n.id);
  std::optional<std::size_t> labelKey;
  bool clash[2] = {false, false}; // attributes named x or y beside the position
  for (std::size_t k = 0; k < drawing.nodeKeys.size(); ++k) {
    const std::string key = gmlKey(drawing.nodeKeys[k].name);
    if (key == "label")
      labelKey = k;
    clash[0] = clash[0] || key == xName;
    clash[1] = clash[1] || key == yName;
  }
  // A node whose position is written as its values x and y, and that has a value of one of
  // those names besides (a lone x, placed at the origin by the run), gets that value under a
  // free name: written as it was, the reader would find x twice and no position.
  std::unordered_set<std::string> nodeKeyNames;
  for (const AttributeKey &key : drawing.nodeKeys)
    nodeKeyNames.insert(gmlKey(key.name));
  const auto freeName = [&](const std::string &base) {
    for (int n = 1;; ++n) {
      std::string name = base + "_" + std::to_string(n);
      if (nodeKeyNames.count(name) == 0 && name != xName && name != yName)
        return name;
    }
  };
  const std::string movedX = valuesOnly ? freeName(xName) : xName;
  const std::string movedY = valuesOnly ? freeName(yName) : yName;
  const auto valueName = [&](const Node &node, const std::string &key) {
    if (!valuesOnly || !node.position)
      return key;
    return key == xName ? movedX : key == yName ? movedY : key;
  };
  std::vector<std::string> ids(drawing.nodes.size());
  long long next = 0;
  for (std::size_t i = 0; i < drawing.nodes.size(); ++i) {
    const Node &node = drawing.nodes[i];
    if (integerText(node.id)) {
      ids[i] = node.id;
    } else {
      do
        ids[i] = std::to_string(next++);
      while (taken.count(ids[i]) != 0);
    }
    out += "  node [\n    id " + ids[i] + "\n";
    const auto *kept = recordOf<gml::NodeRecord>(node);
    if (node.position) {
      const std::string x = coordinate(node, kept, true), y = coordinate(node, kept, false);
      if (!valuesOnly)
        out += "    graphics [ x " + x + " y " + y + (kept ? kept->graphicsRest : std::string()) +
               " ]\n";
      // igraph reads positions from x and y of the node only.
      // (A drawing from another format has no GML record: it gets both.)
      if (valuesOnly || (!record && !clash[0] && !clash[1]))
        out += "    " + xName + " " + x + "\n    " + yName + " " + y + "\n";
    }
    // Where the label of a node with one stands, so that reading it back changes no order.
    bool labelled = false;
    for (const auto &[index, value] : node.values)
      labelled = labelled || (labelKey && index == *labelKey);
    // A drawing from another format gets a label on every node, as readers such as NetworkX's
    // want one; a GML file's own nodes keep theirs as they were.
    if (!labelled && (ids[i] != node.id || !record))
      out += "    label " + quotedText(node.id) + "\n";
    for (const auto &[index, value] : node.values) {
      if (index >= drawing.nodeKeys.size())
        throw FormatError("a node value names attribute " + std::to_string(index) +
                          ", which the drawing does not declare");
      out += "    " + valueName(node, gmlKey(drawing.nodeKeys[index].name)) + " " +
             gmlValue(drawing.nodeKeys[index].type, value) + "\n";
    }
    if (kept)
      for (const std::string &pair : kept->pairs) {
        const std::string key = pair.substr(0, pair.find(' '));
        out += "    " + valueName(node, key) + pair.substr(key.size()) + "\n";
      }
    out += "  ]\n";
    flush();
  }
  for (std::size_t e = 0; e < drawing.edges.size(); ++e) {
    const Edge &edge = drawing.edges[e];
    if (edge.source >= drawing.nodes.size() || edge.target >= drawing.nodes.size())
      throw FormatError("an edge names a node the drawing does not have");
    out += "  edge [\n";
    if (!edge.id.empty())
      out += "    id " + (integerText(edge.id) ? edge.id : quotedText(edge.id)) + "\n";
    out += "    source " + ids[edge.source] + "\n    target " + ids[edge.target] + "\n";
    const auto *kept = recordOf<gml::EdgeRecord>(edge);
    for (const auto &[index, value] : edge.values) {
      if (index >= drawing.edgeKeys.size())
        throw FormatError("an edge value names attribute " + std::to_string(index) +
                          ", which the drawing does not declare");
      out += "    " + gmlKey(drawing.edgeKeys[index].name) + " " +
             gmlValue(drawing.edgeKeys[index].type, value) + "\n";
    }
    // The graphics of an edge draw it between the ends it was read with; a chain piece between
    // other ends would be drawn along the old line.
    if (kept && kept->graphics && options.endsOf(e) == (realTail | realHead))
      out += "    " + *kept->graphics + "\n";
    if (kept)
      for (const std::string &pair : kept->pairs)
        out += "    " + pair + "\n";
    out += "  ]\n";
    flush();
  }
  out += "]\n";
  flush();
}

std::string writeGml(const Drawing &drawing, const WriteOptions &options) {
  return writtenText(writeGml, drawing, options);
}

PositionNames gmlPositionNames(const std::string &coordinates) {
  PositionNames names = namePair(coordinates, "GML", "node value names");
  // A name no GML key can have would match no value.
  for (const std::string *name : {&names.x, &names.y})
    if (!name->empty() && gmlKey(*name) != *name)
      throw CoordinatesError("GML takes two value names of letters, digits and '_' as X,Y, not \"" +
                             coordinates + "\"");
  // The writer gives every node its id and may give it a label, and graphics holds the usual
  // position: a coordinate under one of those names would be written twice.
  for (const std::string *name : {&names.x, &names.y})
    if (*name == "id" || *name == "label" || *name == "graphics")
      throw CoordinatesError("GML node values id, label and graphics cannot hold coordinates, "
                             "not \"" +
                             coordinates + "\"");
  return names;
}

std::vector<std::string> gmlReservedNames(const PositionNames &positions) {
  // x and y stay reserved beside chosen values: igraph reads positions from them.
  return withPositionNames({"id", "source", "target", "graphics", "x", "y"}, positions);
}

} // namespace crossweave::io
