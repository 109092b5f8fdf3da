// SPDX-License-Identifier: MIT
// The forms of a failure's message.
#include "Outcome.h"

#include "TextPositions.h"

namespace crossweave::app {

Failure Failure::ofProgram(Outcome outcome, const std::string &message, bool afterProgressLine) {
  // Messages quote the input's ids and texts, which must not reach a terminal as they are.
  return Failure(outcome, "crossweave: " + io::visibleText(message) + '\n', afterProgressLine);
}

Failure Failure::ofInput(Outcome outcome, const std::string &path, const std::string &message,
                         long line, long column) {
  std::string text = io::visibleText(path);
  if (line > 0) {
    text += ':' + std::to_string(line);
    if (column > 0)
      text += ':' + std::to_string(column);
  }
  return Failure(outcome, text + ": " + io::visibleText(message) + '\n');
}

} // namespace crossweave::app
