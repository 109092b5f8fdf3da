// Where a byte of a file's text stands, as the line and column its error messages name.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace crossweave::io {

/// Line and column (both from 1) of the byte at offset `at`; past the end counts as the end.
std::pair<long, long> lineColumn(const std::string &text, std::size_t at);
/// Line (from 1) of the byte at offset `at`; past the end counts as the end.
long lineAt(const std::string &text, std::size_t at);

} // namespace crossweave::io
