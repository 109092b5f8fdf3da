// Reads a node-link JSON file and writes it again, optionally with one crossing added as the
// program adds it, for the check that runs NetworkX on what the JSON reader and writer do.
#include "JsonFormat.h"

#include "DotJsonTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char **argv) {
  using namespace crossweave::io;
  if (argc != 3 && argc != 7) {
    std::cerr << "usage: " << argv[0] << " IN OUT [FIRST SECOND X Y]\n";
    return 2;
  }
  try {
    Drawing drawing = readJson(dotjson::readFile(argv[1]), {});
    std::cout << "nodes " << drawing.nodes.size() << " edges " << drawing.edges.size() << '\n';
    if (argc == 7)
      dotjson::addCrossing(drawing,
                           {std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10)},
                           std::strtod(argv[5], nullptr), std::strtod(argv[6], nullptr));
    std::ofstream(argv[2], std::ios::binary) << writeJson(drawing);
  } catch (const FormatError &e) {
    std::cerr << argv[1] << ':' << e.line << ':' << e.column << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
