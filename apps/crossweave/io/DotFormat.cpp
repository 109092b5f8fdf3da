// SPDX-License-Identifier: MIT
// Reading drawings in Graphviz's DOT language through Graphviz's own cgraph library, which
// parses the text; this file maps cgraph's graphs to drawings (dot/Writer.cpp writes them).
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
    const auto [ptr, ec] = decimalNumber(text.data() + at, text.data() + text.size(), value);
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

/// Whether an edge's drawn spline `pos` ("e,x,y s,x,y x,y x,y ...") leaves the straight segment
/// from `from` to `to` by more than a point (or 1% of the segment's length, if more).
bool curved(std::string_view pos, const Position &from, const Position &to) {
  const double dx = to.x - from.x, dy = to.y - from.y, length = std::hypot(dx, dy);
  const double tolerance = std::max(1.0, 0.01 * length);
  std::size_t at = 0;
  while (at < pos.size()) {
    while (at < pos.size() && (std::isspace(static_cast<unsigned char>(pos[at])) || pos[at] == ';'))
      ++at;
    const std::size_t end = std::min(pos.find_first_of(" \t\n\r;", at), pos.size());
    std::string_view point = pos.substr(at, end - at);
    at = end;
    if (point.size() > 2 && (point[0] == 'e' || point[0] == 's') && point[1] == ',')
      point.remove_prefix(2);
    double x = 0, y = 0;
    if (point.empty() || parsePoint(point, x, y) != PointStatus::Ok)
      continue;
    const double off = length > 0 ? std::abs((x - from.x) * dy - (y - from.y) * dx) / length
                                  : std::hypot(x - from.x, y - from.y);
    if (off > tolerance)
      return true;
  }
  return false;
}

// --- reading ---------------------------------------------------------------------------------

/// The subgraphs of `g`, numbered depth first into `record`, with `parent` their enclosing one.
void collectSubgraphs(Agraph_t *g, std::int32_t parent, DrawingRecord &record,
                      std::vector<Agraph_t *> &numbered) {
  for (Agraph_t *s : childrenInFileOrder(g)) {
    // Every subgraph is kept, also an unnamed one that changes nothing (Graphviz's own writer
    // leaves those out, but they group their members in the file, as `{a b}` does).
    const auto settings = localSettings(s);
    Subgraph subgraph;
    if (!unnamed(s))
      subgraph.name = agnameof(s);
    subgraph.parent = parent;
    for (const auto &[kind, sym] : settings) {
      char *value = kind == AGRAPH ? agxget(s, sym) : sym->defval;
      subgraph.settings.push_back(
          {static_cast<Kind>(kind), sym->name, value, aghtmlstr(value) != 0});
    }
    const auto index = static_cast<std::int32_t>(record.subgraphs.size());
    record.subgraphs.push_back(std::move(subgraph));
    numbered.push_back(s);
    collectSubgraphs(s, index, record, numbered);
  }
}

/// Values of `object` that differ from the defaults; the names of those that are HTML-like go to
/// `html`.
void readValues(void *object, const std::vector<Agsym_t *> &syms,
                const std::vector<std::size_t> &keyOf, AttributeValues &values,
                std::vector<std::string> &html) {
  for (std::size_t i = 0; i < syms.size(); ++i) {
    if (keyOf[i] == SIZE_MAX)
      continue;
    char *value = agxget(object, syms[i]);
    if (std::strcmp(value, syms[i]->defval) == 0)
      continue;
    values.emplace_back(keyOf[i], value);
    if (aghtmlstr(value))
      html.emplace_back(syms[i]->name);
  }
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
  const std::size_t longestMessage = checkNesting(text);
  const std::string positionName =
      options.positionNames.both.empty() ? "pos" : options.positionNames.both;

  CgraphSession session;
  GraphPtr graph = parseGraph(text, longestMessage, session);
  Agraph_t *g = graph.get();

  Drawing drawing;
  drawing.directed = agisdirected(g) != 0;
  drawing.strict = agisstrict(g) != 0;
  if (!unnamed(g))
    drawing.graphId = agnameof(g);

  DrawingRecord record;
  record.positionName = positionName;
  Agsym_t *positionSym = agattr(g, AGNODE, cgraphText(positionName), nullptr);
  if (positionSym && *positionSym->defval)
    record.positionDefault = positionSym->defval;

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
        record.htmlDefaults.emplace(static_cast<Kind>(kind), sym->name);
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
      record.htmlGraphValues.insert(syms[AGRAPH][i]->name);
  }

  std::vector<Agraph_t *> subgraphs;
  collectSubgraphs(g, -1, record, subgraphs);

  // The numbers of the subgraphs each node and edge is in (cgraph shares one object among all).
  std::unordered_map<void *, std::vector<std::uint32_t>> within;
  for (std::size_t k = 0; k < subgraphs.size(); ++k)
    for (Agnode_t *n = agfstnode(subgraphs[k]); n; n = agnxtnode(subgraphs[k], n)) {
      within[n].push_back(static_cast<std::uint32_t>(k));
      for (Agedge_t *e = agfstout(subgraphs[k], n); e; e = agnxtout(subgraphs[k], e))
        within[AGMKOUT(e)].push_back(static_cast<std::uint32_t>(k));
    }
  const auto membership = [&](void *object) {
    const auto found = within.find(object);
    return found == within.end() ? std::vector<std::uint32_t>() : std::move(found->second);
  };

  std::unordered_map<Agnode_t *, std::uint32_t> nodeIndex;
  for (Agnode_t *n = agfstnode(g); n; n = agnxtnode(g, n)) {
    nodeIndex.emplace(n, static_cast<std::uint32_t>(drawing.nodes.size()));
    Node node;
    node.id = agnameof(n);
    ElementRecord element;
    element.subgraphs = membership(n);
    readValues(n, syms[AGNODE], keyOf[AGNODE], node.values, element.html);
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
        element.position = PositionTexts{position, pos, {}};
        node.position = position;
      }
    }
    if (element.position || !element.subgraphs.empty() || !element.html.empty())
      node.record = SharedRecord::make(std::move(element));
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
  Agsym_t *splineSym = agattr(g, AGEDGE, const_cast<char *>("pos"), nullptr);
  bool curvesTold = false;
  for (Agedge_t *e : edges) {
    Edge edge;
    edge.source = nodeIndex.at(agtail(e));
    edge.target = nodeIndex.at(aghead(e));
    if (!unnamed(e))
      edge.id = agnameof(e);
    else if (idSym)
      edge.id = agxget(e, idSym);
    ElementRecord element;
    element.subgraphs = membership(AGMKOUT(e));
    readValues(e, syms[AGEDGE], keyOf[AGEDGE], edge.values, element.html);
    if (!element.subgraphs.empty() || !element.html.empty())
      edge.record = SharedRecord::make(std::move(element));
    const auto &tail = drawing.nodes[edge.source].position;
    const auto &head = drawing.nodes[edge.target].position;
    // A loop is drawn as a curve whatever the layout, and a run meets nothing of it.
    if (splineSym && !curvesTold && tail && head && edge.source != edge.target &&
        curved(agxget(e, splineSym), *tail, *head)) {
      drawing.warnings.push_back(
          "edges are drawn as curves (the pos of " + quoted(agnameof(agtail(e))) +
          (drawing.directed ? " -> " : " -- ") + quoted(agnameof(aghead(e))) +
          " and maybe others): the straight segments between node centres are planarized, and "
          "the crossed edges lose their curves");
      curvesTold = true;
    }
    drawing.edges.push_back(std::move(edge));
  }
  drawing.record = SharedRecord::make(std::move(record));
  return drawing;
}

} // namespace crossweave::io
