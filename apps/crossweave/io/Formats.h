// SPDX-License-Identifier: MIT
// The format table: each format's reader and writer, found by name or by file extension.
#pragma once

#include "Drawing.h"
#include "InputSource.h"
#include "PositionNames.h"

#include <string>
#include <vector>

namespace crossweave::io {

/// One file format.
struct Format {
  std::string name;                    ///< "graphml", "gexf", "dot", "json", "gml"
  std::string title;                   ///< as the help and the docs name it: "GraphML", ...
  std::vector<std::string> extensions; ///< lower case, without the dot
  /// Parses the whole text of a file; throws FormatError with the line where there is one.
  Drawing (*read)(const std::string &text, const ReadOptions &options);
  /// Writes the file for `drawing` to a stream as it goes; the stream's state tells failure.
  DrawingWriter write;
  /// The reader's position names for a --coordinates text (empty: the format's usual place);
  /// throws CoordinatesError naming the format and the form it takes.
  PositionNames (*positionNames)(const std::string &coordinates);
  /// The names the format gives positions and structure in a drawing read with `positions`
  /// (what its writer writes them under, and what its reader takes for them by default): no
  /// attribute the program adds may take one.
  std::vector<std::string> (*reservedNames)(const PositionNames &positions);
  /// Reads the file a piece at a time, as `read` reads its whole text; null for a format read
  /// whole only.
  Drawing (*readSource)(InputSource &source, const ReadOptions &options) = nullptr;
};

/// Every format, in a fixed order: the one list of formats that the program's help, its
/// --list-formats, the build's lists (tests, fuzz targets) and the docs follow.
const std::vector<Format> &formats();
/// The format named `name`, or null.
const Format *formatByName(const std::string &name);
/// The format whose extensions include the extension of `path` (case-insensitive, a ".gz" after
/// it left aside), or null.
const Format *formatForPath(const std::string &path);

} // namespace crossweave::io
