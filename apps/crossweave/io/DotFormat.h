// SPDX-License-Identifier: MIT
// Reading and writing drawings in the Dot format.
#pragma once

#include "Drawing.h"

#include <ostream>
#include <string>
#include <vector>

namespace crossweave::io {

/// Parses a Dot file; throws FormatError, with the line where known.
Drawing readDot(const std::string &text, const ReadOptions &options);
/// Writes the DOT text of `drawing` to `out` as it is made: the nodes `options` mark as small
/// dots, the pieces of chains without arrows at their inner ends and without the layout geometry
/// of the edges they replace.
void writeDot(const Drawing &drawing, const WriteOptions &options, std::ostream &out);
/// The Dot text of `drawing`.
std::string writeDot(const Drawing &drawing, const WriteOptions &options = {});
/// The position attribute --coordinates names for the reader: "NAME", one attribute.
PositionNames dotPositionNames(const std::string &coordinates);
/// The names of positions and structure in DOT: pos, the chosen attribute, and the edge
/// attributes id and key that name edges.
std::vector<std::string> dotReservedNames(const PositionNames &positions);

} // namespace crossweave::io
