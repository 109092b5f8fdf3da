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
  /// Where the cursor stood each time cgraph opened a root graph, to say where a second graph
  /// begins.
  std::vector<std::size_t> graphStarts;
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
/// the parser takes; both with the line where the construct starts.
void checkNesting(const std::string &text);
/// The one graph of `text`; throws FormatError for anything else.
GraphPtr parseGraph(const std::string &text, CgraphSession &session);

} // namespace crossweave::io::dot
