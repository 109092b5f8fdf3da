// SPDX-License-Identifier: MIT
// cgraph held for one read or write: its lock, its messages captured, an in-memory channel for
// its lexer and an id discipline that keeps the file's order, and the text checks that keep its
// lexer usable for the next read in the process.
#pragma once

#include "Drawing.h"

#include <graphviz/cgraph.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace crossweave::io::dot {

/// An in-memory file for cgraph. It hands the lexer one line per read, as agmemread's channel
/// does, but stays open after the first graph: reading on to its end is what empties the lexer's
/// buffer, which would otherwise start the next file with this one's rest.
struct TextChannel {
  const std::string *text = nullptr;
  std::size_t cursor = 0;
  /// A place on the line where each root graph cgraph opened begins, to say where a second
  /// graph begins.
  std::vector<std::size_t> graphStarts;
  /// Set while the lexer reads the text from a WholeTextScan instead of the channel.
  const class WholeTextScan *scan = nullptr;
  /// Where the scan's lexer stood when cgraph reported its first error (npos: no error).
  std::size_t errorAt = std::string::npos;
};

/// cgraph's lexer reading a text from one buffer that holds all of it, for as long as this
/// lives. Fed through a channel, flex reads at most 8 KiB at a time and scans the token it is in
/// again from its start after every read, so that a long token (a quoted or HTML string, a
/// comment, an id) takes time quadratic in its length. Afterwards the lexer starts afresh.
class WholeTextScan {
public:
  /// Scans `channel`'s text, unless it is too long for flex's buffer (2 GiB); the channel is then
  /// read as before.
  explicit WholeTextScan(TextChannel &channel);
  ~WholeTextScan();
  WholeTextScan(const WholeTextScan &) = delete;
  WholeTextScan &operator=(const WholeTextScan &) = delete;

  /// Where in the text the lexer's current token begins.
  std::size_t position() const;

private:
  std::string buffer_; // the text and the two NUL bytes that end a flex buffer
  bool active_ = false;
};

/// cgraph's disciplines for our channels (writing goes to a std::ostream) and ordered ids.
extern Agdisc_t textDisc;

/// Whether a graph, subgraph or edge of a graph made with textDisc has no name in the file: a
/// graph or subgraph without one, an edge without a key. Names beginning with '%' are names too.
bool unnamed(void *object);

/// cgraph held for one read or write: the lock, and cgraph's messages captured instead of printed.
class CgraphSession {
public:
  CgraphSession();
  ~CgraphSession();
  CgraphSession(const CgraphSession &) = delete;
  CgraphSession &operator=(const CgraphSession &) = delete;

  /// Whether cgraph reported an error since `from` (an offset into `messages`).
  bool failedSince(std::size_t from) const {
    return messages.find("Error: ", from) != std::string::npos;
  }
  /// The first error cgraph reported since `from`, with the line it names taken out of the text.
  FormatError errorSince(std::size_t from, const std::string &fallback, long fallbackLine) const;

  std::string messages;

private:
  std::lock_guard<std::mutex> lock_;
  agusererrf previousHandler_ = nullptr;
  agerrlevel_t previousLevel_ = AGWARN;
};

/// Closes a root graph, first letting go of the names beginning with '%' that cgraph keeps for
/// objects made outside a parse: closing a subgraph drops cgraph's map of them unfreed.
struct GraphCloser {
  void operator()(Agraph_t *graph) const;
};
using GraphPtr = std::unique_ptr<Agraph_t, GraphCloser>;

/// cgraph's API takes char * for texts it only reads or copies.
inline char *cgraphText(const std::string &text) { return const_cast<char *>(text.c_str()); }

/// Reads on to the end of the channel, so that nothing of this text stays in cgraph's lexer;
/// throws when more than blank text follows the first graph.
void readToEnd(TextChannel &channel, CgraphSession &session);
/// Empties cgraph's lexer of whatever an earlier read elsewhere in the process left in it, which
/// would otherwise be read as the start of this file.
void flushLexer(CgraphSession &session);
/// Refuses text that ends inside a quoted string, an HTML string or a comment, which would leave
/// cgraph's lexer in that state for every later read in the process, and text nested deeper than
/// the parser takes; both with the line where the construct starts. Answers the length of the
/// longest message cgraph can report on the text.
std::size_t checkNesting(const std::string &text);
/// The one graph of `text`, on which cgraph's messages are at most `longestMessage` bytes long
/// (checkNesting tells); throws FormatError for anything else.
GraphPtr parseGraph(const std::string &text, std::size_t longestMessage, CgraphSession &session);

} // namespace crossweave::io::dot
