// SPDX-License-Identifier: MIT
// Reading and writing drawings in the Json format.
#pragma once

#include "Drawing.h"

#include <ostream>
#include <string>
#include <vector>

namespace crossweave::io {

/// Parses a Json file; throws FormatError, with the line where known.
Drawing readJson(const std::string &text, const ReadOptions &options);
/// Writes the JSON text of `drawing` to `out` as it is made.
void writeJson(const Drawing &drawing, const WriteOptions &options, std::ostream &out);
/// The Json text of `drawing`.
std::string writeJson(const Drawing &drawing, const WriteOptions &options = {});
/// The position members --coordinates names for the reader: "X,Y", two member names.
PositionNames jsonPositionNames(const std::string &coordinates);
/// The names of positions and structure in node-link JSON: id, source, target, key, x, y and
/// the chosen members.
std::vector<std::string> jsonReservedNames(const PositionNames &positions);

} // namespace crossweave::io
