// SPDX-License-Identifier: MIT
// Reading and writing drawings in GML, as igraph, NetworkX and Gephi write it: positions in a
// node's graphics record or in its x and y values.
#pragma once

#include "Drawing.h"

#include <ostream>
#include <string>
#include <vector>

namespace crossweave::io {

/// Parses a GML file; `options.positionNames` name the node values that hold positions instead
/// of graphics' x and y. Throws FormatError, with the line where known.
Drawing readGml(const std::string &text, const ReadOptions &options);
/// Writes the GML text of `drawing` to `out` as it is made; the pieces of chains (`options`) go
/// without the graphics of the edges they replace.
void writeGml(const Drawing &drawing, const WriteOptions &options, std::ostream &out);
/// The GML text of `drawing`.
std::string writeGml(const Drawing &drawing, const WriteOptions &options = {});
/// The position values --coordinates names for the reader: "X,Y", two GML keys.
PositionNames gmlPositionNames(const std::string &coordinates);
/// The names of positions and structure in GML: id, source, target, graphics, x, y and the
/// chosen values.
std::vector<std::string> gmlReservedNames(const PositionNames &positions);

} // namespace crossweave::io
