// SPDX-License-Identifier: MIT
// What a DOT drawing keeps beyond the model — its subgraphs, which elements are in them, which
// texts are HTML-like, the position attribute — as records only the DOT writer reads.
#pragma once

#include "Drawing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crossweave::io::dot {

/// cgraph's object kinds, as the records name them (the values of AGRAPH, AGNODE, AGEDGE).
enum Kind { GraphKind = 0, NodeKind = 1, EdgeKind = 2 };

/// One value a subgraph sets for itself (a graph attribute) or a default it sets for the nodes
/// or edges made inside it.
struct Setting {
  Kind kind = GraphKind;
  std::string name, value;
  bool html = false;
};

/// One subgraph as the file wrote it.
struct Subgraph {
  std::string name;         ///< empty for an anonymous one
  std::int32_t parent = -1; ///< index of the enclosing subgraph, -1 for the root graph
  std::vector<Setting> settings;
};

/// The drawing's record: the position attribute, what is HTML-like at the root, the subgraphs
/// in file order, each before the subgraphs inside it.
struct DrawingRecord : FormatRecord {
  std::string positionName = "pos";
  std::optional<std::string> positionDefault;
  std::set<std::pair<Kind, std::string>> htmlDefaults; ///< (kind, attribute name)
  std::set<std::string> htmlGraphValues;
  std::vector<Subgraph> subgraphs;
};

/// An element's record, kept only for nodes with a position and for elements that are in
/// subgraphs or hold HTML-like values.
struct ElementRecord : FormatRecord {
  /// A node's position as the file wrote it, the whole pos text in `x` ("27,18!").
  std::optional<PositionTexts> position;
  std::vector<std::uint32_t> subgraphs; ///< every subgraph the element is in
  std::vector<std::string> html;        ///< names of the attributes whose values are HTML-like
};

/// Whether edge attribute `name` is layout geometry of the whole edge, as Graphviz's layouts
/// write it: true only of the edge between the ends it was laid out for.
bool edgeGeometry(std::string_view name);
/// "graph", "node" or "edge".
const char *kindName(Kind kind);
/// `text` in double quotes, backslashes and quotes escaped, for messages.
std::string quoted(const std::string &text);

} // namespace crossweave::io::dot
