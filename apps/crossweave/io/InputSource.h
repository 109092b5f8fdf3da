// SPDX-License-Identifier: MIT
// The bytes of an input drawing as a reader takes them: a piece at a time from a file (inflated
// on the fly when it is gzip), or the whole text at once when a reader needs it whole.
#pragma once

#include <cstddef>
#include <string>

#include <zlib.h>

namespace crossweave::io {

/// Thrown by a source, or by a reader that streams, when the input cannot be taken piece by
/// piece: the reader then reads the whole text (InputSource::wholeText), which says what is wrong
/// exactly as a whole read does, or reads it whole.
struct ReadWhole {};

/// An input's text, inflated when it is gzip.
class InputSource {
public:
  InputSource() = default;
  InputSource(const InputSource &) = delete;
  InputSource &operator=(const InputSource &) = delete;
  virtual ~InputSource() = default;
  /// Up to `size` next bytes into `into`; 0 at the end. Throws ReadWhole where the input cannot
  /// be read on (a damaged stream, one too large): wholeText() then tells why.
  virtual std::size_t read(char *into, std::size_t size) = 0;
  /// Starts again from the first byte.
  virtual void rewind() = 0;
  /// The whole text from its first byte, inflated; throws FormatError when it cannot be read.
  virtual std::string wholeText() = 0;
};

/// A text held in memory, which must outlive the source.
class TextSource final : public InputSource {
public:
  explicit TextSource(const std::string &text) : text(text) {}
  std::size_t read(char *into, std::size_t size) override;
  void rewind() override { at = 0; }
  std::string wholeText() override;

private:
  const std::string &text;
  std::size_t at = 0;
};

/// A file read a block at a time; a gzip file (known by its first bytes) inflated as it is read.
class FileSource final : public InputSource {
public:
  explicit FileSource(std::string path);
  ~FileSource() override;
  std::size_t read(char *into, std::size_t size) override;
  void rewind() override;
  std::string wholeText() override;

private:
  std::size_t readRaw(char *into, std::size_t size);
  void close();

  std::string path;
  int fd = -1;
  bool started = false, gzip = false, inflating = false, ended = false;
  z_stream z{};
  std::string raw;       ///< read from the file, not inflated yet
  std::size_t rawAt = 0; ///< the first byte of `raw` not given to zlib yet
  std::size_t fileBytes = 0, textBytes = 0;
};

/// The whole content of the file at `path` ("-" for standard input), as it is stored (not
/// inflated); throws FormatError when it cannot be read or is larger than a drawing may be.
std::string readFileText(const std::string &path);

} // namespace crossweave::io
