// SPDX-License-Identifier: MIT
// Reading and writing drawings in GEXF (1.2draft and 1.3), with positions in viz:position.
#pragma once

#include "Drawing.h"
#include "InputSource.h"

#include <ostream>
#include <string>
#include <vector>

namespace crossweave::io {

/// Parses a GEXF file, with positions from viz:position or from the two node attributes whose
/// titles `options.positionNames` give; throws FormatError, with the line where known. Read as
/// readGexfSource reads it.
Drawing readGexf(const std::string &text, const ReadOptions &options);
/// Reads the GEXF drawing `source` holds a piece at a time (its nodes and edges parsed a batch
/// at a time as the input comes), as readGexfWhole reads its text: the same drawing, and the
/// same error at the same place for a file that has one.
Drawing readGexfSource(InputSource &source, const ReadOptions &options);
/// The drawing of the GEXF text `text` read whole, as a tree: what readGexfSource reads when the
/// pieces cannot settle the file, and the drawing its pieces must give.
Drawing readGexfWhole(const std::string &text, const ReadOptions &options);
/// Writes the GEXF text of `drawing` to `out` as it is made.
void writeGexf(const Drawing &drawing, const WriteOptions &options, std::ostream &out);
/// The GEXF text of `drawing`: in its own file's version when read from GEXF, else 1.2draft.
std::string writeGexf(const Drawing &drawing, const WriteOptions &options = {});
/// The position attributes --coordinates names for the reader: "X,Y", two attribute titles.
PositionNames gexfPositionNames(const std::string &coordinates);
/// The names of positions in GEXF: the chosen attributes (viz:position is no attribute).
std::vector<std::string> gexfReservedNames(const PositionNames &positions);

} // namespace crossweave::io
