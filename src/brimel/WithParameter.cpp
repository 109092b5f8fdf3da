// SPDX-License-Identifier: MIT
// Parameter descriptions and the help documents the host shows for them.
#include <brimel/WithParameter.h>

#include <atomic>

namespace brm {

namespace {

// Builds the HTML help page for one parameter and looks parameter descriptions up by name. Help
// text that is already a complete HTML document is passed through unchanged; otherwise the name,
// readable type, values, default and direction go through escapeHtml into a small table, with the
// help as a paragraph below. The one piece of shared state is this atomic counter, raised on each
// page request and read back by documentationCount().
std::atomic<unsigned long> documentsMade{0};

std::string escapeHtml(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// The type name without its mangling, for the two shapes the host's own kinds take
// ("N3brm14LayoutPropertyE" -> "LayoutProperty"); other names are shown as they are.
std::string readableType(const std::string &type) {
  std::string::size_type i = 0;
  std::string last;
  if (type.size() > 2 && type.front() == 'N' && type.back() == 'E')
    i = 1;
  // Reads length-prefixed parts and keeps the last one. For "N3brm14LayoutPropertyE" it starts at
  // index 1, takes 3 and "brm", then 14 and "LayoutProperty", and stops at the "E", which is no
  // digit. A name without a leading length, such as "i", leaves `last` empty and comes back as it
  // was.
  while (i < type.size() && type[i] >= '0' && type[i] <= '9') {
    std::string::size_type length = 0;
    while (i < type.size() && type[i] >= '0' && type[i] <= '9')
      length = length * 10 + static_cast<std::string::size_type>(type[i++] - '0');
    if (i + length > type.size())
      return type;
    last = type.substr(i, length);
    i += length;
  }
  return last.empty() ? type : last;
}

const char *directionName(ParameterDirection direction) {
  switch (direction) {
  case IN_PARAM:
    return "input";
  case OUT_PARAM:
    return "output";
  case INOUT_PARAM:
    return "input/output";
  }
  return "unknown";
}

// Both ends must match exactly, case included; a trailing newline after the closing tag is enough
// to have the help escaped and wrapped instead.
bool isHtmlDocument(const std::string &help) {
  static const std::string doctype = "<!DOCTYPE html>";
  static const std::string close = "</html>";
  return help.compare(0, doctype.size(), doctype) == 0 && help.size() >= close.size() &&
         help.compare(help.size() - close.size(), close.size(), close) == 0;
}

} // namespace

ParameterDescription::ParameterDescription(const std::string &name, const std::string &type,
                                           const std::string &help, const std::string &defaultValue,
                                           bool mandatory, ParameterDirection direction)
    : name(name), type(type), help(help), defaultValue(defaultValue), mandatory(mandatory),
      direction(direction) {}

std::string ParameterDescriptionList::generateParameterHTMLDocumentation(
    const std::string &name, const std::string &help, const std::string &type,
    const std::string &defaultValue, const std::string &valuesDescription,
    const ParameterDirection &direction) {
  // Counted before the early return, so help passed through unchanged counts too.
  ++documentsMade;
  if (isHtmlDocument(help))
    return help;
  std::string doc =
      "<!DOCTYPE html><html><head><title>" + escapeHtml(name) + "</title></head><body><table>";
  auto row = [&doc](const char *label, const std::string &value) {
    doc += "<tr><td><b>";
    doc += label;
    doc += "</b></td><td>" + escapeHtml(value) + "</td></tr>";
  };
  row("Type", readableType(type));
  if (!valuesDescription.empty())
    row("Values", valuesDescription);
  row("Default", defaultValue.empty() ? std::string("none") : defaultValue);
  row("Direction", directionName(direction));
  doc += "</table>";
  if (!help.empty())
    doc += "<p>" + escapeHtml(help) + "</p>";
  doc += "</body></html>";
  return doc;
}

// The first match wins among equal names, and nullptr means none. The pointer refers into
// `parameters`, so it is valid only as long as that element stays where it is.
const ParameterDescription *ParameterDescriptionList::find(const std::string &name) const {
  for (const ParameterDescription &p : parameters)
    if (p.name == name)
      return &p;
  return nullptr;
}

unsigned long ParameterDescriptionList::documentationCount() { return documentsMade; }

} // namespace brm
