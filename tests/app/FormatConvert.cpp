// SPDX-License-Identifier: MIT
// Reads a drawing file and writes it again, optionally with one crossing added as the program
// adds it, for the checks that run NetworkX on what the formats read and write.
#include "Formats.h"

#include "FormatTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char **argv) {
  using namespace crossweave::io;
  if (argc != 4 && argc != 8) {
    std::cerr << "usage: " << argv[0] << " FORMAT IN OUT [FIRST SECOND X Y]\n";
    return 2;
  }
  const Format *format = formatByName(argv[1]);
  if (!format) {
    std::cerr << "unknown format " << argv[1] << '\n';
    return 2;
  }
  try {
    Drawing drawing = format->read(formattest::readFile(argv[2]), {});
    const auto placed = std::count_if(drawing.nodes.begin(), drawing.nodes.end(),
                                      [](const Node &n) { return n.position.has_value(); });
    std::cout << "nodes " << drawing.nodes.size() << " edges " << drawing.edges.size()
              << " positioned " << placed << '\n';
    if (argc == 8)
      formattest::addCrossing(drawing, std::strtoul(argv[4], nullptr, 10),
                              std::strtoul(argv[5], nullptr, 10), std::strtod(argv[6], nullptr),
                              std::strtod(argv[7], nullptr));
    std::ofstream out(argv[3], std::ios::binary);
    format->write(drawing, formattest::programOptions(drawing), out);
    if (!out.flush()) {
      std::cerr << argv[3] << ": cannot write\n";
      return 1;
    }
  } catch (const FormatError &e) {
    std::cerr << argv[2] << ':' << e.line << ':' << e.column << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
