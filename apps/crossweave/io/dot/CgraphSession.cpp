// SPDX-License-Identifier: MIT
// cgraph's channel and id disciplines, the session that holds cgraph, and the checks of a file's
// text before cgraph reads it.
#include "CgraphSession.h"

#include "TextPositions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string_view>
#include <unordered_map>

// libcgraph exports this without declaring it: what a parse does at its end, forgetting the
// names beginning with '%' (our id discipline keeps its own copies of them).
extern "C" void aginternalmapclearlocalnames(Agraph_t *graph);

// cgraph's lexer is flex's, whose buffer functions libcgraph exports under the prefix "aag".
struct yy_buffer_state;
extern "C" {
yy_buffer_state *aag_scan_buffer(char *base, std::size_t size);
void aagpop_buffer_state();
void aagrestart(FILE *file);
extern char *aagtext;
}

namespace crossweave::io::dot {
namespace {

/// cgraph keeps its lexer, its error state and its line counter in globals.
std::mutex cgraphMutex;

/// The channel being read, for the id discipline's open hook (guarded by cgraphMutex).
TextChannel *readingChannel = nullptr;

int readLine(void *channel, char *buffer, int size) {
  auto *in = static_cast<TextChannel *>(channel);
  const std::string &text = *in->text;
  if (size <= 0 || in->cursor >= text.size())
    return 0;
  std::size_t end = text.find('\n', in->cursor);
  end = end == std::string::npos ? text.size() : end + 1;
  const std::size_t count = std::min(end - in->cursor, static_cast<std::size_t>(size));
  std::memcpy(buffer, text.data() + in->cursor, count);
  in->cursor += count;
  return static_cast<int>(count);
}

int appendText(void *channel, const char *text) {
  auto &out = *static_cast<std::ostream *>(channel);
  out.write(text, static_cast<std::streamsize>(std::strlen(text)));
  return out ? 0 : EOF;
}

int flushNothing(void *) { return 0; }

/// Object ids handed out in creation order. agwrite writes subgraphs in id order, and cgraph's own
/// ids for named objects are string addresses, so with them the written order of subgraphs would
/// follow the heap rather than the file.
/// The names are cgraph strings, as agwrite expects: it looks at a name's string header to tell
/// an HTML-like name.
struct IdTable {
  Agraph_t *graph = nullptr;
  /// Keyed by the cgraph strings in `names`, which live as long as the graph.
  std::unordered_map<std::string_view, IDTYPE> ids;
  /// The name of id 2k at k.
  std::vector<char *> names;
  /// Odd ids are cgraph's anonymous ones, which it also gives to names beginning with '%' (its
  /// prefix for local names): those names, kept here because cgraph forgets them after a parse.
  std::unordered_map<IDTYPE, char *> localNames;
  /// Set while an object is registered, so that agnameof tells whether cgraph knows a name.
  bool registering = false;
  IDTYPE counter = 0;
};

/// What idPrint answers while registering an object that cgraph knows no name for.
char noName[] = "";

void *idOpen(Agraph_t *graph, Agdisc_t *) {
  if (readingChannel)
    readingChannel->graphStarts.push_back(
        readingChannel->scan ? readingChannel->scan->position()
                             : std::max<std::size_t>(readingChannel->cursor, 1) - 1);
  auto *table = new IdTable;
  table->graph = graph;
  return table;
}

long idMap(void *state, int, char *name, IDTYPE *id, int create) {
  auto *table = static_cast<IdTable *>(state);
  if (!name) { // anonymous objects get odd ids, as with cgraph's own discipline
    *id = 2 * ++table->counter + 1;
    return 1;
  }
  const auto found = table->ids.find(name);
  if (found != table->ids.end()) {
    *id = found->second;
    return 1;
  }
  if (!create)
    return 0;
  *id = 2 * ++table->counter;
  char *kept = agstrdup(table->graph, name);
  table->ids.emplace(kept, *id);
  if (table->names.size() <= *id / 2)
    table->names.resize(*id / 2 + 1, nullptr);
  table->names[*id / 2] = kept;
  return 1;
}

long idAlloc(void *, int, IDTYPE) { return 0; }
void idFree(void *, int, IDTYPE) {}

char *idPrint(void *state, int, IDTYPE id) {
  const auto *table = static_cast<IdTable *>(state);
  if (id % 2 == 0)
    return id / 2 < table->names.size() ? table->names[id / 2] : nullptr;
  if (table->registering)
    return noName;
  const auto found = table->localNames.find(id);
  return found == table->localNames.end() ? nullptr : found->second;
}

void idClose(void *state) { delete static_cast<IdTable *>(state); }

/// cgraph registers an object once it is made, while its own map still holds a local name: agnameof
/// asks that map before idPrint, so a name other than noName is the one the file gave.
void idRegister(void *state, int, void *object) {
  auto *table = static_cast<IdTable *>(state);
  const IDTYPE id = AGID(object);
  if (id % 2 == 0)
    return;
  table->registering = true;
  char *name = agnameof(object);
  table->registering = false;
  if (name && name != noName)
    table->localNames.emplace(id, agstrdup(table->graph, name));
}

Agiodisc_t textIo = {readLine, appendText, flushNothing};
Agiddisc_t orderedIds = {idOpen, idMap, idAlloc, idFree, idPrint, idClose, idRegister};

/// Where cgraph's messages go while a session holds it.
std::string *messageSink = nullptr;

/// cgraph formats a message for the error handler into one buffer that it enlarges when the
/// message does not fit, and then formats it again from arguments it has already read: a
/// message with arguments that outgrows the buffer reads garbage and crashes. The buffer is
/// grown in advance, by a message without arguments as long as the longest one a text can give.
/// cgraph's first buffer holds 1023 bytes and its NUL.
std::size_t messageRoom = 1023;
/// Set while such a message passes, so that it reaches no session.
bool sizingMessages = false;

int captureMessage(char *text) {
  if (sizingMessages)
    return 0;
  if (messageSink)
    messageSink->append(text);
  // cgraph hands over "Error" first, then the message, while its lexer still stands at the
  // token it stopped at; a failed parse then moves the lexer back to the buffer's start.
  TextChannel *channel = readingChannel;
  if (channel && channel->scan && channel->errorAt == std::string::npos &&
      std::strcmp(text, "Error") == 0)
    channel->errorAt = channel->scan->position();
  return 0;
}

} // namespace

Agdisc_t textDisc = {&AgMemDisc, &orderedIds, &textIo};

void GraphCloser::operator()(Agraph_t *graph) const {
  aginternalmapclearlocalnames(graph);
  agclose(graph);
}

bool unnamed(void *object) {
  const IDTYPE id = AGID(object);
  if (id % 2 == 0)
    return false;
  const auto *table = static_cast<const IdTable *>(agraphof(object)->clos->state.id);
  return table->localNames.count(id) == 0;
}

CgraphSession::CgraphSession() : lock_(cgraphMutex) {
  messageSink = &messages;
  previousHandler_ = agseterrf(captureMessage);
  previousLevel_ = agseterr(AGWARN);
  agreseterrors();
}
CgraphSession::~CgraphSession() {
  agseterr(previousLevel_);
  agseterrf(previousHandler_);
  messageSink = nullptr;
  readingChannel = nullptr;
}

FormatError CgraphSession::errorSince(std::size_t from, const std::string &fallback,
                                      long fallbackLine) const {
  const std::size_t start = messages.find("Error: ", from);
  if (start == std::string::npos)
    return FormatError(fallback, fallbackLine);
  std::size_t end = messages.size();
  for (const char *next : {"Error: ", "Warning: "})
    end = std::min(end, messages.find(next, start + 1));
  std::string text = messages.substr(start + 7, end - start - 7);
  // cgraph puts the name a "# 1 file" line gave before its syntax errors.
  const std::size_t named = text.find(": syntax error");
  if (named != std::string::npos)
    text.erase(0, named + 2);
  for (char &c : text)
    if (c == '\n')
      c = ' ';
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  long line = fallbackLine;
  const std::size_t at = text.find(" in line ");
  if (at != std::string::npos) {
    std::size_t digits = at + 9;
    long number = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
      number = number * 10 + (text[digits++] - '0');
    if (digits > at + 9) {
      line = number;
      text.erase(at, digits - at);
    }
  }
  if (text == "syntax error")
    text = "syntax error: the file ends inside the graph";
  // A long word quoted near the error is shown by its start.
  constexpr std::size_t shown = 200;
  if (text.size() > shown + 40) {
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    text = text.substr(0, cut) + "...";
  }
  return FormatError(text, line);
}

namespace {

/// cgraph's error `error` at the line of the token the lexer stopped at, when it reads from a
/// WholeTextScan: cgraph's own count misses a line break that follows a backslash in a quoted
/// string.
FormatError atToken(FormatError error, const TextChannel &channel) {
  if (channel.errorAt != std::string::npos)
    error.line = lineAt(*channel.text, channel.errorAt);
  return error;
}

} // namespace

/// Reads on to the end of the channel, so that nothing of this text stays in cgraph's lexer;
/// throws when more than blank text follows the first graph.
void readToEnd(TextChannel &channel, CgraphSession &session) {
  const std::size_t from = session.messages.size();
  bool another = false;
  while (Agraph_t *more = agread(&channel, &textDisc)) {
    agclose(more);
    another = true;
  }
  if (session.failedSince(from))
    throw atToken(session.errorSince(from, "unreadable text after the graph", 0), channel);
  if (another) {
    const std::size_t start = channel.graphStarts.size() > 1 ? channel.graphStarts[1] : 0;
    throw FormatError("a second graph follows the first; a drawing file holds one graph",
                      lineAt(*channel.text, start));
  }
}

/// Empties cgraph's lexer of whatever an earlier read elsewhere in the process left in it, which
/// would otherwise be read as the start of this file.
void flushLexer(CgraphSession &session) {
  static const std::string nothing;
  TextChannel empty;
  empty.text = &nothing;
  while (Agraph_t *stale = agread(&empty, &textDisc))
    agclose(stale);
  session.messages.clear();
}

WholeTextScan::WholeTextScan(TextChannel &channel) {
  const std::string &text = *channel.text;
  // flex keeps a buffer's size in an int, with room for the two bytes that end it.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - 2)
    return;
  buffer_.reserve(text.size() + 2);
  buffer_ = text;
  buffer_.append(2, '\0');
  // Drops the lexer's buffer, which flushLexer has emptied, for one on ours; flex reads from it
  // in place and never asks the channel for more.
  aagpop_buffer_state();
  aag_scan_buffer(buffer_.data(), buffer_.size());
  active_ = true;
  channel.scan = this;
}

WholeTextScan::~WholeTextScan() {
  if (!active_)
    return;
  // Leaves the lexer as at its start: a new, empty buffer that reads from the next channel.
  aagpop_buffer_state();
  aagrestart(nullptr);
}

std::size_t WholeTextScan::position() const {
  const char *base = buffer_.data();
  if (!active_ || aagtext < base || aagtext > base + buffer_.size() - 2)
    return 0;
  return static_cast<std::size_t>(aagtext - base);
}

/// How deep braces and brackets may nest: cgraph's parser gives up at some depth with a bare
/// "syntax error", and the recursion of later stages is bounded too.
constexpr int maxNesting = 1000;

/// Refuses text that ends inside a quoted string, an HTML string or a comment, which would leave
/// cgraph's lexer in that state for every later read in the process, and text nested deeper than
/// `maxNesting`; both with the line where the construct starts.
std::size_t checkNesting(const std::string &text) {
  enum class In { Text, Quoted, Html, Comment };
  In in = In::Text;
  std::size_t opened = 0; // where the construct we are in starts
  int html = 0, depth = 0;
  // cgraph's messages quote an unquoted token (an id or a number) and the file name a '#' line
  // gives; quoted and HTML strings only by their first 80 bytes.
  std::size_t word = 0, longestWord = 0, longestHashLine = 0;
  const auto wordByte = [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-' || c >= 0x80;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in == In::Text && wordByte(static_cast<unsigned char>(c))) {
      longestWord = std::max(longestWord, ++word);
      continue;
    }
    word = 0;
    switch (in) {
    case In::Text:
      if (c == '"') {
        in = In::Quoted, opened = i;
      } else if (c == '<') {
        in = In::Html, opened = i, html = 1;
      } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
        in = In::Comment, opened = i++;
      } else if ((c == '/' && i + 1 < text.size() && text[i + 1] == '/') || c == '#') {
        // cgraph's lexer takes '#' anywhere as a comment to the end of the line, not only as
        // a preprocessor line.
        const std::size_t start = i;
        while (i + 1 < text.size() && text[i + 1] != '\n')
          ++i;
        longestHashLine = std::max(longestHashLine, i + 1 - start);
      } else if (c == '{' || c == '[') {
        if (++depth > maxNesting)
          throw FormatError("graphs, subgraphs and attribute lists nest deeper than " +
                                std::to_string(maxNesting) + " levels, the most this reader takes",
                            lineAt(text, i));
      } else if (c == '}' || c == ']') {
        --depth;
      }
      break;
    case In::Quoted:
      // cgraph's lexer takes a backslash with the character after it (\" and \\ alike).
      if (c == '\\' && i + 1 < text.size())
        ++i;
      else if (c == '"')
        in = In::Text;
      break;
    case In::Html:
      html += c == '<' ? 1 : c == '>' ? -1 : 0;
      if (html == 0)
        in = In::Text;
      break;
    case In::Comment:
      if (c == '*' && i + 1 < text.size() && text[i + 1] == '/')
        in = In::Text, ++i;
      break;
    }
  }
  static const char *const what[] = {"", "a quoted string", "an HTML string", "a comment"};
  if (in != In::Text)
    throw FormatError(std::string("the file ends inside ") + what[static_cast<int>(in)] +
                          " that starts here",
                      lineAt(text, opened));
  // The fixed words of a message, a quoted string's first 80 bytes and a line number fit in 4 KiB.
  return longestWord + longestHashLine + 4096;
}

GraphPtr parseGraph(const std::string &text, std::size_t longestMessage, CgraphSession &session) {
  if (longestMessage > messageRoom) {
    // No conversions in it: cgraph's second formatting of it reads no argument.
    const std::string filler(longestMessage, ' ');
    sizingMessages = true;
    agerr(AGWARN, filler.c_str());
    sizingMessages = false;
    messageRoom = longestMessage;
  }
  flushLexer(session);
  TextChannel channel;
  channel.text = &text;
  const WholeTextScan scan(channel);
  readingChannel = &channel;
  // A "# 1 file" line in an earlier file leaves cgraph naming that file in messages.
  agsetfile(nullptr);
  agreadline(1);
  GraphPtr graph(agread(&channel, &textDisc));
  if (!graph)
    throw session.failedSince(0) ? atToken(session.errorSince(0, "", 0), channel)
                                 : FormatError("the file holds no graph", 1);
  readToEnd(channel, session);
  readingChannel = nullptr;
  return graph;
}

} // namespace crossweave::io::dot
