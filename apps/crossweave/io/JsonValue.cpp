// SPDX-License-Identifier: MIT
// Parsing JSON into the value model, and writing its strings and values back as JSON text.
#include "JsonValue.h"

#include "TextPositions.h"

#include <nlohmann/json.hpp>

#include <istream>
#include <streambuf>
#include <unordered_set>

namespace crossweave::io::json {

using Json = nlohmann::json;

namespace {

// Parses JSON text into a tree of Value and writes values and strings back as JSON. parseDocument
// lets nlohmann's SAX parser pull the text through TrackedBuffer, and ValueBuilder makes a node of
// each value's event, using the buffer's read position to find what the events leave out: where a
// token starts and how a number was spelled. The builder depends on getting the events in document
// order, because the open containers, the pending member name and the end of the last token carry
// over between them. Writing recurses through the members and quotes names and strings with
// jsonString.
void compact(const Value &value, std::string &out) {
  switch (value.kind) {
  case Value::Kind::String:
    out += jsonString(value.text);
    break;
  case Value::Kind::Array:
  case Value::Kind::Object: {
    const bool object = value.kind == Value::Kind::Object;
    out += object ? '{' : '[';
    for (std::size_t i = 0; i < value.members.size(); ++i) {
      if (i)
        out += ',';
      if (object)
        out += jsonString(value.members[i].first) + ':';
      compact(value.members[i].second, out);
    }
    out += object ? '}' : ']';
    break;
  }
  // The text of the remaining kinds is already a JSON token, so a number such as 1.50 keeps its
  // trailing zero.
  default:
    out += value.text;
  }
}

/// A stream buffer over the file's text that tells how far the parser has read.
class TrackedBuffer : public std::streambuf {
public:
  // The cast only satisfies setg, which takes non-const pointers; the buffer reads the string in
  // place, so `text` must outlive it.
  explicit TrackedBuffer(const std::string &text) {
    char *begin = const_cast<char *>(text.data());
    setg(begin, begin, begin + text.size());
  }
  std::size_t consumed() const { return static_cast<std::size_t>(gptr() - eback()); }
};

/// Builds Values from nlohmann's SAX events.
class ValueBuilder final : public nlohmann::json_sax<Json> {
public:
  ValueBuilder(const std::string &text, const TrackedBuffer &buffer)
      : text_(text), buffer_(buffer) {}

  Value root;
  std::size_t errorPosition = 0;
  std::string errorMessage;

  bool null() override { return add(Value::Kind::Null, "null"); }
  bool boolean(bool value) override { return add(Value::Kind::Boolean, value ? "true" : "false"); }
  bool number_integer(number_integer_t) override { return addNumber(Value::Kind::Integer); }
  bool number_unsigned(number_unsigned_t) override { return addNumber(Value::Kind::Integer); }
  // nlohmann itself rejects numbers too large for a double.
  bool number_float(number_float_t, const string_t &) override {
    return addNumber(Value::Kind::Float);
  }
  bool string(string_t &value) override { return add(Value::Kind::String, std::move(value)); }
  bool binary(binary_t &) override { return true; } // JSON text holds none
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t &name) override {
    const std::size_t start = tokenStart();
    // The set keeps its own copy of the name, which leaves `name` free to be moved into key_
    // below. Only the innermost open object is checked, so the same name may recur at another
    // depth.
    if (!keys_.back().insert(name).second)
      throw errorAt(text_, start,
                    "the member " + jsonString(name) + " appears twice in one object");
    // Held until the value's event, when place moves it into the parent. An object or array takes
    // its name on opening, before names inside it overwrite key_.
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t position, const std::string &,
                   const nlohmann::detail::exception &error) override {
    // Returning false makes sax_parse return false, and parseDocument then builds the exception
    // from these two fields.
    errorPosition = position;
    errorMessage = error.what();
    return false;
  }

private:
  static constexpr std::size_t maxDepth = 512;

  static bool numberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }
  /// The lexer has read one character past a number unless the text ended there.
  std::size_t numberEnd() const {
    std::size_t end = buffer_.consumed();
    // In "[12,3]" four bytes are consumed when 12 is reported; the last is the comma, so the end
    // is 3 and numberStart walks back to 1. For the bare text "12" the last byte read is a digit
    // and the end stays 2.
    if (end > 0 && !numberChar(text_[end - 1]))
      --end;
    return end;
  }
  std::size_t numberStart(std::size_t end) const {
    std::size_t start = end;
    while (start > 0 && numberChar(text_[start - 1]))
      --start;
    return start;
  }
  bool addNumber(Value::Kind kind) {
    const std::size_t end = numberEnd();
    const std::size_t start = numberStart(end);
    return add(kind, text_.substr(start, end - start));
  }

  /// Where the token just read starts: the first character after the previous token that is no
  /// separator. (The lexer reads one character past a number, always a separator.)
  std::size_t tokenStart() {
    // Must run once per event, since it also moves previousEnd_ on. In {"a": 1} the name ends at
    // byte 4; skipping the colon and the blank puts the value's start at 6.
    std::size_t at = previousEnd_;
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' ||
                                 text_[at] == '\r' || text_[at] == ',' || text_[at] == ':'))
      ++at;
    previousEnd_ = buffer_.consumed();
    return at;
  }

  Value *place(Value value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Value &parent = *stack_.back();
    // This may reallocate the parent's members, yet the pointers in stack_ stay valid: they lead
    // only to the open containers, and an element is added to the innermost one, whose earlier
    // children are all closed.
    parent.members.emplace_back(
        parent.kind == Value::Kind::Object ? std::move(key_) : std::string(), std::move(value));
    return &parent.members.back().second;
  }
  bool add(Value::Kind kind, std::string text) {
    Value value;
    value.kind = kind;
    value.text = std::move(text);
    value.start = tokenStart();
    place(std::move(value));
    return true;
  }
  bool open(Value::Kind kind) {
    const std::size_t start = tokenStart();
    // stack_ holds the containers open around this one, so 512 levels pass and the 513th throws.
    // The cap also bounds the recursion of compact over parsed values.
    if (stack_.size() >= maxDepth)
      throw errorAt(text_, start,
                    "values nest deeper than " + std::to_string(maxDepth) + " levels");
    Value value;
    value.kind = kind;
    value.start = start;
    stack_.push_back(place(std::move(value)));
    // Arrays get a set too, though they never fill it, so that keys_ stays as deep as stack_ and
    // close can pop both without looking at the kind.
    keys_.emplace_back();
    return true;
  }
  bool close() {
    // Called for its effect on previousEnd_. Without it, the 1 in "[[],1]" would be placed at the
    // inner closing bracket, which tokenStart does not skip.
    tokenStart();
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }

  const std::string &text_;
  const TrackedBuffer &buffer_;
  std::vector<Value *> stack_;
  std::vector<std::unordered_set<std::string>> keys_;
  std::string key_;
  std::size_t previousEnd_ = 0;
};

} // namespace

std::string jsonString(const std::string &text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8Length(text, i);
    // Such a byte is 0x80 or above, as ASCII has length 1, so two UTF-8 bytes hold it: 0xE9
    // becomes 0xC3 0xA9.
    if (length == 0) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string compact(const Value &value) {
  std::string out;
  compact(value, out);
  return out;
}

FormatError errorAt(const std::string &text, std::size_t at, const std::string &message) {
  const auto [line, column] = lineColumn(text, at);
  return FormatError(message, line, column);
}

Value parseDocument(const std::string &text) {
  TrackedBuffer buffer(text);
  std::istream stream(&buffer);
  ValueBuilder builder(text, buffer);
  // Text left over after the top value counts as a fault too. Exceptions thrown by the builder,
  // for duplicate names or depth, pass straight through and skip the message trimming below.
  if (!Json::sax_parse(stream, &builder)) {
    // nlohmann's messages read "[json.exception.parse_error.101] parse error at line 1, column 2:
    // syntax error while parsing value - ..."; the place goes into the error's fields.
    std::string message = builder.errorMessage;
    const std::size_t bracket = message.find("] ");
    if (message.compare(0, 1, "[") == 0 && bracket != std::string::npos)
      message.erase(0, bracket + 2);
    if (message.compare(0, 15, "parse error at ") == 0 && message.find(": ") != std::string::npos)
      message.erase(0, message.find(": ") + 2);
    // The position counts the character the lexer stopped at.
    throw errorAt(text, builder.errorPosition == 0 ? 0 : builder.errorPosition - 1, message);
  }
  // root is a member of a local object, so without the move the whole tree would be copied.
  return std::move(builder.root);
}

bool isJsonNumber(const std::string &text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-')
    ++i;
  // A leading zero stands alone: "01" stops after the 0 and fails the final length test, while
  // "0.5" goes on to its fraction. An empty text or a lone "-" fails in digits.
  if (i < text.size() && text[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits())
      return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (!digits())
      return false;
  }
  return i == text.size();
}

} // namespace crossweave::io::json
