// SPDX-License-Identifier: MIT
// The two forms of --coordinates texts, parsed once for the readers.
#include "PositionNames.h"

#include <algorithm>

namespace crossweave::io {
namespace {

// Turns a coordinates text into the x and y names or the single name of a PositionNames, and adds
// the names that are set to a list. Blanks are cut before the checks, so a text of blanks alone is
// refused, while an empty one yields no names.
std::string withoutBlanks(const std::string &s) {
  const std::string::size_type first = s.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

PositionNames namePair(const std::string &text, const std::string &format,
                       const std::string &what) {
  PositionNames names;
  if (text.empty())
    return names;
  const std::string::size_type comma = text.find(',');
  // With no comma or more than one, both names stay empty and the check below throws: "a" and
  // "a,b,c" fail there just as "a," does, while " a , b " gives a and b.
  if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos) {
    names.x = withoutBlanks(text.substr(0, comma));
    names.y = withoutBlanks(text.substr(comma + 1));
  }
  if (names.x.empty() || names.y.empty() || names.x == names.y)
    throw CoordinatesError(format + " takes two different " + what + " as X,Y, not \"" + text +
                           "\"");
  return names;
}

PositionNames singleName(const std::string &text, const std::string &format,
                         const std::string &what) {
  PositionNames names;
  if (text.empty())
    return names;
  names.both = withoutBlanks(text);
  if (names.both.empty() || names.both.find(',') != std::string::npos)
    throw CoordinatesError(format + " takes one " + what + " as NAME, not \"" + text + "\"");
  return names;
}

std::vector<std::string> withPositionNames(std::vector<std::string> names,
                                           const PositionNames &positions) {
  // Unset names are empty and skipped; the given names keep their order, with new ones after them.
  for (const std::string *name : {&positions.x, &positions.y, &positions.both})
    if (!name->empty() && std::find(names.begin(), names.end(), *name) == names.end())
      names.push_back(*name);
  return names;
}

} // namespace crossweave::io
