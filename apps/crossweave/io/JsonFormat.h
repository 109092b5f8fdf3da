// Reading and writing drawings in the Json format.
#pragma once

#include "Drawing.h"

#include <string>

namespace crossweave::io {

/// Parses a Json file; throws FormatError, with the line where known.
Drawing readJson(const std::string &text, const ReadOptions &options);
/// The Json text of `drawing`.
std::string writeJson(const Drawing &drawing);

} // namespace crossweave::io
