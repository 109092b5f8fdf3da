// SPDX-License-Identifier: MIT
// The shortest round-trip text of a double, and decimal texts beyond a double's range.
#include "NumberText.h"

#include <cmath>
#include <limits>
#include <system_error>

namespace crossweave::io {

std::string numberText(double value) {
  // 32 bytes hold the longest shortest form of any double, so to_chars never runs out here.
  char buffer[32];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

std::from_chars_result decimalNumber(const char *first, const char *last, double &value) {
  std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec != std::errc::result_out_of_range)
    return result;
  // Out of range means the nearest double is a zero or an infinity: which one follows from the
  // power of ten of the first significant digit, negative for every number too small.
  const char *at = first;
  const bool negative = at < result.ptr && *at == '-';
  if (negative)
    ++at;
  long long leading = 0; // power of ten of the first non-zero digit, before the exponent
  bool seenNonZero = false, inFraction = false;
  for (; at < result.ptr && *at != 'e' && *at != 'E'; ++at) {
    if (*at == '.') {
      inFraction = true;
    } else if (!seenNonZero && *at != '0') {
      seenNonZero = true;
      if (inFraction)
        --leading;
    } else if (seenNonZero && !inFraction) {
      ++leading;
    } else if (!seenNonZero && inFraction) {
      --leading;
    }
  }
  long long exponent = 0;
  if (at < result.ptr) {
    ++at;
    const bool exponentNegative = at < result.ptr && *at == '-';
    if (at < result.ptr && (*at == '-' || *at == '+'))
      ++at;
    // Saturated: any exponent past a million decides the side alone.
    for (; at < result.ptr; ++at)
      if (exponent < 1000000)
        exponent = exponent * 10 + (*at - '0');
    if (exponentNegative)
      exponent = -exponent;
  }
  const double magnitude = leading + exponent < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  value = negative ? -magnitude : magnitude;
  result.ec = std::errc();
  return result;
}

} // namespace crossweave::io
