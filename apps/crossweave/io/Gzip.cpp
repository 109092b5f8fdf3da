// SPDX-License-Identifier: MIT
// Gzip through zlib: one pass over the input when reading, a small fixed buffer when writing.
#include "Gzip.h"

#include "Drawing.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <new>

namespace crossweave::io {

namespace {
// zlib's window bits for a gzip header and trailer rather than a zlib one.
constexpr int gzipWindow = 15 + 16;
// 256 KiB, the size of each inflated block and of both GzipBuffer buffers; it must fit zlib's uInt
// counts.
constexpr std::size_t blockSize = 1 << 18;
} // namespace

// The bytes are compared as unsigned because 0x8b is negative where char is signed, and would then
// never match.
bool gzipped(std::string_view text) {
  return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1f &&
         static_cast<unsigned char>(text[1]) == 0x8b;
}

// Case is ignored, so "a.GZ" counts; the bare name ".gz" counts too, and withoutGzipExtension
// makes it empty.
bool gzipPath(const std::string &path) {
  if (path.size() < 3)
    return false;
  std::string tail = path.substr(path.size() - 3);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".gz";
}

std::string withoutGzipExtension(const std::string &path) {
  return gzipPath(path) ? path.substr(0, path.size() - 3) : path;
}

std::string gunzip(const std::string &text, std::size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, gzipWindow) != Z_OK)
    throw std::bad_alloc();
  std::string out;
  std::vector<char> block(blockSize);
  std::size_t consumed = 0;
  int status = Z_OK;
  for (;;) {
    // zlib counts input in a uInt, so a text longer than UINT_MAX is handed over in several
    // chunks.
    const std::size_t chunk = std::min<std::size_t>(text.size() - consumed, UINT_MAX);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data() + consumed));
    z.avail_in = static_cast<uInt>(chunk);
    z.next_out = reinterpret_cast<Bytef *>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    status = inflate(&z, Z_NO_FLUSH);
    consumed += chunk - z.avail_in;
    out.append(block.data(), block.size() - z.avail_out);
    // Checked after each block, so a small input that inflates hugely is stopped at most one block
    // past the limit; exactly `limit` bytes still pass.
    if (out.size() > limit) {
      inflateEnd(&z);
      throw FormatError("the gzip data inflates to more than " + std::to_string(limit >> 20) +
                        " MiB, the most a drawing may have");
    }
    if (status == Z_STREAM_END) {
      // Another member may follow, as `cat a.gz b.gz` makes.
      if (consumed == text.size() || !gzipped(std::string_view(text).substr(consumed)))
        break;
      inflateReset(&z);
      continue;
    }
    // A cut-off stream first uses up its input with Z_OK, then the next round can make no progress
    // and gives Z_BUF_ERROR. The status is then not Z_STREAM_END, so the check after the loop
    // throws; empty text ends the same way.
    if (status == Z_BUF_ERROR && consumed == text.size())
      break; // the input ended inside the stream
    if (status != Z_OK) {
      const std::string why = z.msg ? z.msg : "damaged data";
      inflateEnd(&z);
      if (status == Z_MEM_ERROR)
        throw std::bad_alloc();
      throw FormatError("the gzip data is damaged: " + why);
    }
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END)
    throw FormatError("the gzip data ends before its end");
  if (consumed != text.size())
    throw FormatError("the gzip data is followed by " + std::to_string(text.size() - consumed) +
                      " bytes that are no gzip stream");
  return out;
}

GzipBuffer::GzipBuffer(std::ostream &target) : target(target), input(blockSize), output(blockSize) {
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindow, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::bad_alloc();
  setp(input.data(), input.data() + input.size());
}

GzipBuffer::~GzipBuffer() { deflateEnd(&stream); }

// Compresses the whole put area into `target`, then empties it. A full output block may mean more
// is pending, so the loop goes on until a block has room left; with Z_FINISH it also goes on until
// the trailer is out. Z_BUF_ERROR is no failure here: it only says that a further round had
// nothing to do.
bool GzipBuffer::deflateInput(int flush) {
  stream.next_in = reinterpret_cast<Bytef *>(pbase());
  stream.avail_in = static_cast<uInt>(pptr() - pbase());
  int status;
  do {
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    status = deflate(&stream, flush);
    if (status == Z_STREAM_ERROR)
      return false;
    target.write(output.data(), static_cast<std::streamsize>(output.size() - stream.avail_out));
    if (!target)
      return false;
  } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  setp(input.data(), input.data() + input.size());
  return true;
}

// Once deflateInput succeeds the put area is empty, so `c` has room; an eof `c` only empties the
// area.
GzipBuffer::int_type GzipBuffer::overflow(int_type c) {
  if (failed || finished)
    return traits_type::eof();
  if (!deflateInput(Z_NO_FLUSH)) {
    failed = true;
    return traits_type::eof();
  }
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

// Flushing the stream writes nothing, it only reports an earlier failure; held bytes go out in
// overflow or finish.
int GzipBuffer::sync() { return failed ? -1 : 0; }

// Must be called before destruction, since the destructor only frees zlib's state and writes no
// remaining data or trailer. A second call writes nothing more.
bool GzipBuffer::finish() {
  if (!failed && !finished) {
    failed = !deflateInput(Z_FINISH);
    finished = true;
  }
  return !failed && static_cast<bool>(target);
}

} // namespace crossweave::io
