// SPDX-License-Identifier: MIT
// DOT's entry in the format table: its --coordinates form and the names it reserves.
#include "DotFormat.h"
#include "PositionNames.h"

namespace crossweave::io {

PositionNames dotPositionNames(const std::string &coordinates) {
  return singleName(coordinates, "DOT", "node attribute that holds \"x,y\"");
}

std::vector<std::string> dotReservedNames(const PositionNames &positions) {
  // pos stays reserved beside a chosen attribute: Graphviz lays nodes out by it. An edge's id
  // and key attributes give its name.
  return withPositionNames({"pos", "id", "key"}, positions);
}

} // namespace crossweave::io
