// Reading and writing drawings in Graphviz's DOT language through Graphviz's own cgraph library,
// which parses and writes the text; this file maps cgraph's graphs to drawings and back.
#include "DotFormat.h"

#include "dot/CgraphSession.h"
#include "dot/LineFinder.h"
#include "dot/Records.h"

#include "NumberText.h"
#include "TextPositions.h"

#include <graphviz/cgraph.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace crossweave::io {
namespace {

using namespace dot;

/// Attribute symbols of one kind visible in `g`, in the order they were declared.
std::vector<Agsym_t *> symbols(Agraph_t *g, int kind) {
  std::vector<Agsym_t *> list;
  for (Agsym_t *s = agnxtattr(g, kind, nullptr); s; s = agnxtattr(g, kind, s))
    list.push_back(s);
  std::sort(list.begin(), list.end(),
            [](const Agsym_t *a, const Agsym_t *b) { return a->id < b->id; });
  return list;
}

std::vector<Agraph_t *> childrenInFileOrder(Agraph_t *g) {
  std::vector<Agraph_t *> children;
  for (Agraph_t *s = agfstsubg(g); s; s = agnxtsubg(s))
    children.push_back(s);
  std::sort(children.begin(), children.end(),
            [](Agraph_t *a, Agraph_t *b) { return AGSEQ(a) < AGSEQ(b); });
  return children;
}

/// Local graph values of subgraph `s`, and its local node and edge defaults, as (kind, symbol).
std::vector<std::pair<int, Agsym_t *>> localSettings(Agraph_t *s) {
  Agraph_t *parent = agparent(s);
  std::vector<std::pair<int, Agsym_t *>> settings;
  for (Agsym_t *sym : symbols(s, AGRAPH)) {
    Agsym_t *outer = agattr(parent, AGRAPH, sym->name, nullptr);
    if (sym != outer || std::strcmp(agxget(s, sym), agxget(parent, outer)) != 0)
      settings.emplace_back(AGRAPH, sym);
  }
  for (int kind : {AGNODE, AGEDGE})
    for (Agsym_t *sym : symbols(s, kind))
      if (sym != agattr(parent, kind, sym->name, nullptr))
        settings.emplace_back(kind, sym);
  return settings;
}

/// Whether subgraph `s` is kept: named ones are, and unnamed ones that change something (agwrite
/// leaves the others out).
bool written(Agraph_t *s, const std::vector<std::pair<int, Agsym_t *>> &settings) {
  if (!unnamed(s))
    return true;
  for (const auto &[kind, sym] : settings)
    if (kind != AGRAPH ||
        std::strcmp(agxget(s, sym),
                    agxget(agparent(s), agattr(agparent(s), AGRAPH, sym->name, nullptr))) != 0)
      return true;
  return false;
}

/// Every subgraph of `g` depth first in file order (cgraph's order of creation).
void allSubgraphs(Agraph_t *g, std::vector<Agraph_t *> &out) {
  for (Agraph_t *s : childrenInFileOrder(g)) {
    out.push_back(s);
    allSubgraphs(s, out);
  }
}

// --- positions -------------------------------------------------------------------------------

enum class PointStatus { Ok, NotAPoint, NotFinite };

/// x and y of a DOT point "x,y" or "x,y,z", with or without the "!" that pins a node.
PointStatus parsePoint(std::string_view text, double &x, double &y) {
  double values[3] = {0, 0, 0};
  std::size_t count = 0, at = 0;
  const auto skipSpaces = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
      ++at;
  };
  for (;;) {
    skipSpaces();
    if (at < text.size() && text[at] == '+' && at + 1 < text.size() && text[at + 1] != '-')
      ++at;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (ec == std::errc::invalid_argument)
      return PointStatus::NotAPoint;
    if (ec == std::errc::result_out_of_range || !std::isfinite(value))
      return PointStatus::NotFinite;
    values[count++] = value;
    at = static_cast<std::size_t>(ptr - text.data());
    skipSpaces();
    if (count < 3 && at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    break;
  }
  if (count < 2)
    return PointStatus::NotAPoint;
  if (at < text.size() && text[at] == '!')
    ++at;
  skipSpaces();
  if (at != text.size())
    return PointStatus::NotAPoint;
  x = values[0];
  y = values[1];
  return PointStatus::Ok;
}

// --- reading ---------------------------------------------------------------------------------

/// Writes the subgraphs of `g` that agwrite writes as DOT statements, numbering them depth first;
/// the children of those it leaves out take their place.
void writeSkeleton(Agraph_t *g, std::string &out, std::vector<Agraph_t *> &numbered, int depth) {
  for (Agraph_t *s : childrenInFileOrder(g)) {
    const auto settings = localSettings(s);
    if (!written(s, settings)) {
      writeSkeleton(s, out, numbered, depth);
      continue;
    }
    numbered.push_back(s);
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    out += indent + "subgraph " + (unnamed(s) ? std::string() : dotId(agnameof(s), false) + " ") +
           "{\n";
    for (int kind : {AGRAPH, AGNODE, AGEDGE}) {
      std::string list;
      for (const auto &[k, sym] : settings) {
        if (k != kind)
          continue;
        const char *value = kind == AGRAPH ? agxget(s, sym) : sym->defval;
        list += (list.empty() ? "" : ", ") + dotId(sym->name, false) + "=" +
                dotId(value, aghtmlstr(const_cast<char *>(value)) != 0);
      }
      if (!list.empty())
        out += indent + "\t" + kindName(kind) + " [" + list + "];\n";
    }
    writeSkeleton(s, out, numbered, depth + 1);
    out += indent + "}\n";
  }
}

std::string membershipRecord(const std::vector<std::size_t> &subgraphs) {
  if (subgraphs.empty())
    return {};
  std::string line = "in";
  for (std::size_t index : subgraphs)
    line += " " + std::to_string(index);
  return line;
}

void appendLine(std::string &text, const std::string &line) {
  if (line.empty())
    return;
  if (!text.empty())
    text += '\n';
  text += line;
}

/// Values of `object` that differ from the defaults, and an "html" record line for those that
/// are HTML-like.
void readValues(void *object, const std::vector<Agsym_t *> &syms,
                const std::vector<std::size_t> &keyOf, AttributeValues &values,
                std::string &extra) {
  std::string html;
  for (std::size_t i = 0; i < syms.size(); ++i) {
    if (keyOf[i] == SIZE_MAX)
      continue;
    char *value = agxget(object, syms[i]);
    if (std::strcmp(value, syms[i]->defval) == 0)
      continue;
    values.emplace_back(keyOf[i], value);
    if (aghtmlstr(value))
      html += " " + quoted(syms[i]->name);
  }
  if (!html.empty())
    appendLine(extra, "html" + html);
}

} // namespace

Drawing readDot(const std::string &fileText, const ReadOptions &options) {
  // A UTF-8 byte-order mark is no content; in place of it two spaces keep every column.
  const bool marked = fileText.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const std::string unmarked = marked ? "  " + fileText.substr(3) : std::string();
  const std::string &text = marked ? unmarked : fileText;
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos)
    throw FormatError("the file holds a NUL byte", lineAt(text, nul));
  checkNesting(text);
  const std::string positionName = options.coordinates.empty() ? "pos" : options.coordinates;
  if (positionName.find(',') != std::string::npos)
    throw FormatError("DOT holds a position in one attribute (\"x,y\"): name it alone, not \"" +
                      positionName + "\"");

  CgraphSession session;
  GraphPtr graph = parseGraph(text, session);
  Agraph_t *g = graph.get();

  Drawing drawing;
  drawing.format = "dot";
  drawing.directed = agisdirected(g) != 0;
  drawing.strict = agisstrict(g) != 0;
  if (!unnamed(g))
    drawing.graphId = agnameof(g);

  std::string record = "position " + quoted(positionName);
  Agsym_t *positionSym = agattr(g, AGNODE, cgraphText(positionName), nullptr);
  if (positionSym && *positionSym->defval)
    record += " " + quoted(positionSym->defval);

  // Keys: every declared attribute but the positions, with the root defaults.
  std::vector<Agsym_t *> syms[3];
  std::vector<std::size_t> keyOf[3];
  std::vector<AttributeKey> *tables[3] = {&drawing.graphKeys, &drawing.nodeKeys, &drawing.edgeKeys};
  for (int kind : {AGRAPH, AGNODE, AGEDGE}) {
    syms[kind] = symbols(g, kind);
    for (Agsym_t *sym : syms[kind]) {
      if (sym == positionSym) {
        keyOf[kind].push_back(SIZE_MAX);
        continue;
      }
      AttributeKey key;
      key.name = sym->name;
      if (*sym->defval)
        key.defaultValue = sym->defval;
      if (aghtmlstr(sym->defval))
        appendLine(record, "html default " + std::string(kindName(kind)) + " " + quoted(sym->name));
      keyOf[kind].push_back(tables[kind]->size());
      tables[kind]->push_back(key);
    }
  }
  for (std::size_t i = 0; i < syms[AGRAPH].size(); ++i) {
    char *value = agxget(g, syms[AGRAPH][i]);
    if (!*value)
      continue;
    drawing.graphValues.emplace_back(keyOf[AGRAPH][i], value);
    if (aghtmlstr(value))
      appendLine(record, "html graph " + quoted(syms[AGRAPH][i]->name));
  }

  std::string skeleton;
  std::vector<Agraph_t *> subgraphs;
  writeSkeleton(g, skeleton, subgraphs, 0);
  if (!skeleton.empty())
    appendLine(record, "subgraphs\n" + skeleton);
  drawing.extra = record;

  // The numbers of the subgraphs each node and edge is in (cgraph shares one object among all).
  std::unordered_map<void *, std::vector<std::size_t>> within;
  for (std::size_t k = 0; k < subgraphs.size(); ++k)
    for (Agnode_t *n = agfstnode(subgraphs[k]); n; n = agnxtnode(subgraphs[k], n)) {
      within[n].push_back(k);
      for (Agedge_t *e = agfstout(subgraphs[k], n); e; e = agnxtout(subgraphs[k], e))
        within[AGMKOUT(e)].push_back(k);
    }
  const auto membership = [&](void *object) {
    const auto found = within.find(object);
    return found == within.end() ? std::string() : membershipRecord(found->second);
  };

  std::unordered_map<Agnode_t *, std::uint32_t> nodeIndex;
  for (Agnode_t *n = agfstnode(g); n; n = agnxtnode(g, n)) {
    nodeIndex.emplace(n, static_cast<std::uint32_t>(drawing.nodes.size()));
    Node node;
    node.id = agnameof(n);
    std::string nodeRecord = membership(n);
    readValues(n, syms[AGNODE], keyOf[AGNODE], node.values, nodeRecord);
    node.extra = std::move(nodeRecord);
    if (positionSym) {
      const std::string pos = agxget(n, positionSym);
      if (!pos.empty()) {
        Position position;
        const PointStatus status = parsePoint(pos, position.x, position.y);
        if (status != PointStatus::Ok)
          throw FormatError("node " + quoted(node.id) + ": " + positionName + " " + quoted(pos) +
                                (status == PointStatus::NotFinite
                                     ? " is not finite"
                                     : " is not a point \"x,y\" of two numbers"),
                            settingLine(text, positionName, pos, node.id));
        position.xText = pos;
        node.position = position;
      }
    }
    if (const std::optional<std::string> problem = positionProblem(node, options))
      throw FormatError(*problem, settingLine(text, positionName, "", node.id));
    drawing.nodes.push_back(std::move(node));
  }

  std::vector<Agedge_t *> edges;
  for (Agnode_t *n = agfstnode(g); n; n = agnxtnode(g, n))
    for (Agedge_t *e = agfstout(g, n); e; e = agnxtout(g, e))
      edges.push_back(AGMKOUT(e));
  std::sort(edges.begin(), edges.end(),
            [](Agedge_t *a, Agedge_t *b) { return AGSEQ(a) < AGSEQ(b); });
  Agsym_t *idSym = agattr(g, AGEDGE, const_cast<char *>("id"), nullptr);
  for (Agedge_t *e : edges) {
    Edge edge;
    edge.source = nodeIndex.at(agtail(e));
    edge.target = nodeIndex.at(aghead(e));
    if (!unnamed(e))
      edge.id = agnameof(e);
    else if (idSym)
      edge.id = agxget(e, idSym);
    std::string edgeRecord = "ends " + endsRecord(drawing.nodes[edge.source].id,
                                                  drawing.nodes[edge.target].id, drawing.directed);
    appendLine(edgeRecord, membership(e));
    readValues(e, syms[AGEDGE], keyOf[AGEDGE], edge.values, edgeRecord);
    edge.extra = std::move(edgeRecord);
    drawing.edges.push_back(std::move(edge));
  }
  return drawing;
}

// --- writing ---------------------------------------------------------------------------------

namespace {

/// Edge attributes that Graphviz's layouts write as geometry of the whole edge.
bool edgeGeometry(const std::string &name) {
  return name == "pos" || name == "lp" || name == "xlp" || name == "head_lp" || name == "tail_lp";
}

/// `text` as a quoted DOT string can hold it. cgraph's strings end at a NUL byte, so the text
/// does too, and it holds no byte-order mark (cgraph's lexer skips one anywhere). cgraph writes a
/// quote as \" but leaves backslashes as they are, and its lexer takes a backslash with the
/// character after it: a run of backslashes before a quote or at the end must be even, so an odd
/// one gets one more (Graphviz shows "\\" in labels as one backslash).
std::string quotable(const std::string &text) {
  std::string value = text.substr(0, text.find('\0'));
  for (std::size_t at; (at = value.find("\xEF\xBB\xBF")) != std::string::npos;)
    value.erase(at, 3);
  if (value.find('\\') == std::string::npos)
    return value;
  std::string out;
  out.reserve(value.size() + 4);
  std::size_t run = 0; // backslashes just before the current character
  for (char c : value) {
    if (c == '"' && run % 2 == 1)
      out += '\\';
    out += c;
    run = c == '\\' ? run + 1 : 0;
  }
  if (run % 2 == 1)
    out += '\\';
  return out;
}

void setValue(Agraph_t *g, void *object, Agsym_t *sym, const std::string &value, bool html) {
  if (!html) {
    agxset(object, sym, cgraphText(quotable(value)));
    return;
  }
  char *shared = agstrdup_html(g, cgraphText(value));
  agxset(object, sym, shared);
  agstrfree(g, shared);
}

Agsym_t *declare(Agraph_t *g, int kind, const std::string &name, const std::string &value,
                 bool html) {
  if (!html)
    return agattr(g, kind, cgraphText(quotable(name)), cgraphText(quotable(value)));
  char *shared = agstrdup_html(g, cgraphText(value));
  Agsym_t *sym = agattr(g, kind, cgraphText(quotable(name)), shared);
  agstrfree(g, shared);
  return sym;
}

std::string keyName(const AttributeKey &key) { return key.name.empty() ? key.formatId : key.name; }

} // namespace

void writeDot(const Drawing &drawing, std::ostream &stream) {
  const bool own = drawing.format == "dot";
  const DrawingRecord record = own ? parseDrawingRecord(drawing.extra) : DrawingRecord{};

  CgraphSession session;
  Agdesc_t desc = drawing.directed ? (drawing.strict ? Agstrictdirected : Agdirected)
                                   : (drawing.strict ? Agstrictundirected : Agundirected);
  std::string graphName = quotable(drawing.graphId);
  GraphPtr graph(agopen(graphName.empty() ? nullptr : graphName.data(), desc, &textDisc));
  if (!graph)
    throw session.errorSince(0, "cgraph could not make a graph", 0);
  Agraph_t *g = graph.get();

  // Root declarations come before the subgraphs, so that these inherit the root's values as they
  // did in the file.
  std::vector<Agsym_t *> syms[3];
  const std::vector<AttributeKey> *tables[3] = {&drawing.graphKeys, &drawing.nodeKeys,
                                                &drawing.edgeKeys};
  for (int kind : {AGRAPH, AGNODE, AGEDGE})
    for (const AttributeKey &key : *tables[kind]) {
      const std::string keyText = keyName(key);
      // An edge's "key" is its name in DOT, given to agedge below.
      const bool edgeName = kind == AGEDGE && keyText == "key";
      syms[kind].push_back(
          keyText.empty() || edgeName
              ? nullptr
              : declare(g, kind, keyText, key.defaultValue.value_or(""),
                        record.htmlDefaults.count({kindName(kind), keyText}) != 0));
    }
  Agsym_t *positionSym = agattr(g, AGNODE, cgraphText(record.positionName), nullptr);
  if (!positionSym)
    positionSym = agattr(g, AGNODE, cgraphText(record.positionName),
                         cgraphText(record.positionDefault.value_or("")));
  for (const auto &[index, value] : drawing.graphValues)
    if (index < syms[AGRAPH].size() && syms[AGRAPH][index])
      setValue(g, g, syms[AGRAPH][index], value,
               record.htmlGraphValues.count(syms[AGRAPH][index]->name) != 0);

  std::vector<Agraph_t *> subgraphs;
  if (!record.subgraphs.empty()) {
    const std::string text =
        std::string(drawing.directed ? "digraph" : "graph") + " {\n" + record.subgraphs + "}\n";
    flushLexer(session);
    TextChannel channel;
    channel.text = &text;
    const std::size_t from = session.messages.size();
    if (!agconcat(g, &channel, &textDisc)) {
      // A failed parse has closed the graph it was given: it must not be closed again.
      (void)graph.release();
      throw session.errorSince(from, "the drawing's subgraphs are not DOT", 0);
    }
    if (session.failedSince(from))
      throw session.errorSince(from, "the drawing's subgraphs are not DOT", 0);
    readToEnd(channel, session);
    allSubgraphs(g, subgraphs);
  }

  // New positions are pinned like the file's own when all of these are.
  bool pinNew = false;
  if (own) {
    std::size_t positioned = 0, pinned = 0;
    for (const Node &node : drawing.nodes)
      if (node.position && !node.position->xText.empty()) {
        ++positioned;
        const std::string &t = node.position->xText;
        const std::size_t last = t.find_last_not_of(" \t");
        pinned += last != std::string::npos && t[last] == '!';
      }
    pinNew = positioned > 0 && pinned == positioned;
  }

  // Crossing nodes are drawn as small dots, unless their own values style them; the pieces of a
  // chain keep the arrowheads and end labels of the edge only at its real ends.
  std::optional<std::size_t> crossingKey;
  for (std::size_t k = 0; k < drawing.nodeKeys.size(); ++k)
    if (keyName(drawing.nodeKeys[k]) == "crossing")
      crossingKey = k;
  std::vector<bool> crossing(drawing.nodes.size(), false);
  if (crossingKey)
    for (std::size_t i = 0; i < drawing.nodes.size(); ++i)
      for (const auto &[index, value] : drawing.nodes[i].values)
        if (index == *crossingKey && (value == "true" || value == "1"))
          crossing[i] = true;
  // Declared with an empty default where the drawing has no declaration: that is written as no
  // declaration at all, so no other element changes.
  const auto attribute = [&](int kind, const char *name) {
    Agsym_t *sym = agattr(g, kind, const_cast<char *>(name), nullptr);
    return sym ? sym : agattr(g, kind, const_cast<char *>(name), const_cast<char *>(""));
  };
  Agsym_t *shapeSym = nullptr, *widthSym = nullptr, *heightSym = nullptr, *labelSym = nullptr;
  Agsym_t *arrowheadSym = nullptr, *arrowtailSym = nullptr;
  if (std::find(crossing.begin(), crossing.end(), true) != crossing.end()) {
    shapeSym = attribute(AGNODE, "shape");
    widthSym = attribute(AGNODE, "width");
    heightSym = attribute(AGNODE, "height");
    labelSym = attribute(AGNODE, "label");
    arrowheadSym = attribute(AGEDGE, "arrowhead");
    arrowtailSym = attribute(AGEDGE, "arrowtail");
  }

  std::vector<Agnode_t *> handles;
  handles.reserve(drawing.nodes.size());
  std::unordered_set<std::string> nodeIds;
  nodeIds.reserve(drawing.nodes.size());
  for (const Node &node : drawing.nodes) {
    // Ids are quoted as values are, an odd run of backslashes at the end getting one more.
    const std::string name = quotable(node.id);
    if (!nodeIds.insert(name).second)
      throw FormatError("two nodes have the id " + quoted(name));
    Agnode_t *n = agnode(g, cgraphText(name), 1);
    handles.push_back(n);
    const ElementRecord element = own ? parseElementRecord(node.extra) : ElementRecord{};
    for (const auto &[index, value] : node.values) {
      // The position attribute holds positions only: a same-named value of another format's
      // would not read back as one.
      Agsym_t *sym = index < syms[AGNODE].size() ? syms[AGNODE][index] : nullptr;
      if (sym && sym != positionSym)
        setValue(g, n, sym, value, element.html.count(sym->name) != 0);
    }
    if (crossing[handles.size() - 1]) {
      bool styled = false;
      for (const auto &[index, value] : node.values)
        styled = styled || (index < syms[AGNODE].size() && syms[AGNODE][index] == shapeSym);
      if (!styled) {
        agxset(n, shapeSym, const_cast<char *>("point"));
        agxset(n, widthSym, const_cast<char *>("0.05"));
        agxset(n, heightSym, const_cast<char *>("0.05"));
        agxset(n, labelSym, const_cast<char *>(""));
      }
    }
    if (node.position) {
      const Position &p = *node.position;
      std::string text;
      if (own && !p.xText.empty())
        text = p.xText;
      else if (!p.xText.empty() && !p.yText.empty())
        text = p.xText + "," + p.yText;
      else
        text = numberText(p.x) + "," + numberText(p.y) + (pinNew ? "!" : "");
      agxset(n, positionSym, cgraphText(text));
    }
    for (std::size_t k : element.subgraphs)
      if (k < subgraphs.size())
        agsubnode(subgraphs[k], n, 1);
  }

  std::optional<std::size_t> idKey, nameKey;
  for (std::size_t k = 0; k < drawing.edgeKeys.size(); ++k) {
    if (keyName(drawing.edgeKeys[k]) == "id")
      idKey = k;
    if (keyName(drawing.edgeKeys[k]) == "key")
      nameKey = k;
  }
  Agsym_t *const dirSym = agattr(g, AGEDGE, const_cast<char *>("dir"), nullptr);
  for (const Edge &edge : drawing.edges) {
    if (edge.source >= handles.size() || edge.target >= handles.size())
      throw FormatError("an edge names a node the drawing does not have");
    const ElementRecord element = own ? parseElementRecord(edge.extra) : ElementRecord{};
    // Layout geometry describes the edge between the ends it was laid out for; the pieces of a
    // chain that replaced it have other ends, and a layout run with -n2 routes them afresh.
    const bool sameEnds =
        !element.ends ||
        *element.ends == endsRecord(drawing.nodes[edge.source].id, drawing.nodes[edge.target].id,
                                    drawing.directed);
    // The edge's name: its id, unless its "id" attribute already gives that, else the value of
    // a "key" attribute (NetworkX's multigraph keys).
    std::optional<std::string> idValue, nameValue;
    if (idKey)
      idValue = drawing.edgeKeys[*idKey].defaultValue;
    if (nameKey)
      nameValue = drawing.edgeKeys[*nameKey].defaultValue;
    for (const auto &[index, value] : edge.values) {
      if (idKey && index == *idKey)
        idValue = value;
      if (nameKey && index == *nameKey)
        nameValue = value;
    }
    std::string name = edge.id;
    if (name.empty() || (idValue && *idValue == edge.id))
      name = nameValue.value_or("");
    name = quotable(name);
    Agnode_t *tail = handles[edge.source], *head = handles[edge.target];
    // A second edge of one name between the same ends would merge into the first.
    if (!name.empty() && agedge(g, tail, head, name.data(), 0))
      name.clear();
    Agedge_t *e = agedge(g, tail, head, name.empty() ? nullptr : name.data(), 1);
    if (!e)
      throw session.errorSince(0,
                               "cgraph could not add the edge " +
                                   endsRecord(drawing.nodes[edge.source].id,
                                              drawing.nodes[edge.target].id, drawing.directed),
                               0);
    // A piece that ends at a crossing has neither the edge's head nor its head's label; one that
    // starts at a crossing has neither its tail nor its tail's label.
    // (Undirected edges show arrows only when a dir says so.)
    bool arrows = drawing.directed || (dirSym && *dirSym->defval != '\0');
    for (const auto &[index, value] : edge.values)
      arrows = arrows || (dirSym && index < syms[AGEDGE].size() && syms[AGEDGE][index] == dirSym &&
                          !value.empty());
    const bool inwards = crossing[edge.target], outwards = crossing[edge.source];
    for (const auto &[index, value] : edge.values) {
      Agsym_t *sym = index < syms[AGEDGE].size() ? syms[AGEDGE][index] : nullptr;
      if (!sym || (!sameEnds && edgeGeometry(sym->name)))
        continue;
      const std::string_view symName = sym->name;
      if ((inwards && (symName == "headlabel" || symName == "arrowhead" || symName == "headURL")) ||
          (outwards && (symName == "taillabel" || symName == "arrowtail" || symName == "tailURL")))
        continue;
      setValue(g, e, sym, value, element.html.count(sym->name) != 0);
    }
    if (inwards && arrows)
      agxset(e, arrowheadSym, const_cast<char *>("none"));
    if (outwards && arrows)
      agxset(e, arrowtailSym, const_cast<char *>("none"));
    if (!sameEnds)
      for (Agsym_t *sym : syms[AGEDGE])
        if (sym && edgeGeometry(sym->name) && *sym->defval)
          agxset(e, sym, const_cast<char *>(""));
    for (std::size_t k : element.subgraphs)
      if (k < subgraphs.size())
        agsubedge(subgraphs[k], e, 1);
  }

  const std::size_t from = session.messages.size();
  if (agwrite(g, &stream) != 0 || session.failedSince(from)) {
    if (!stream)
      return; // the stream's owner reports why it failed
    throw session.errorSince(from, "cgraph could not write the graph", 0);
  }
}

std::string writeDot(const Drawing &drawing) { return writtenText(writeDot, drawing); }

} // namespace crossweave::io
