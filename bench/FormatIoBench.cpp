// SPDX-License-Identifier: MIT
// Times the readers and writers on one drawing file: reading it, then writing the drawing in every
// format to a stream that only counts bytes (fastest of a few rounds each).
#include "Formats.h"
#include "Gzip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// Counts what is written and keeps nothing, so that a writer's own cost is what is timed.
class CountingBuffer : public std::streambuf {
public:
  std::size_t bytes = 0;

protected:
  std::streamsize xsputn(const char *, std::streamsize n) override {
    bytes += static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      ++bytes;
    return traits_type::not_eof(c);
  }
};

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char **argv) {
  using namespace crossweave::io;
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " DRAWING [ROUNDS [FORMAT...]]\n";
    return 2;
  }
  const int rounds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::vector<std::string> only(argv + std::min(argc, 3), argv + argc);
  const Format *format = formatForPath(argv[1]);
  if (!format) {
    std::cerr << argv[1] << ": unknown format\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream raw;
  raw << in.rdbuf();
  std::string text = raw.str();
  if (gzipped(text))
    text = gunzip(text);

  Drawing drawing;
  double readTime = 1e300;
  try {
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      Drawing d = format->read(text, {});
      readTime = std::min(readTime, seconds(std::chrono::steady_clock::now() - start));
      if (r + 1 == rounds)
        drawing = std::move(d);
    }
  } catch (const FormatError &e) {
    std::cerr << argv[1] << ':' << e.line << ": " << e.what() << '\n';
    return 1;
  }
  std::printf("read %s: %zu nodes, %zu edges, %.3f s\n", format->name.c_str(), drawing.nodes.size(),
              drawing.edges.size(), readTime);
  for (const Format &f : formats()) {
    if (!only.empty() && std::find(only.begin(), only.end(), f.name) == only.end())
      continue;
    double best = 1e300;
    std::size_t bytes = 0;
    for (int r = 0; r < rounds; ++r) {
      CountingBuffer counter;
      std::ostream out(&counter);
      const auto start = std::chrono::steady_clock::now();
      f.write(drawing, {}, out);
      best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
      bytes = counter.bytes;
    }
    std::printf("write %s: %zu bytes, %.3f s\n", f.name.c_str(), bytes, best);
  }
  return 0;
}
