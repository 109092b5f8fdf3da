// Reading and writing drawings in GEXF (1.2draft and 1.3), with positions in viz:position.
#pragma once

#include "Drawing.h"

#include <ostream>
#include <string>

namespace crossweave::io {

/// Parses a GEXF file (positions are always viz:position, so `options` chooses nothing);
/// throws FormatError, with the line where known.
Drawing readGexf(const std::string &text, const ReadOptions &options);
/// Writes the GEXF text of `drawing` to `out` as it is made.
void writeGexf(const Drawing &drawing, std::ostream &out);
/// The GEXF text of `drawing`: in its own file's version when read from GEXF, else 1.2draft.
std::string writeGexf(const Drawing &drawing);

} // namespace crossweave::io
