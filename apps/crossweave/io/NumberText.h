// Numbers as the formats write them: the shortest text that reads back as the same double.
#pragma once

#include <string>

namespace crossweave::io {

/// The shortest text that reads back as exactly `value`.
std::string numberText(double value);

} // namespace crossweave::io
