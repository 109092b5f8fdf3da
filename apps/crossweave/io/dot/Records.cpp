// SPDX-License-Identifier: MIT
// Names of the record kinds, which attributes are layout geometry, and quoting for messages.
#include "Records.h"

namespace crossweave::io::dot {

bool edgeGeometry(std::string_view name) {
  return name == "pos" || name == "lp" || name == "xlp" || name == "head_lp" || name == "tail_lp";
}

const char *kindName(Kind kind) {
  return kind == GraphKind ? "graph" : kind == NodeKind ? "node" : "edge";
}

std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"')
      out += '\\';
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + '"';
}

} // namespace crossweave::io::dot
