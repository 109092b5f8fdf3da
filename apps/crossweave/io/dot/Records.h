// The records a DOT drawing keeps in its extra texts: what the model has no field for
// (subgraphs, which elements are in them, HTML-like strings, the position attribute), as lines of
// words and quoted strings, read only by the DOT writer.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crossweave::io::dot {

/// `text` as a quoted record word.
std::string quoted(const std::string &text);
/// The words and quoted strings of one record line.
std::vector<std::string> recordWords(std::string_view line);
/// "graph", "node" or "edge" for cgraph's AGRAPH, AGNODE, AGEDGE.
const char *kindName(int kind);

/// What a drawing's own record holds.
struct DrawingRecord {
  std::string positionName = "pos";
  std::optional<std::string> positionDefault;
  std::set<std::pair<std::string, std::string>> htmlDefaults; ///< (kind name, key name)
  std::set<std::string> htmlGraphValues;
  std::string subgraphs; ///< DOT statements
};
DrawingRecord parseDrawingRecord(const std::string &extra);

/// What an element's record holds.
struct ElementRecord {
  std::optional<std::string> ends; ///< an edge's endpoints when read, as `"a" -> "b"`
  std::vector<std::size_t> subgraphs;
  std::set<std::string> html; ///< names of the attributes whose values are HTML-like
};
ElementRecord parseElementRecord(const std::string &extra);

/// The record of an edge's ends, `"tail" -> "head"` (or `--`).
std::string endsRecord(const std::string &tail, const std::string &head, bool directed);
/// A DOT ID for cgraph to read back: HTML-like strings in angle brackets, others quoted.
std::string dotId(const char *text, bool html);

} // namespace crossweave::io::dot
