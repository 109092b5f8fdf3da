// Placeholder until the Json reader and writer are written.
#include "JsonFormat.h"

namespace crossweave::io {

Drawing readJson(const std::string &, const ReadOptions &) {
  throw FormatError("json files are not supported yet");
}

std::string writeJson(const Drawing &) { throw FormatError("json files are not supported yet"); }

} // namespace crossweave::io
