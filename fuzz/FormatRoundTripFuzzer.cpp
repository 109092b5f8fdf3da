// SPDX-License-Identifier: MIT
// libFuzzer target for one reader (chosen at build time), with the run's --coordinates and
// --missing-position choices drawn from the input: what it accepts must be writable in every
// format and read back from each with the same nodes, edges and positions. A reader that reads
// in pieces must read what its whole-file reader reads: the same error, or the same file written.
#include "Formats.h"
#include "GexfFormat.h"
#include "GraphmlReader.h"
#include "TextPositions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef CROSSWEAVE_FUZZ_FORMAT
#error "CROSSWEAVE_FUZZ_FORMAT names the format whose reader is fuzzed"
#endif

namespace {

using namespace crossweave::io;

// Reports a finding with the start of the text it concerns, and ends the run as a crash does.
[[noreturn]] void fail(const std::string &what, const std::string &text) {
  constexpr std::size_t shown = 2000;
  std::fprintf(stderr, "round trip through %s: %s\n%s%s\n", CROSSWEAVE_FUZZ_FORMAT, what.c_str(),
               text.substr(0, shown).c_str(), text.size() > shown ? "\n[...]" : "");
  std::abort();
}

// The positions of the nodes that have one, sorted: writers may change the node order (DOT) and
// the ids (GML), never the positions.
std::vector<std::pair<double, double>> positions(const Drawing &d) {
  std::vector<std::pair<double, double>> found;
  for (const Node &n : d.nodes)
    if (n.position)
      found.emplace_back(n.position->x, n.position->y);
  std::sort(found.begin(), found.end());
  return found;
}

// The run's choices, drawn from the input's last byte (a sample's last byte, mostly a line end,
// gives a fixed choice; mutations try the others): bit 0 --missing-position=origin, bits 1-7 the
// `name` without the UTF-8 byte order marks in it.
std::string withoutByteOrderMarks(std::string name) {
  for (std::size_t at; (at = name.find("\xef\xbb\xbf")) != std::string::npos;)
    name.erase(at, 3);
  return name;
}

// --coordinates names, picked among the node attribute names the file has and a few that the
// formats give structure (which the formats must refuse or handle).
struct Choices {
  bool missingAtOrigin = false;
  std::string coordinates;
};

Choices choicesFor(const Format &reader, const std::string &input) {
  Choices c;
  if (input.empty())
    return c;
  const auto last = static_cast<unsigned char>(input.back());
  c.missingAtOrigin = (last & 1) != 0;
  const unsigned pick = last >> 1;
  if (pick % 4 == 0)
    return c;
  std::vector<std::string> names = {"x", "y", "id", "label", "pos", "weight", "graphics"};
  try {
    for (const AttributeKey &key : reader.read(input, ReadOptions()).nodeKeys)
      if (!key.name.empty() && std::find(names.begin(), names.end(), key.name) == names.end())
        names.push_back(key.name);
  } catch (const FormatError &) {
  }
  const std::string &x = names[(pick / 4) % names.size()];
  const std::string &y = names[(pick / 4 + 1 + pick % 4) % names.size()];
  c.coordinates = reader.name == "dot" ? x : x + "," + y;
  return c;
}

// The whole-file reader that `format`'s reader in pieces is held to, or null.
using WholeReader = Drawing (*)(const std::string &, const ReadOptions &);
WholeReader wholeReader(const Format &format) {
  if (format.name == "graphml")
    return readGraphmlWhole;
  if (format.name == "gexf")
    return readGexfWhole;
  return nullptr;
}

// What a reader makes of `input`: the file its format writes of the drawing, or the error at its
// place.
std::string outcome(const Format &format, const std::function<Drawing()> &read) {
  try {
    const Drawing d = read();
    return "read: " + std::to_string(d.nodes.size()) + " nodes, " + std::to_string(d.edges.size()) +
           " edges\n" + writtenText(format.write, d);
  } catch (const FormatError &e) {
    return "refused at " + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " +
           e.what();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const Format *const reader = formatByName(CROSSWEAVE_FUZZ_FORMAT);
  if (reader == nullptr)
    fail("no such format", "");
  const std::string input(reinterpret_cast<const char *>(data), size);
  const Choices choices = choicesFor(*reader, input);
  // Read as the program reads it.
  ReadOptions options;
  try {
    options.positionNames = reader->positionNames(choices.coordinates);
  } catch (const CoordinatesError &) {
    return 0; // the program refuses such names as a usage error
  }
  options.positionsRequired = !choices.missingAtOrigin;
  options.singlePrecision = true;
  if (const WholeReader whole = wholeReader(*reader)) {
    const std::string inPieces = outcome(*reader, [&] { return reader->read(input, options); });
    const std::string asWhole = outcome(*reader, [&] { return whole(input, options); });
    if (inPieces != asWhole)
      fail("read in pieces: " + inPieces.substr(0, 300) + "\nread whole: " + asWhole.substr(0, 300),
           input);
  }
  Drawing drawing;
  try {
    drawing = reader->read(input, options);
  } catch (const FormatError &) {
    return 0; // a rejected input only has to be rejected cleanly
  }
  // The run places nodes without a position at the origin.
  for (Node &n : drawing.nodes)
    if (!n.position)
      n.position = Position{};

  for (const Format &format : formats()) {
    const bool same = format.name == reader->name;
    // Handed as it was read, as the program hands it: each writer reads only its own records.
    const Drawing &written = drawing;
    std::string text;
    try {
      text = writtenText(format.write, written);
    } catch (const FormatError &) {
      continue; // a drawing this format cannot hold is refused, which the program reports
    }
    // Read back as the program would read its own output: with the same --coordinates where
    // the output keeps the input's format, and needing every position, which it has.
    ReadOptions again;
    // Names that are not UTF-8 were read as Latin-1 and are written as UTF-8 (DOT, which reads
    // and writes names as the bytes they are, writes them as they were): the program's own
    // output is asked for them as written.
    if (same && format.name == "dot")
      // ... except the byte order mark, which cgraph's scanner drops wherever it stands in a
      // name: the writer's name is the one the file had without it.
      again.positionNames = PositionNames{withoutByteOrderMarks(options.positionNames.x),
                                          withoutByteOrderMarks(options.positionNames.y),
                                          withoutByteOrderMarks(options.positionNames.both)};
    else if (same)
      again.positionNames = PositionNames{utf8OrLatin1(options.positionNames.x),
                                          utf8OrLatin1(options.positionNames.y),
                                          utf8OrLatin1(options.positionNames.both)};
    again.positionsRequired = true;
    again.singlePrecision = true;
    Drawing back;
    try {
      back = format.read(text, again);
    } catch (const FormatError &e) {
      fail(format.name + " reader rejects its own writer's text (line " + std::to_string(e.line) +
               "): " + e.what(),
           text);
    }
    if (back.nodes.size() != drawing.nodes.size() || back.edges.size() != drawing.edges.size())
      fail(format.name + " gives " + std::to_string(back.nodes.size()) + " nodes, " +
               std::to_string(back.edges.size()) + " edges for " +
               std::to_string(drawing.nodes.size()) + ", " + std::to_string(drawing.edges.size()),
           text);
    if (positions(back) != positions(written))
      fail(format.name + " reads other positions back than its writer wrote", text);
  }
  return 0;
}
