// SPDX-License-Identifier: MIT
// Where something cgraph read stands in the file: cgraph keeps no lines for what it parsed, so
// the file's own tokens are found again.
#pragma once

#include <string>
#include <vector>

namespace crossweave::io::dot {

/// A DOT ID or punctuation of the file, with the line it starts on.
struct DotToken {
  std::string text;
  long line;
  bool id;
};

/// The file's tokens.
std::vector<DotToken> dotTokens(const std::string &text);
/// Line of the first `name = value` in the file, else of the first mention of `element`.
long settingLine(const std::string &text, const std::string &name, const std::string &value,
                 const std::string &element);

} // namespace crossweave::io::dot
