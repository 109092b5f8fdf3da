// SPDX-License-Identifier: MIT
// Helpers of the format-independent drawing model.
#include "Drawing.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>

namespace crossweave::io {

// Backs the drawing model with shared empty values, copy-on-write attribute lists, key lookup, and
// checks on positions and their spelling. Number texts are compared with the shortest form
// std::to_chars gives; ZeroPadding records only what a text adds to that form, so the text can be
// rebuilt from the number. Readers call positionProblem per node, and writtenText turns a stream
// writer into one that returns a string.
const std::string &SharedText::none() {
  static const std::string empty;
  return empty;
}

const AttributeValues::List &AttributeValues::none() {
  static const List empty;
  return empty;
}

// Copy on write: a missing list is created and a shared one copied first, so changes through the
// result don't reach other holders.
AttributeValues::List &AttributeValues::own() {
  if (!list)
    list = SharedValue<List>::make();
  else if (list.shared())
    list = SharedValue<List>::make(*list);
  return *list;
}

// An existing key keeps its type and `type` is ignored; new keys go at the end, so indices already
// handed out stay valid.
std::size_t Drawing::keyIndex(std::vector<AttributeKey> &keys, const std::string &name,
                              AttributeType type) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].name == name)
      return i;
  AttributeKey key;
  key.name = name;
  key.type = type;
  keys.push_back(key);
  return keys.size() - 1;
}

bool samePosition(const Position &a, const Position &b) {
  // Bit for bit: -0 is not 0, and a NaN read is the NaN kept.
  const auto bits = [](double v) {
    std::uint64_t word;
    std::memcpy(&word, &v, sizeof word);
    return word;
  };
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y);
}

bool PositionTexts::formattedAfresh() const {
  // As numberText formats, without a string for each number.
  const auto same = [](const std::string &text, double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() && std::string_view(buffer, std::size_t(end - buffer)) == text;
  };
  return same(x, read.x) && same(y, read.y);
}

// "2.00" read as 2 has the shortest form "2", leaving ".00": point is set and zeros is 2. "100000"
// yields nothing, because its shortest form is "1e+05", which is no prefix of it.
std::optional<ZeroPadding> ZeroPadding::of(std::string_view text, double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view shortest(buffer, std::size_t(end - buffer));
  if (ec != std::errc() || text.substr(0, shortest.size()) != shortest)
    return std::nullopt;
  std::string_view rest = text.substr(shortest.size());
  ZeroPadding padding;
  // Zeros after an exponent would change the number; a '.' is added only to an integer's form.
  if (shortest.find_first_of("eEn") != std::string_view::npos)
    return rest.empty() ? std::optional<ZeroPadding>(padding) : std::nullopt;
  if (shortest.find('.') == std::string_view::npos && !rest.empty() && rest[0] == '.') {
    padding.point = true;
    rest.remove_prefix(1);
  }
  // The count must fit in a uint8_t, so more than 255 zeros are not recorded.
  if (rest.size() > UINT8_MAX || rest.find_first_not_of('0') != std::string_view::npos)
    return std::nullopt;
  padding.zeros = static_cast<std::uint8_t>(rest.size());
  return padding;
}

// Reverses of() when given the same value: 2 with point and two zeros gives "2.00" again.
std::string ZeroPadding::text(double value) const {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string spelt(buffer, ec == std::errc() ? end : buffer);
  if (point)
    spelt += '.';
  spelt.append(zeros, '0');
  return spelt;
}

std::optional<std::string> positionProblem(const Node &node, const ReadOptions &options) {
  if (!node.position)
    return options.positionsRequired
               ? std::optional<std::string>("node '" + node.id + "' has no position" +
                                            options.missingPositionHint)
               : std::nullopt;
  // A finite double such as 1e39 becomes infinite as a float; values already infinite or NaN are
  // not reported here.
  const auto fits = [](double v) { return std::isfinite(static_cast<float>(v)); };
  if (options.singlePrecision && std::isfinite(node.position->x) &&
      std::isfinite(node.position->y) && (!fits(node.position->x) || !fits(node.position->y)))
    return "node '" + node.id + "' has a position too large for single-precision coordinates";
  return std::nullopt;
}

std::string writtenText(DrawingWriter write, const Drawing &drawing, const WriteOptions &options) {
  std::ostringstream out;
  // A string stream fails only when its buffer cannot grow; the stream then rethrows that.
  out.exceptions(std::ios::badbit);
  write(drawing, options, out);
  // Only badbit throws by itself, so a writer that leaves just failbit set is caught here.
  if (!out)
    throw std::bad_alloc();
  return out.str();
}

} // namespace crossweave::io
