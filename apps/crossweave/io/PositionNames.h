// SPDX-License-Identifier: MIT
// What the formats' entries share for --coordinates: the two forms its text takes, and the names
// a drawing's positions keep from other attributes.
#pragma once

#include "Drawing.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace crossweave::io {

/// A --coordinates text a format cannot take; the message names the format and the form it takes.
class CoordinatesError : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

/// `text` as "X,Y": two different names around one comma, blanks around each left aside; none
/// for an empty text. Otherwise throws CoordinatesError saying that `format` takes `what` (the
/// kind of the two names: "node keys", ...).
PositionNames namePair(const std::string &text, const std::string &format, const std::string &what);
/// `text` as one name without a comma, blanks around it left aside; none for an empty text.
/// Otherwise throws CoordinatesError saying that `format` takes one `what`.
PositionNames singleName(const std::string &text, const std::string &format,
                         const std::string &what);
/// `names` with those of `positions` that it does not hold yet.
std::vector<std::string> withPositionNames(std::vector<std::string> names,
                                           const PositionNames &positions);

} // namespace crossweave::io
