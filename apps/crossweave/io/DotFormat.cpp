// Placeholder until the Dot reader and writer are written.
#include "DotFormat.h"

namespace crossweave::io {

Drawing readDot(const std::string &, const ReadOptions &) {
  throw FormatError("dot files are not supported yet");
}

std::string writeDot(const Drawing &) { throw FormatError("dot files are not supported yet"); }

} // namespace crossweave::io
