// Drawing: a graph drawing as the file formats read and write it — elements with the ids the
// file gave them, their positions, and typed attribute tables — independent of any format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace crossweave::io {

/// A malformed or unusable input; `line` and `column` are 0 when the library gives none.
class FormatError : public std::runtime_error {
public:
  explicit FormatError(const std::string &message, long line = 0, long column = 0)
      : std::runtime_error(message), line(line), column(column) {}
  long line, column;
};

/// The value types attributes can declare, as the formats name them.
enum class AttributeType { String, Boolean, Int, Long, Float, Double };

/// One declared attribute of the graph, of its nodes or of its edges.
struct AttributeKey {
  std::string name;                        ///< the attribute's name
  AttributeType type = AttributeType::String;
  std::optional<std::string> defaultValue; ///< the declared default, as text
  std::string formatId; ///< the format's own handle for it (a GraphML key id, a GEXF attribute id)
};

/// Attribute values of one element: index into its table's keys, and the value's exact text.
using AttributeValues = std::vector<std::pair<std::size_t, std::string>>;

/// A position in the drawing's own units, read from or written to its exact text.
struct Position {
  double x = 0, y = 0;
  /// The texts the file held for x and y (for DOT, the whole pos text in `xText`); empty for
  /// positions made by the program, which writers format themselves.
  std::string xText, yText;
};

struct Node {
  std::string id;                   ///< the id the file gave it
  std::optional<Position> position; ///< none when the file gives the node no position
  AttributeValues values;           ///< values of `Drawing::nodeKeys`
  /// Whatever the format keeps of the element beyond ids, positions and attributes (for GraphML
  /// the inner XML of data elements it does not map, such as yEd's graphics), as the format's
  /// own text, written back unchanged by the same format.
  std::string extra;
};

struct Edge {
  std::string id; ///< the file's id; empty when the file names none
  std::uint32_t source = 0, target = 0; ///< indices into `Drawing::nodes`
  AttributeValues values;               ///< values of `Drawing::edgeKeys`
  std::string extra;                    ///< as for nodes
};

/// A whole drawing. Element order is file order; writers keep it.
struct Drawing {
  std::string format; ///< name of the format it was read from ("graphml", "gexf", "dot", "json")
  std::string graphId;
  bool directed = true;
  bool strict = false; ///< DOT's strict graphs
  std::vector<AttributeKey> graphKeys, nodeKeys, edgeKeys;
  AttributeValues graphValues;
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  /// Format-level content kept for writing back to the same format (namespaces, a GEXF meta
  /// block, a JSON document's other members, ...), opaque to everyone else.
  std::string extra;

  /// Index of the key named `name` in `keys`, appended with `type` when there is none.
  static std::size_t keyIndex(std::vector<AttributeKey> &keys, const std::string &name,
                              AttributeType type);
};

/// What a reader is asked for beyond the file.
struct ReadOptions {
  /// Names of the attributes that hold the positions, as "X,Y" (GraphML and JSON) or "NAME"
  /// (DOT, "pos" by default); empty for the format's usual ones.
  std::string coordinates;
};

/// A format's writer: the drawing's text to a stream, element by element. A failure of the
/// stream is left in its state for the stream's owner to report.
using DrawingWriter = void (*)(const Drawing &drawing, std::ostream &out);

/// The whole text `write` makes of `drawing`; throws std::bad_alloc when it does not fit in
/// memory instead of answering a truncated text.
std::string writtenText(DrawingWriter write, const Drawing &drawing);

} // namespace crossweave::io
