// SPDX-License-Identifier: MIT
// Line and column of a byte of a file's text.
#include "TextPositions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace crossweave::io {

// Finds the line and column of a byte offset, and checks, repairs or displays text that may not be
// valid UTF-8. utf8Length is the shared test: the other UTF-8 functions step through a text by the
// length it returns and treat 0 as a single bad byte, advancing by one or stopping there. No state
// is kept between calls.
std::pair<long, long> lineColumn(const std::string &text, std::size_t at) {
  // An offset past the end is reported as the end of the text.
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

std::size_t utf8Length(const std::string &text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(at);
  std::size_t length;
  unsigned long code;
  if (c < 0x80)
    return 1;
  // C0 and C1 could begin only overlong forms, and F5 upwards only code points past the limit; 80
  // to BF are continuation bytes.
  if (c >= 0xC2 && c <= 0xDF)
    length = 2, code = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    length = 3, code = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    length = 4, code = c & 0x07;
  else
    return 0;
  // A sequence cut off by the end of the text is invalid, and returning here keeps the loop from
  // reading past it.
  if (at + length > text.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80)
      return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    code = code << 6 | (byte(at + k) & 0x3F);
  }
  // No overlong forms, surrogates or code points past U+10FFFF.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

std::size_t invalidUtf8(const std::string &text) {
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII, the bulk of most files, are passed over eight bytes at a time.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      // Copied because offset i need not be aligned for a 64-bit read; the mask then tests the top
      // bit of all eight bytes, whatever the byte order.
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ull) != 0)
        break;
      i += 8;
    }
    if (i >= text.size())
      break;
    const std::size_t length = utf8Length(text, i);
    if (length == 0)
      return i;
    i += length;
  }
  return std::string::npos;
}

std::string utf8OrLatin1(std::string text) {
  std::size_t bad = invalidUtf8(text);
  if (bad == std::string::npos)
    return text;
  std::string out(text, 0, bad);
  out.reserve(text.size() + 16);
  for (std::size_t i = bad; i < text.size();) {
    const std::size_t length = utf8Length(text, i);
    if (length == 0) {
      const auto c = static_cast<unsigned char>(text[i]);
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

} // namespace crossweave::io

namespace crossweave::io {

std::string visibleText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](const char *form, unsigned long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, form, value);
    out += buffer;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8Length(text, i);
    if (length == 0 || c < 0x20 || c == 0x7F) {
      escape("\\x%02lx", c);
      ++i;
      continue;
    }
    // Stays 0 for ASCII and for four-byte sequences, which are copied as they are: the ranges
    // tested below all lie under U+10000.
    unsigned long code = 0;
    if (length == 2)
      code = (c & 0x1Ful) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Ful);
    else if (length == 3)
      code = (c & 0x0Ful) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Ful) << 6 |
             (static_cast<unsigned char>(text[i + 2]) & 0x3Ful);
    // C1 controls; the embeddings, overrides and isolates of bidirectional text.
    if ((code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
        (code >= 0x2066 && code <= 0x2069))
      escape("\\u%04lx", code);
    else
      out.append(text, i, length);
    i += length;
  }
  return out;
}

} // namespace crossweave::io
