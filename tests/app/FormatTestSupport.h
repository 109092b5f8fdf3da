// SPDX-License-Identifier: MIT
// Shared by the four format tests: sample files, value look-ups, two ways to compare drawings,
// checks of a refused file, and the change a planarization run makes to a drawing, done by hand.
#pragma once

#include "Drawing.h"
#include "InputSource.h"
#include "NumberText.h"
#include "XmlSupport.h"
#include "dot/Records.h"
#include "gml/Records.h"
#include "json/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace crossweave::io::formattest {

/// A text source that counts how often the whole text is asked for: never when a reader's
/// pieces settle the file.
class CountingSource final : public InputSource {
public:
  explicit CountingSource(std::string text) : text(std::move(text)) {}
  std::size_t read(char *into, std::size_t size) override { return inner.read(into, size); }
  void rewind() override { inner.rewind(); }
  std::string wholeText() override {
    ++wholeReads;
    return inner.wholeText();
  }
  int wholeReads = 0;

private:
  std::string text;
  TextSource inner{text};
};

/// The tests' sample directory for one format.
inline std::filesystem::path samples(const std::string &format) {
  return std::filesystem::path(CROSSWEAVE_TEST_DATA) / format;
}

/// The whole content of the file at `path`.
inline std::string readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Names of the files in `dir`, sorted so that tables of them keep one order.
inline std::vector<std::string> fileNames(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// A file name as a test name: letters and digits only.
inline std::string testName(const std::string &fileName) {
  std::string name;
  for (char c : fileName)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

/// Names of the `kind` ("valid" or "invalid") sample files of `format`, for a table of them.
inline std::vector<std::string> sampleFiles(const std::string &format, const char *kind) {
  return fileNames(samples(format) / kind);
}

/// A sample table's test name: the file name's letters and digits.
inline std::string sampleName(const ::testing::TestParamInfo<std::string> &row) {
  return testName(row.param);
}

/// The text `values` hold for the first key named `name` in `keys` that has one, or none.
inline std::optional<std::string> valueOf(const std::vector<AttributeKey> &keys,
                                          const AttributeValues &values, const std::string &name) {
  for (const auto &[index, text] : values)
    if (index < keys.size() && keys[index].name == name)
      return text;
  return std::nullopt;
}

/// The key named `name`, or null.
inline const AttributeKey *keyNamed(const std::vector<AttributeKey> &keys,
                                    const std::string &name) {
  for (const AttributeKey &key : keys)
    if (key.name == name)
      return &key;
  return nullptr;
}

/// The node with `id`; throws when there is none, so that a test stops at a missing node.
inline const Node &nodeNamed(const Drawing &drawing, const std::string &id) {
  for (const Node &node : drawing.nodes)
    if (node.id == id)
      return node;
  throw std::runtime_error("no node " + id);
}

/// The node with `id`, or null.
inline const Node *findNode(const Drawing &drawing, const std::string &id) {
  for (const Node &node : drawing.nodes)
    if (node.id == id)
      return &node;
  return nullptr;
}

/// The name of the format whose reader left `d` ("" for a drawing of none), told by its record.
inline std::string readFormat(const Drawing &d) {
  if (recordOf<xml::DrawingRecord<xml::Graphml>>(d))
    return "graphml";
  if (recordOf<xml::DrawingRecord<xml::Gexf>>(d))
    return "gexf";
  if (recordOf<dot::DrawingRecord>(d))
    return "dot";
  if (recordOf<json::DrawingRecord>(d))
    return "json";
  if (recordOf<gml::DrawingRecord>(d))
    return "gml";
  return "";
}

/// The texts of `node`'s position that its record keeps, whichever format's it is, while they
/// still spell the position; null for none.
inline std::optional<PositionTexts> positionTexts(const Node &node) {
  const auto of = [&](const std::optional<PositionTexts> &texts) {
    return texts && texts->of(node.position) ? texts : std::nullopt;
  };
  if (std::optional<PositionTexts> texts = xml::positionTexts<xml::Graphml>(node))
    return texts;
  if (std::optional<PositionTexts> texts = xml::positionTexts<xml::Gexf>(node))
    return texts;
  if (const auto *r = recordOf<dot::ElementRecord>(node))
    return of(r->position);
  if (const auto *r = recordOf<json::NodeRecord>(node))
    return of(r->position);
  if (const auto *r = recordOf<gml::NodeRecord>(node))
    return of(r->position);
  return std::nullopt;
}
/// The text of x (DOT: the whole pos text) and of y of `node`'s position as its format writes
/// it: the kept one, or, where the reader kept none because the writer gives the same text
/// afresh, the number's shortest form; "" for a node without a position.
inline std::string xText(const Node &node) {
  const std::optional<PositionTexts> texts = positionTexts(node);
  return texts ? texts->x : node.position ? numberText(node.position->x) : std::string();
}
inline std::string yText(const Node &node) {
  const std::optional<PositionTexts> texts = positionTexts(node);
  return texts ? texts->y : node.position ? numberText(node.position->y) : std::string();
}

/// The XML a GraphML or GEXF record of `element` keeps ("" for none), the skeleton for a drawing.
inline std::string keptXml(const Node &node) {
  const std::string &graphml = xml::extraText<xml::Graphml>(node);
  return graphml.empty() ? xml::extraText<xml::Gexf>(node) : graphml;
}
inline std::string keptXml(const Edge &edge) {
  const std::string &graphml = xml::extraText<xml::Graphml>(edge);
  return graphml.empty() ? xml::extraText<xml::Gexf>(edge) : graphml;
}
inline std::string keptXml(const Drawing &d) {
  if (const auto *r = recordOf<xml::DrawingRecord<xml::Graphml>>(d))
    return r->skeleton;
  if (const auto *r = recordOf<xml::DrawingRecord<xml::Gexf>>(d))
    return r->skeleton;
  return "";
}

/// Gives `holder` (a drawing, node or edge) `record` as a reader would.
template <typename Holder, typename Record> void give(Holder &holder, Record record) {
  holder.record = SharedRecord::make(std::move(record));
}
/// A position read as the texts `x` and `y`.
inline PositionTexts readAs(double x, double y, std::string xText, std::string yText) {
  return PositionTexts{{x, y}, std::move(xText), std::move(yText)};
}

/// The options the program writes a planarized drawing with: crossing nodes marked by the key
/// "crossing", chains' real ends as the drawing tells them.
inline WriteOptions programOptions(const Drawing &d) {
  WriteOptions options;
  options.markKey = defaultCrossingMark;
  options.realEnds = &d.realEnds;
  return options;
}

/// Everything a drawing holds, one line per fact, with elements named by their ends' ids rather
/// than indices; sorted when `ordered` is false, for writers that choose their own element order.
inline std::string describe(const Drawing &d, bool ordered = true) {
  const auto keyText = [](const char *kind, const AttributeKey &k) {
    return std::string("key ") + kind + " " + k.name + " type " +
           std::to_string(static_cast<int>(k.type)) + " default " +
           (k.defaultValue ? "[" + *k.defaultValue + "]" : "none") + " id [" + k.formatId + "]";
  };
  const auto valuesText = [](const std::vector<AttributeKey> &keys, const AttributeValues &values) {
    std::vector<std::string> parts;
    for (const auto &[index, value] : values)
      parts.push_back(keys.at(index).name + "=[" + value + "]");
    std::sort(parts.begin(), parts.end());
    std::string text;
    for (const std::string &part : parts)
      text += " " + part;
    return text;
  };
  std::vector<std::string> lines;
  lines.push_back("drawing " + readFormat(d) + " id [" + d.graphId + "] directed " +
                  std::to_string(d.directed) + " strict " + std::to_string(d.strict) + " extra [" +
                  keptXml(d) + "]" + valuesText(d.graphKeys, d.graphValues));
  for (const AttributeKey &k : d.graphKeys)
    lines.push_back(keyText("graph", k));
  for (const AttributeKey &k : d.nodeKeys)
    lines.push_back(keyText("node", k));
  for (const AttributeKey &k : d.edgeKeys)
    lines.push_back(keyText("edge", k));
  if (!ordered)
    std::sort(lines.begin() + 1, lines.end());
  std::vector<std::string> elements;
  for (const Node &n : d.nodes) {
    std::string line = "node [" + n.id + "]";
    if (n.position)
      line += " at [" + xText(n) + "|" + yText(n) + "]";
    elements.push_back(line + valuesText(d.nodeKeys, n.values) + " extra [" + keptXml(n) + "]");
  }
  for (const Edge &e : d.edges)
    elements.push_back("edge [" + d.nodes.at(e.source).id + "] [" + d.nodes.at(e.target).id +
                       "] id [" + e.id + "]" + valuesText(d.edgeKeys, e.values) + " extra [" +
                       keptXml(e) + "]");
  if (!ordered)
    std::sort(elements.begin(), elements.end());
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  for (const std::string &line : elements)
    text += line + "\n";
  return text;
}

/// The first difference between two drawings that a round trip through one format must not
/// make, or "" when there is none. With `newEdgeIds`, an edge without an id in `a` may have
/// gained one in `b` (formats that insist on edge ids).
inline std::string difference(const Drawing &a, const Drawing &b, bool newEdgeIds = false) {
  const auto quoted = [](const std::string &s) { return "'" + s + "'"; };
  if (readFormat(a) != readFormat(b))
    return "format " + quoted(readFormat(a)) + " vs " + quoted(readFormat(b));
  if (a.directed != b.directed)
    return "directedness differs";
  if (a.graphId != b.graphId)
    return "graph id " + quoted(a.graphId) + " vs " + quoted(b.graphId);
  const auto keysDiffer = [&](const char *what, const std::vector<AttributeKey> &x,
                              const std::vector<AttributeKey> &y) -> std::string {
    if (x.size() != y.size())
      return std::string(what) + " key count " + std::to_string(x.size()) + " vs " +
             std::to_string(y.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].name != y[i].name || x[i].type != y[i].type ||
          x[i].defaultValue != y[i].defaultValue || x[i].formatId != y[i].formatId)
        return std::string(what) + " key " + std::to_string(i) + " " + quoted(x[i].name) +
               " differs (name, type, default or id)";
    return "";
  };
  for (const std::string &d :
       {keysDiffer("graph", a.graphKeys, b.graphKeys), keysDiffer("node", a.nodeKeys, b.nodeKeys),
        keysDiffer("edge", a.edgeKeys, b.edgeKeys)})
    if (!d.empty())
      return d;
  if (a.graphValues != b.graphValues)
    return "graph values differ";
  if (a.nodes.size() != b.nodes.size())
    return "node count " + std::to_string(a.nodes.size()) + " vs " + std::to_string(b.nodes.size());
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const Node &x = a.nodes[i], &y = b.nodes[i];
    const std::string at = "node " + std::to_string(i) + " " + quoted(x.id) + ": ";
    if (x.id != y.id)
      return at + "id becomes " + quoted(y.id);
    if (x.values != y.values)
      return at + "values differ";
    if (keptXml(x) != keptXml(y))
      return at + "extra " + quoted(keptXml(x)) + " vs " + quoted(keptXml(y));
    if (x.position.has_value() != y.position.has_value())
      return at + "position present on one side only";
    if (x.position && (xText(x) != xText(y) || yText(x) != yText(y) ||
                       x.position->x != y.position->x || x.position->y != y.position->y))
      return at + "position " + quoted(xText(x) + "," + yText(x)) + " vs " +
             quoted(xText(y) + "," + yText(y));
  }
  if (a.edges.size() != b.edges.size())
    return "edge count " + std::to_string(a.edges.size()) + " vs " + std::to_string(b.edges.size());
  for (std::size_t i = 0; i < a.edges.size(); ++i) {
    const Edge &x = a.edges[i], &y = b.edges[i];
    const std::string at = "edge " + std::to_string(i) + " " + quoted(x.id) + ": ";
    if (x.id != y.id && !(newEdgeIds && x.id.empty()))
      return at + "id becomes " + quoted(y.id);
    if (x.source != y.source || x.target != y.target)
      return at + "ends differ";
    if (x.values != y.values)
      return at + "values differ";
    if (keptXml(x) != keptXml(y))
      return at + "extra " + quoted(keptXml(x)) + " vs " + quoted(keptXml(y));
  }
  return "";
}

/// `base`, or `base` with a number appended, whichever no element of `taken` is.
template <typename Elements> std::string uniqueId(const std::string &base, const Elements &taken) {
  const auto used = [&](const std::string &id) {
    return std::any_of(taken.begin(), taken.end(), [&](const auto &e) { return e.id == id; });
  };
  std::string id = base;
  for (int n = 1; used(id); ++n)
    id = base + "_" + std::to_string(n);
  return id;
}

/// Expects `read` to refuse its file with a FormatError that names a line and, with
/// `withColumn`, a column.
template <typename Read> void expectRefusedNamingALine(Read read, bool withColumn) {
  try {
    read();
    FAIL() << "read without complaint";
  } catch (const FormatError &e) {
    EXPECT_GT(e.line, 0) << e.what();
    if (withColumn) {
      EXPECT_GT(e.column, 0) << e.what();
    }
    EXPECT_STRNE(e.what(), "");
  }
}

/// Expects `read` to refuse its file with a FormatError saying `message` at `line` and, where
/// `column` is given, at that column.
template <typename Read>
void expectRefusedWith(Read read, const std::string &message, long line,
                       std::optional<long> column) {
  try {
    read();
    FAIL() << "read without complaint";
  } catch (const FormatError &e) {
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    EXPECT_EQ(e.line, line) << e.what();
    if (column) {
      EXPECT_EQ(e.column, *column) << e.what();
    }
  }
}

/// What the program does when a run finds the edges in `crossed` crossing at (x, y): a crossing
/// node with id `id` (a Boolean key "crossing", "true" on it), a String key "origin" holding each
/// original element's id, and each crossed edge replaced in place by its two chain edges, which
/// copy its values and record, with ids `id-1` and `id-2`, and the drawing's realEnds telling
/// their inner ends. With `uniqueIds`, a number is added to any new id an element already has.
/// New keys have empty format ids, the new node no record. Returns the crossing node's index.
inline std::uint32_t addCrossing(Drawing &d, std::vector<std::size_t> crossed, double x, double y,
                                 const std::string &id = "crossing-1", bool uniqueIds = false) {
  const std::size_t crossing = Drawing::keyIndex(d.nodeKeys, "crossing", AttributeType::Boolean);
  const std::size_t nodeOrigin = Drawing::keyIndex(d.nodeKeys, "origin", AttributeType::String);
  const std::size_t edgeOrigin = Drawing::keyIndex(d.edgeKeys, "origin", AttributeType::String);
  for (Node &node : d.nodes)
    node.values.emplace_back(nodeOrigin, node.id);
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    d.edges[i].values.emplace_back(edgeOrigin,
                                   d.edges[i].id.empty() ? std::to_string(i) : d.edges[i].id);
  Node node;
  node.id = uniqueIds ? uniqueId(id, d.nodes) : id;
  node.position = Position{x, y};
  node.values.emplace_back(crossing, "true");
  const auto middle = static_cast<std::uint32_t>(d.nodes.size());
  d.nodes.push_back(node);

  const auto newId = [&](const std::string &base) {
    return uniqueIds ? uniqueId(base, d.edges) : base;
  };
  std::vector<Edge> edges;
  std::vector<std::uint8_t> realEnds;
  for (std::size_t i = 0; i < d.edges.size(); ++i) {
    const Edge &edge = d.edges[i];
    if (std::find(crossed.begin(), crossed.end(), i) == crossed.end()) {
      edges.push_back(edge);
      realEnds.push_back(i < d.realEnds.size() ? d.realEnds[i]
                                               : static_cast<std::uint8_t>(realTail | realHead));
      continue;
    }
    Edge head = edge, tail = edge;
    head.target = middle;
    tail.source = middle;
    if (!edge.id.empty()) {
      head.id = newId(edge.id + "-1");
      tail.id = newId(edge.id + "-2");
    }
    edges.push_back(head);
    edges.push_back(tail);
    realEnds.push_back(realTail);
    realEnds.push_back(realHead);
  }
  d.edges = std::move(edges);
  d.realEnds = std::move(realEnds);
  return middle;
}

/// The same for edges `first` and `second` (one edge when they are equal), the crossing node
/// named "c0" and every new id made unique, as the XML formats' tests want it.
inline void addCrossing(Drawing &d, std::size_t first, std::size_t second, double x, double y) {
  addCrossing(d, {first, second}, x, y, "c0", true);
}

/// One row of a planarized-sample table: a sample file and the crossing a run adds to it.
struct SampleCrossing {
  std::string name, file;
  std::size_t first, second; ///< the crossed edges
  double x, y;               ///< where they cross
};

inline void PrintTo(const SampleCrossing &crossing, std::ostream *out) { *out << crossing.file; }

/// Each sample with one crossing added as the program adds it, written and read back, for the
/// XML formats (whose crossings are named as theirs).
class PlanarizedSample : public ::testing::TestWithParam<SampleCrossing> {
protected:
  using Read = Drawing (*)(const std::string &, const ReadOptions &);
  using Write = std::string (*)(const Drawing &, const WriteOptions &);

  PlanarizedSample(std::string format, Read read, Write write)
      : format(std::move(format)), read(read), write(write) {}

  void SetUp() override {
    const SampleCrossing &c = GetParam();
    original = read(readFile(samples(format) / "valid" / c.file), {});
    changed = original;
    addCrossing(changed, c.first, c.second, c.x, c.y);
    written = write(changed, programOptions(changed));
    back = read(written, {});
  }

  /// Every original node kept its id, extra, position texts and values, and gained its origin.
  void expectOriginalNodesKept() const {
    for (std::size_t i = 0; i < original.nodes.size(); ++i) {
      const Node &before = original.nodes[i], &after = back.nodes[i];
      EXPECT_EQ(after.id, before.id);
      EXPECT_EQ(keptXml(after), keptXml(before));
      ASSERT_EQ(after.position.has_value(), before.position.has_value());
      if (before.position) {
        EXPECT_EQ(xText(after), xText(before));
        EXPECT_EQ(yText(after), yText(before));
      }
      for (const auto &[index, text] : before.values)
        EXPECT_EQ(valueOf(back.nodeKeys, after.values, original.nodeKeys[index].name), text);
      EXPECT_EQ(valueOf(back.nodeKeys, after.values, "origin"), before.id);
    }
  }

  /// The first crossed edge's chain sits where the edge was, runs through the crossing node and
  /// carries the edge's values.
  void expectChainOfTheFirstCrossedEdge() const {
    ASSERT_EQ(back.edges.size(), original.edges.size() + 2);
    const std::size_t middle = back.nodes.size() - 1;
    EXPECT_EQ(head().source, replaced().source);
    EXPECT_EQ(head().target, middle);
    EXPECT_EQ(tail().source, middle);
    EXPECT_EQ(tail().target, replaced().target);
    for (const Edge *piece : {&head(), &tail()})
      for (const auto &[index, text] : replaced().values)
        EXPECT_EQ(valueOf(back.edgeKeys, piece->values, original.edgeKeys[index].name), text);
  }

  /// The first crossed edge as read, and the two pieces of its chain.
  const Edge &replaced() const { return original.edges[GetParam().first]; }
  const Edge &head() const { return back.edges[GetParam().first]; }
  const Edge &tail() const { return back.edges[GetParam().first + 1]; }

  const std::string format;
  const Read read;
  const Write write;
  Drawing original, changed, back;
  std::string written;
};

} // namespace crossweave::io::formattest
