// SPDX-License-Identifier: MIT
// Input sources: a file a block at a time (inflating gzip as it goes), or a text in memory.
#include "InputSource.h"

#include "Drawing.h"
#include "Gzip.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossweave::io {

namespace {
// Serves an input's bytes through one interface, from memory or from a file. A file is opened by
// the first read, whose opening bytes decide between passing the content through and inflating it;
// `raw` carries file bytes not yet handed on from one call to the next. Trouble while streaming
// surfaces as ReadWhole, and wholeText() then starts over with readFileText and gunzip, whose
// FormatError carries the reason. Rewinding closes everything, so the following read opens and
// examines the file again.
constexpr std::size_t fileBlock = std::size_t(1) << 20;
constexpr int gzipWindow = 15 + 16; // zlib's window bits for a gzip header and trailer
} // namespace

// `at` never passes the end, since it grows by no more than what is left; at the end n is 0.
std::size_t TextSource::read(char *into, std::size_t size) {
  const std::size_t n = std::min(size, text.size() - at);
  std::memcpy(into, text.data() + at, n);
  at += n;
  return n;
}

std::string TextSource::wholeText() { return text; }

FileSource::FileSource(std::string path) : path(std::move(path)) {}

FileSource::~FileSource() { close(); }

void FileSource::close() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
  // `inflating` is set only once inflateInit2 has succeeded, so inflateEnd never meets an
  // uninitialised stream, and a repeated close() does nothing.
  if (inflating)
    inflateEnd(&z);
  inflating = false;
}

void FileSource::rewind() {
  close();
  started = gzip = ended = false;
  raw.clear();
  rawAt = fileBytes = textBytes = 0;
}

// One successful read(2), retried when a signal interrupts it; 0 means the end of the file. The
// limit counts stored bytes, compressed or not.
std::size_t FileSource::readRaw(char *into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, into, size);
    if (got >= 0) {
      fileBytes += static_cast<std::size_t>(got);
      if (fileBytes > maxDrawingBytes)
        throw ReadWhole();
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR)
      throw ReadWhole();
  }
}

std::size_t FileSource::read(char *into, std::size_t size) {
  if (!started) {
    started = true;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw ReadWhole();
    // Compressed input is known by its first bytes, whatever its name.
    raw.resize(fileBlock);
    std::size_t have = 0;
    // A read may return a single byte, for instance from a pipe, and telling gzip needs two.
    while (have < 2) {
      const std::size_t got = readRaw(&raw[have], raw.size() - have);
      if (got == 0)
        break;
      have += got;
    }
    raw.resize(have);
    gzip = gzipped(raw);
    if (gzip) {
      if (inflateInit2(&z, gzipWindow) != Z_OK)
        throw std::bad_alloc();
      inflating = true;
    }
  }
  if (ended || size == 0)
    return 0;
  if (!gzip) {
    // The block read to recognise the format is handed out before the file is read further.
    if (rawAt < raw.size()) {
      const std::size_t n = std::min(size, raw.size() - rawAt);
      std::memcpy(into, raw.data() + rawAt, n);
      rawAt += n;
      return n;
    }
    const std::size_t n = readRaw(into, size);
    ended = n == 0;
    return n;
  }
  // More file bytes into `raw`; false at the end of the file.
  const auto more = [&] {
    // Dropping the consumed bytes first keeps `raw` to the unread remainder plus one block.
    raw.erase(0, rawAt);
    rawAt = 0;
    const std::size_t kept = raw.size();
    raw.resize(kept + fileBlock);
    const std::size_t got = readRaw(&raw[kept], fileBlock);
    raw.resize(kept + got);
    return got > 0;
  };
  for (;;) {
    if (rawAt == raw.size() && !more()) {
      // The file ended inside a gzip member.
      throw ReadWhole();
    }
    // Set anew on each round because more() can move the storage of `raw`.
    z.next_in = reinterpret_cast<Bytef *>(&raw[rawAt]);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(raw.size() - rawAt, UINT32_MAX));
    z.next_out = reinterpret_cast<Bytef *>(into);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    const uInt before = z.avail_in;
    const int status = inflate(&z, Z_NO_FLUSH);
    rawAt += before - z.avail_in;
    // zlib counts in 32 bits, so the output is measured against the same cap that avail_out was
    // given.
    const std::size_t made = std::min<std::size_t>(size, UINT32_MAX) - z.avail_out;
    textBytes += made;
    if (textBytes > maxDrawingBytes)
      throw ReadWhole();
    if (status == Z_STREAM_END) {
      // Another member may follow, as `cat a.gz b.gz` makes; anything else after one is an error
      // that the whole read names.
      while (raw.size() - rawAt < 2 && more()) {
      }
      if (rawAt == raw.size())
        ended = true;
      else if (gzipped(std::string_view(raw).substr(rawAt)))
        inflateReset(&z);
      else
        throw ReadWhole();
    } else if (status == Z_MEM_ERROR) {
      throw std::bad_alloc();
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      throw ReadWhole();
    }
    // Zero would tell the caller the input is over, so a round that only consumed input, such as a
    // header, loops again.
    if (made > 0 || ended)
      return made;
  }
}

std::string FileSource::wholeText() {
  rewind();
  std::string text = readFileText(path);
  if (gzipped(text))
    text = gunzip(text);
  return text;
}

std::string readFileText(const std::string &path) {
  const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw FormatError(std::string("cannot open: ") + std::strerror(errno));
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    // Opening a folder read-only succeeds, hence the separate check.
    throw FormatError("cannot read: it is a folder");
  }
  std::string text;
  if (S_ISREG(info.st_mode) && info.st_size > 0)
    text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0)
      break;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      // Taken before ::close, which may change errno.
      const std::string reason = std::strerror(errno);
      if (fd != STDIN_FILENO)
        ::close(fd);
      throw FormatError("cannot read: " + reason);
    }
    text.append(buffer, static_cast<std::size_t>(got));
    // Checked after each append, so the text overshoots by less than one 64 KiB buffer.
    if (text.size() > maxDrawingBytes) {
      if (fd != STDIN_FILENO)
        ::close(fd);
      throw FormatError("the input is larger than " + std::to_string(maxDrawingBytes >> 30) +
                        " GiB, the most a drawing may have");
    }
  }
  if (fd != STDIN_FILENO)
    ::close(fd);
  return text;
}

} // namespace crossweave::io
