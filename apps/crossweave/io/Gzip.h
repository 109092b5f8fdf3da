// SPDX-License-Identifier: MIT
// Gzip-compressed files: recognised by their magic bytes or a ".gz" name, inflated on reading,
// deflated on the fly on writing.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace crossweave::io {

/// Whether `text` starts as a gzip stream does.
bool gzipped(std::string_view text);
/// Whether `path` names a gzip file by its extension (".gz", any case).
bool gzipPath(const std::string &path);
/// `path` without a trailing ".gz".
std::string withoutGzipExtension(const std::string &path);
/// The most bytes a drawing may have, as read or inflated: beyond it a file is refused rather
/// than held in memory (a stream of zeros, a gzip bomb).
inline constexpr std::size_t maxDrawingBytes = std::size_t(4) << 30;

/// The inflated content of the gzip stream `text` (members one after another are joined);
/// throws FormatError for a damaged or truncated stream, or one that inflates to more than
/// `limit` bytes.
std::string gunzip(const std::string &text, std::size_t limit = maxDrawingBytes);

/// A stream buffer that deflates what is written to it into `target` as gzip.
class GzipBuffer : public std::streambuf {
public:
  explicit GzipBuffer(std::ostream &target);
  ~GzipBuffer() override;
  GzipBuffer(const GzipBuffer &) = delete;
  GzipBuffer &operator=(const GzipBuffer &) = delete;
  /// Writes the rest and the gzip trailer; false when the target failed.
  bool finish();

protected:
  int_type overflow(int_type c) override;
  int sync() override;

private:
  bool deflateInput(int flush);

  std::ostream &target;
  z_stream stream{};
  std::vector<char> input, output;
  bool failed = false, finished = false;
};

} // namespace crossweave::io
