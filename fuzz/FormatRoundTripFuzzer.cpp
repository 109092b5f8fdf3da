// libFuzzer target for one reader (chosen at build time): what it accepts must be writable in
// every format and read back from each with the same nodes and edges.
#include "Formats.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// What the program drops before it writes a drawing in a format other than its own: another
// format's writer cannot use the reading format's opaque text.
Drawing forForeignWriter(Drawing drawing, const std::string &format) {
  drawing.format = format;
  drawing.converted = true;
  drawing.extra.clear();
  drawing.record.reset();
  for (Node &n : drawing.nodes) {
    n.extra.clear();
    n.record.reset();
    if (n.position)
      n.position->xText.clear(), n.position->yText.clear();
  }
  for (Edge &e : drawing.edges) {
    e.extra.clear();
    e.record.reset();
  }
  return drawing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const Format *const reader = formatByName(CROSSWEAVE_FUZZ_FORMAT);
  if (reader == nullptr)
    fail("no such format", "");
  const std::string input(reinterpret_cast<const char *>(data), size);
  Drawing drawing;
  try {
    drawing = reader->read(input, ReadOptions());
  } catch (const FormatError &) {
    return 0; // a rejected input only has to be rejected cleanly
  }

  for (const Format &format : formats()) {
    const Drawing written =
        format.name == reader->name ? drawing : forForeignWriter(drawing, format.name);
    std::string text;
    try {
      text = writtenText(format.write, written);
    } catch (const FormatError &) {
      continue; // a drawing this format cannot hold is refused, which the program reports
    }
    Drawing back;
    try {
      back = format.read(text, ReadOptions());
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
  }
  return 0;
}
