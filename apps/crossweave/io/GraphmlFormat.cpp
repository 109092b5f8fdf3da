// Placeholder until the Graphml reader and writer are written.
#include "GraphmlFormat.h"

namespace crossweave::io {

Drawing readGraphml(const std::string &, const ReadOptions &) {
  throw FormatError("graphml files are not supported yet");
}

std::string writeGraphml(const Drawing &) { throw FormatError("graphml files are not supported yet"); }

} // namespace crossweave::io
