// Placeholder until the Gexf reader and writer are written.
#include "GexfFormat.h"

namespace crossweave::io {

Drawing readGexf(const std::string &, const ReadOptions &) {
  throw FormatError("gexf files are not supported yet");
}

std::string writeGexf(const Drawing &) { throw FormatError("gexf files are not supported yet"); }

} // namespace crossweave::io
