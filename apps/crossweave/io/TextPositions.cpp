// Line and column of a byte of a file's text.
#include "TextPositions.h"

#include <algorithm>

namespace crossweave::io {

std::pair<long, long> lineColumn(const std::string &text, std::size_t at) {
  at = std::min(at, text.size());
  long line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < at; ++i)
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  return {line, static_cast<long>(at - lineStart) + 1};
}

long lineAt(const std::string &text, std::size_t at) { return lineColumn(text, at).first; }

} // namespace crossweave::io
