// Reading and writing drawings in the Graphml format.
#pragma once

#include "Drawing.h"

#include <string>

namespace crossweave::io {

/// Parses a Graphml file; throws FormatError, with the line where known.
Drawing readGraphml(const std::string &text, const ReadOptions &options);
/// The Graphml text of `drawing`.
std::string writeGraphml(const Drawing &drawing);

} // namespace crossweave::io
