// SPDX-License-Identifier: MIT
// What a node-link JSON drawing keeps beyond the model (its members in file order, the ones it
// does not map, where positions stood, how links name nodes) as records only its writer reads.
#pragma once

#include "Drawing.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace crossweave::io::json {

/// The document's record: the shape the writer gives the document back.
struct DrawingRecord : FormatRecord {
  /// The document's top-level member names in file order.
  std::vector<std::string> members;
  /// The compact JSON text of each top-level member the reader does not map, written back as is.
  std::unordered_map<std::string, std::string> kept;
  std::string x = "x", y = "y"; ///< the node members that held positions
  bool indexLinks = false;      ///< nodes without ids, links naming them by index
  /// Per key of `Drawing::graphKeys`, `nodeKeys`, `edgeKeys`: whether its values are compact JSON
  /// text (values of mixed or structured types) rather than scalars of the key's type.
  std::vector<bool> rawGraphKeys, rawNodeKeys, rawEdgeKeys;
};

/// The record of a node with a position (the texts of its coordinates, JSON numbers as the file
/// wrote them) or whose `Node::id` is the JSON text of its id (a number, a list as NetworkX
/// writes tuples, or a string that reads the same as another node's id) rather than a string's
/// content.
struct NodeRecord : FormatRecord {
  std::optional<PositionTexts> position;
  bool rawId = false;
};

} // namespace crossweave::io::json
