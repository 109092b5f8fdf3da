// Reading the records of DOT drawings and elements back.
#include "Records.h"

#include <graphviz/cgraph.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <system_error>

namespace crossweave::io::dot {
namespace {

/// Calls `take(line, rest)` for each line of a record, `rest` being the text after that line,
/// until it returns false.
template <typename Take> void forEachRecordLine(const std::string &extra, Take take) {
  std::size_t start = 0;
  while (start < extra.size()) {
    std::size_t end = extra.find('\n', start);
    if (end == std::string::npos)
      end = extra.size();
    const std::string_view line(extra.data() + start, end - start);
    if (!take(line, std::string_view(extra).substr(std::min(end + 1, extra.size()))))
      return;
    start = end + 1;
  }
}

} // namespace

// --- the text of the extra records ---------------------------------------------------------------
// Extras hold what the model has no field for: subgraphs, which elements are in them, HTML-like
// strings, and which attribute holds positions. Each is lines of words and quoted strings; the
// subgraphs themselves are DOT text that cgraph reads back.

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

/// The words and quoted strings of one record line.
std::vector<std::string> recordWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
          word += line[++i] == 'n' ? '\n' : line[i];
        else
          word += line[i];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ')
        word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

const char *kindName(int kind) {
  return kind == AGRAPH ? "graph" : kind == AGNODE ? "node" : "edge";
}

DrawingRecord parseDrawingRecord(const std::string &extra) {
  DrawingRecord record;
  forEachRecordLine(extra, [&](std::string_view line, std::string_view rest) {
    if (line == "subgraphs") {
      record.subgraphs = std::string(rest);
      return false;
    }
    const std::vector<std::string> words = recordWords(line);
    if (words.size() >= 2 && words[0] == "position") {
      record.positionName = words[1];
      if (words.size() >= 3)
        record.positionDefault = words[2];
    } else if (words.size() == 4 && words[0] == "html" && words[1] == "default") {
      record.htmlDefaults.emplace(words[2], words[3]);
    } else if (words.size() == 3 && words[0] == "html" && words[1] == "graph") {
      record.htmlGraphValues.insert(words[2]);
    }
    return true;
  });
  return record;
}

ElementRecord parseElementRecord(const std::string &extra) {
  ElementRecord record;
  forEachRecordLine(extra, [&](std::string_view line, std::string_view) {
    const std::vector<std::string> words = recordWords(line);
    if (!words.empty() && words[0] == "ends") {
      record.ends = std::string(line.substr(std::min<std::size_t>(5, line.size())));
    } else if (!words.empty() && words[0] == "in") {
      for (std::size_t i = 1; i < words.size(); ++i) {
        std::size_t index = 0;
        const auto [ptr, ec] =
            std::from_chars(words[i].data(), words[i].data() + words[i].size(), index);
        if (ec == std::errc() && ptr == words[i].data() + words[i].size())
          record.subgraphs.push_back(index);
      }
    } else if (!words.empty() && words[0] == "html") {
      record.html.insert(words.begin() + 1, words.end());
    }
    return true;
  });
  return record;
}

std::string endsRecord(const std::string &tail, const std::string &head, bool directed) {
  return quoted(tail) + (directed ? " -> " : " -- ") + quoted(head);
}

/// A DOT ID for cgraph to read back: HTML-like strings in angle brackets, others quoted.
std::string dotId(const char *text, bool html) {
  if (html)
    return std::string("<") + text + ">";
  std::string out = "\"";
  for (const char *c = text; *c; ++c) {
    if (*c == '"')
      out += '\\';
    out += *c;
  }
  return out + '"';
}

} // namespace crossweave::io::dot
