// SPDX-License-Identifier: MIT
// The JSON value model of the node-link format: values that keep what nlohmann's DOM drops (the
// exact text of numbers, member order, places in the file), parsed through nlohmann's SAX events.
#pragma once

#include "Drawing.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace crossweave::io::json {

/// A parsed JSON value with what nlohmann's DOM drops: the exact text of numbers, the order of
/// members, and where in the file the value stands.
struct Value {
  enum class Kind { Null, Boolean, Integer, Float, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text; ///< a string's content, a number's exact text, "true", "false" or "null"
  /// An object's members; an array's elements, with empty names.
  std::vector<std::pair<std::string, Value>> members;
  std::size_t start = 0; ///< byte offset of the value's first character, for messages

  const Value *member(const std::string &name) const {
    for (const auto &[memberName, value] : members)
      if (memberName == name)
        return &value;
    return nullptr;
  }
  bool number() const { return kind == Kind::Integer || kind == Kind::Float; }
};

/// Parses a whole JSON document; throws FormatError at the fault's line and column (also for
/// invalid UTF-8, duplicate members and nesting past the parser's depth).
Value parseDocument(const std::string &text);
/// The FormatError `message` at byte `at` of `text`.
FormatError errorAt(const std::string &text, std::size_t at, const std::string &message);
/// A JSON string of `text`. Bytes that are no UTF-8 are taken as Latin-1 characters, as such
/// files mostly are, so that texts that differ stay different (JSON holds no raw bytes).
std::string jsonString(const std::string &text);
/// `value` as compact JSON text, numbers as the file wrote them.
std::string compact(const Value &value);
/// Whether `text` is a number as JSON spells it.
bool isJsonNumber(const std::string &text);

} // namespace crossweave::io::json
