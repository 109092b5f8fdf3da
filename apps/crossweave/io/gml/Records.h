// SPDX-License-Identifier: MIT
// What a GML drawing keeps beyond the model — where positions stood, lists and repeated keys, the
// rest of a graphics record — as records only the GML writer reads.
#pragma once

#include "Drawing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crossweave::io::gml {

/// Where the file held node positions.
enum class PositionPlace {
  Graphics, ///< `graphics [ x y ]`, as NetworkX and yEd write
  Values,   ///< the node's own values (`xName`, `yName`), as igraph writes
};

/// The drawing's record. Kept pairs are GML text, one pair each, written back as they are.
struct DrawingRecord : FormatRecord {
  PositionPlace positions = PositionPlace::Values;
  std::string xName = "x", yName = "y"; ///< the values that held positions
  std::vector<std::string> topPairs;    ///< pairs beside the graph, in file order
  /// Pairs of the graph that are no attributes (lists, keys given more than once, multigraph), in
  /// file order.
  std::vector<std::string> graphPairs;
  bool multigraph = false; ///< whether `graphPairs` holds the file's own multigraph pair
};

/// The record of a node that has a position or more than an id and scalar values.
struct NodeRecord : FormatRecord {
  std::optional<PositionTexts> position; ///< the texts of its coordinates
  /// The pairs of its graphics record beside x and y, each preceded by a blank.
  std::string graphicsRest;
  std::vector<std::string> pairs; ///< lists and keys given more than once, in file order
};

/// The record of an edge that has a graphics record, lists or keys given more than once.
struct EdgeRecord : FormatRecord {
  /// The graphics pair: it draws the edge between the ends it was read with, so a piece of a
  /// chain that replaced the edge leaves it out.
  std::optional<std::string> graphics;
  std::vector<std::string> pairs; ///< as for nodes
};

} // namespace crossweave::io::gml
