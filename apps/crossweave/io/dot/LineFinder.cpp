// SPDX-License-Identifier: MIT
// Finding lines in DOT text by its tokens.
#include "LineFinder.h"

#include <cctype>
#include <cstring>

namespace crossweave::io::dot {

/// The file's tokens, to find where something cgraph read stands: cgraph keeps no lines for what
/// it parsed.
std::vector<DotToken> dotTokens(const std::string &text) {
  std::vector<DotToken> tokens;
  long line = 1;
  // Blanks leave this set, so a '#' after indentation still starts a comment line. Any other
  // character clears it until the next line break the main loop sees.
  bool lineStart = true;
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto isIdChar = [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; };
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '#' && lineStart) {
      // Stops on the line break itself, so the main loop counts it and sets lineStart again.
      while (i < n && text[i] != '\n')
        ++i;
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n')
        ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      // An unclosed comment runs i to or past n, which simply ends the outer loop.
      for (i += 2; i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/'); ++i)
        line += text[i] == '\n';
      i += 2;
    } else if (c == '"') {
      // The line is copied before the string is read, so a string over several lines keeps the one
      // it opens on.
      DotToken token{"", line, true};
      for (++i; i < n && text[i] != '"'; ++i) {
        // An escaped quote gives a plain quote; an escaped line break adds nothing to the text but
        // still counts as a line.
        if (text[i] == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\n')) {
          if (text[++i] == '\n')
            ++line;
          else
            token.text += '"';
          continue;
        }
        line += text[i] == '\n';
        token.text += text[i];
      }
      ++i;
      // Joins "ab" + "cd" into one token abcd on the line of "ab". A quoted "+" has id set, so it
      // is not taken for the operator.
      if (tokens.size() >= 2 && tokens.back().text == "+" && !tokens.back().id &&
          tokens[tokens.size() - 2].id) {
        tokens.pop_back();
        tokens.back().text += token.text;
      } else {
        tokens.push_back(token);
      }
    } else if (c == '<') {
      DotToken token{"", line, true};
      int depth = 1;
      // Inner brackets stay in the text and only the outer pair is dropped: <a<b>c> gives a<b>c.
      for (++i; i < n; ++i) {
        depth += text[i] == '<' ? 1 : text[i] == '>' ? -1 : 0;
        if (depth == 0)
          break;
        line += text[i] == '\n';
        token.text += text[i];
      }
      ++i;
      tokens.push_back(token);
    } else if (isIdChar(static_cast<unsigned char>(c)) || c == '.' ||
               (c == '-' && i + 1 < n &&
                (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '.'))) {
      // Takes the first character unchecked, since the loop below would stop at a leading minus.
      // "-5" is one token, while "->" becomes two punctuation tokens.
      const std::size_t start = i++;
      while (i < n && (isIdChar(static_cast<unsigned char>(text[i])) || text[i] == '.'))
        ++i;
      tokens.push_back({text.substr(start, i - start), line, true});
    } else {
      tokens.push_back({std::string(1, c), line, false});
      ++i;
    }
  }
  return tokens;
}

/// Line of the first `name = value` in the file, else of the first mention of `element`.
long settingLine(const std::string &text, const std::string &name, const std::string &value,
                 const std::string &element) {
  const std::vector<DotToken> tokens = dotTokens(text);
  // Adding to i rather than subtracting from size() keeps fewer than three tokens from wrapping
  // around. The line answered is the value's, which may be below the name's.
  for (std::size_t i = 0; i + 2 < tokens.size(); ++i)
    if (tokens[i].id && tokens[i].text == name && !tokens[i + 1].id && tokens[i + 1].text == "=" &&
        tokens[i + 2].id && tokens[i + 2].text == value)
      return tokens[i + 2].line;
  for (const DotToken &token : tokens)
    if (token.id && token.text == element)
      return token.line;
  // Neither was found, so the first line stands in.
  return 1;
}

} // namespace crossweave::io::dot
