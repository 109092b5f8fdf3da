// Reading and writing drawings in the Gexf format.
#pragma once

#include "Drawing.h"

#include <string>

namespace crossweave::io {

/// Parses a Gexf file; throws FormatError, with the line where known.
Drawing readGexf(const std::string &text, const ReadOptions &options);
/// The Gexf text of `drawing`.
std::string writeGexf(const Drawing &drawing);

} // namespace crossweave::io
