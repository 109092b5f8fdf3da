// Reading and writing drawings in the Dot format.
#pragma once

#include "Drawing.h"

#include <ostream>
#include <string>

namespace crossweave::io {

/// Parses a Dot file; throws FormatError, with the line where known.
Drawing readDot(const std::string &text, const ReadOptions &options);
/// Writes the DOT text of `drawing` to `out` as it is made.
void writeDot(const Drawing &drawing, std::ostream &out);
/// The Dot text of `drawing`.
std::string writeDot(const Drawing &drawing);

} // namespace crossweave::io
