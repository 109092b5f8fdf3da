// SPDX-License-Identifier: MIT
// Where a byte of a file's text stands, as the line and column its error messages name, and
// whether the text is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace crossweave::io {

/// Line and column (both from 1) of the byte at offset `at`; past the end counts as the end.
std::pair<long, long> lineColumn(const std::string &text, std::size_t at);
/// Line (from 1) of the byte at offset `at`; past the end counts as the end.
long lineAt(const std::string &text, std::size_t at);

/// The length of the valid UTF-8 sequence at `at` (1 for ASCII), or 0 when none starts there:
/// no overlong forms, surrogates or code points past U+10FFFF.
std::size_t utf8Length(const std::string &text, std::size_t at);
/// The offset of the first byte of `text` that starts no valid UTF-8 sequence, or npos.
std::size_t invalidUtf8(const std::string &text);
/// `text` in UTF-8, bytes that start no valid sequence taken as Latin-1 characters (files that
/// are not UTF-8 mostly are Latin-1), so that texts that differ stay different.
std::string utf8OrLatin1(std::string text);
/// `text` safe to show on a terminal: control characters (C0, DEL, C1), the bidirectional
/// controls that reorder what follows them, and bytes that start no valid UTF-8 sequence are
/// written as escapes (`\x1b`, `\u202e`); everything else stays as it is.
std::string visibleText(const std::string &text);

} // namespace crossweave::io
