// SPDX-License-Identifier: MIT
// Numbers as the formats write and read them: the shortest text that reads back as the same
// double, and decimal texts read as the nearest double whatever their magnitude.
#pragma once

#include <charconv>
#include <string>

namespace crossweave::io {

/// The shortest text that reads back as exactly `value`.
std::string numberText(double value);

/// std::from_chars for a double in its general format, except that a number whose magnitude no
/// double reaches is read as the nearest one rather than refused: one too small (1e-400) as a
/// zero of its sign, one too large (1e400) as an infinity of its sign, which readers refuse
/// where they refuse any number that is not finite. Every reader takes numbers this way, so that
/// what one format accepts another does not take for something else.
std::from_chars_result decimalNumber(const char *first, const char *last, double &value);

} // namespace crossweave::io
