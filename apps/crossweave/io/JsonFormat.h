// Reading and writing drawings in the Json format.
#pragma once

#include "Drawing.h"

#include <ostream>
#include <string>

namespace crossweave::io {

/// Parses a Json file; throws FormatError, with the line where known.
Drawing readJson(const std::string &text, const ReadOptions &options);
/// Writes the JSON text of `drawing` to `out` as it is made.
void writeJson(const Drawing &drawing, std::ostream &out);
/// The Json text of `drawing`.
std::string writeJson(const Drawing &drawing);

} // namespace crossweave::io
