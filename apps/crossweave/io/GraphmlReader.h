// SPDX-License-Identifier: MIT
// Reading GraphML a piece at a time: the nodes and edges of the graph are parsed a batch at a
// time as the input comes, so that neither the whole file nor a tree of it is ever held.
#pragma once

#include "Drawing.h"
#include "InputSource.h"

#include <string>

namespace crossweave::io {

/// Reads the GraphML drawing `source` holds, as readGraphml reads its text: the same drawing,
/// and the same error at the same place for a file that has one.
Drawing readGraphmlSource(InputSource &source, const ReadOptions &options);

/// The drawing of the GraphML text `text` read whole, as a tree: what readGraphmlSource reads
/// when the pieces cannot settle the file, and the drawing its pieces must give.
Drawing readGraphmlWhole(const std::string &text, const ReadOptions &options);

/// The drawing of the GraphML text `text`, read as readGraphmlSource reads it.
Drawing readGraphmlText(const std::string &text, const ReadOptions &options);

} // namespace crossweave::io
