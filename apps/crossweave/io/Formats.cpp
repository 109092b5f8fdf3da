// SPDX-License-Identifier: MIT
// The table of file formats. Each row starts with the format's name in quotes on a line of its
// own: cmake/Formats.cmake reads the names from there for the build's lists.
#include "Formats.h"

#include "DotFormat.h"
#include "GexfFormat.h"
#include "GmlFormat.h"
#include "Gzip.h"
#include "GraphmlFormat.h"
#include "GraphmlReader.h"
#include "JsonFormat.h"

#include <algorithm>
#include <cctype>

namespace crossweave::io {

const std::vector<Format> &formats() {
  // One row to a format, on lines of their own as the build reads them.
  // clang-format off
  static const std::vector<Format> table = {
      {"graphml", "GraphML", {"graphml"}, readGraphmlText, writeGraphml, graphmlPositionNames,
       graphmlReservedNames, readGraphmlSource},
      {"gexf", "GEXF", {"gexf"}, readGexf, writeGexf, gexfPositionNames, gexfReservedNames,
       readGexfSource},
      {"dot", "DOT", {"dot", "gv"}, readDot, writeDot, dotPositionNames, dotReservedNames},
      {"json", "node-link JSON", {"json"}, readJson, writeJson, jsonPositionNames,
       jsonReservedNames},
      {"gml", "GML", {"gml"}, readGml, writeGml, gmlPositionNames, gmlReservedNames},
  };
  // clang-format on
  return table;
}

const Format *formatByName(const std::string &name) {
  for (const Format &f : formats())
    if (f.name == name)
      return &f;
  return nullptr;
}

const Format *formatForPath(const std::string &fullPath) {
  // g.graphml.gz is a compressed GraphML file.
  const std::string path = withoutGzipExtension(fullPath);
  const std::string::size_type dot = path.rfind('.');
  const std::string::size_type slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return nullptr;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Format &f : formats())
    if (std::find(f.extensions.begin(), f.extensions.end(), extension) != f.extensions.end())
      return &f;
  return nullptr;
}

} // namespace crossweave::io
