// Reading and writing drawings in GraphML, with positions in x/y data keys (NetworkX, igraph,
// Gephi) or in yEd's node geometry.
#pragma once

#include "Drawing.h"

#include <string>

namespace crossweave::io {

/// Parses a GraphML file; `options.coordinates` ("X,Y") names the position keys instead of x and
/// y. Throws FormatError, with the line where known.
Drawing readGraphml(const std::string &text, const ReadOptions &options);
/// The GraphML text of `drawing`.
std::string writeGraphml(const Drawing &drawing);

} // namespace crossweave::io
