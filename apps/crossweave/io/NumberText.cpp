// The shortest round-trip text of a double.
#include "NumberText.h"

#include <charconv>
#include <system_error>

namespace crossweave::io {

std::string numberText(double value) {
  // 32 bytes hold the longest shortest form of any double, so to_chars never runs out here.
  char buffer[32];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

} // namespace crossweave::io
