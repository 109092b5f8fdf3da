// Reading and writing drawings in GraphML, with positions in x/y data keys (NetworkX, igraph,
// Gephi) or in yEd's node geometry.
#pragma once

#include "Drawing.h"

#include <ostream>
#include <string>

namespace crossweave::io {

/// Parses a GraphML file; `options.coordinates` ("X,Y") names the position keys instead of x and
/// y. Throws FormatError, with the line where known.
Drawing readGraphml(const std::string &text, const ReadOptions &options);
/// Writes the GraphML text of `drawing` to `out`, element by element.
void writeGraphml(const Drawing &drawing, std::ostream &out);
/// The GraphML text of `drawing`.
std::string writeGraphml(const Drawing &drawing);

} // namespace crossweave::io
