// SPDX-License-Identifier: MIT
// Reading and writing drawings in GraphML, with positions in x/y data keys (NetworkX, igraph,
// Gephi) or in yEd's node geometry.
#pragma once

#include "Drawing.h"

#include <pugixml.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace crossweave::io {

/// Parses a GraphML file; `options.positionNames` name the position keys instead of x and y.
/// Throws FormatError, with the line where known.
Drawing readGraphml(const std::string &text, const ReadOptions &options);
/// Writes the GraphML text of `drawing` to `out`, element by element.
void writeGraphml(const Drawing &drawing, const WriteOptions &options, std::ostream &out);
/// The GraphML text of `drawing`.
std::string writeGraphml(const Drawing &drawing, const WriteOptions &options = {});
/// The position keys --coordinates names for the reader: "X,Y", two key names.
PositionNames graphmlPositionNames(const std::string &coordinates);
/// The names of positions in GraphML: x and y, and the chosen keys.
std::vector<std::string> graphmlReservedNames(const PositionNames &positions);

/// What the GraphML reader and writer share.
namespace graphml {
inline constexpr const char *yedNamespace = "http://www.yworks.com/xml/graphml";
/// The type GraphML's attr.type `name` declares, as the model has it.
std::optional<AttributeType> typeFromName(std::string_view name);
/// The prefix the document binds to yEd's namespace ("y" when it binds none).
std::string yedPrefix(pugi::xml_node root);
/// The first element named `geometryName` (yEd's node box) inside `data`.
pugi::xml_node findGeometry(pugi::xml_node data, const std::string &geometryName);
} // namespace graphml

} // namespace crossweave::io
