// SPDX-License-Identifier: MIT
// Drawing: a graph drawing as the file formats read and write it — elements with the ids the
// file gave them, their positions, and typed attribute tables — independent of any format.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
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

/// The count of the handles beyond the first that share an object, kept in the object itself, so
/// that a handle is one pointer (where a std::shared_ptr is two) and the object one allocation. A
/// copy of the object is a new object, counted afresh.
class SharedCount {
public:
  SharedCount() = default;
  SharedCount(const SharedCount &) noexcept {}
  SharedCount &operator=(const SharedCount &) noexcept { return *this; }

private:
  template <typename> friend class CountedHandle;
  mutable std::atomic<std::size_t> copies{0};
};

/// A handle to an object of a type derived from SharedCount, shared by its copies; the last one
/// deletes the object.
template <typename T> class CountedHandle {
public:
  CountedHandle() = default;
  /// A handle to `made`, a new object no other handle holds.
  explicit CountedHandle(T *made) noexcept : object(made) {}
  CountedHandle(const CountedHandle &other) noexcept : object(other.object) {
    if (object)
      object->copies.fetch_add(1, std::memory_order_relaxed);
  }
  CountedHandle(CountedHandle &&other) noexcept : object(std::exchange(other.object, nullptr)) {}
  CountedHandle &operator=(CountedHandle other) noexcept {
    std::swap(object, other.object);
    return *this;
  }
  ~CountedHandle() { reset(); }

  /// Lets go of the object; the last handle deletes it.
  void reset() noexcept {
    // Release and acquire as in std::shared_ptr: all uses of the object by other handles happen
    // before the deletion by the last one.
    if (object && object->copies.fetch_sub(1, std::memory_order_acq_rel) == 0)
      delete object;
    object = nullptr;
  }
  T *get() const { return object; }
  /// Whether another handle holds the same object.
  bool shared() const { return object && object->copies.load(std::memory_order_acquire) > 0; }

private:
  T *object = nullptr;
};

/// One heap value shared by all copies of the handle, its count kept beside it: a handle is one
/// pointer, which a planarized drawing holds millions of times.
template <typename T> class SharedValue {
public:
  SharedValue() = default;
  /// A handle to a new value made from `args`, not shared yet.
  template <typename... Args> static SharedValue make(Args &&...args) {
    SharedValue made;
    made.block = Handle(new Block(std::forward<Args>(args)...));
    return made;
  }

  /// Lets go of the value; the last handle deletes it.
  void reset() noexcept { block.reset(); }
  explicit operator bool() const { return block.get() != nullptr; }
  T &operator*() const { return block.get()->value; }
  T *operator->() const { return &block.get()->value; }
  /// Asks the processor to fetch the value, for a loop that will read it soon.
  void prefetch() const {
    if (block.get())
      __builtin_prefetch(block.get());
  }
  /// Whether another handle holds the same value.
  bool shared() const { return block.shared(); }

private:
  struct Block : SharedCount {
    template <typename... Args>
    explicit Block(Args &&...args) : value(std::forward<Args>(args)...) {}
    T value;
  };
  using Handle = CountedHandle<Block>;
  Handle block;
};

/// A text that copies share (a kept file text, a format's record): empty costs nothing, and the
/// chain edges replacing an edge hold its texts once.
class SharedText {
public:
  SharedText() = default;
  SharedText(std::string text) // NOLINT: used where a std::string was
      : text(text.empty() ? Handle() : Handle::make(std::move(text))) {}
  SharedText(const char *text) : SharedText(std::string(text)) {}      // NOLINT: as above
  SharedText(std::string_view text) : SharedText(std::string(text)) {} // NOLINT: as above

  const std::string &str() const { return text ? *text : none(); }
  operator const std::string &() const { return str(); } // NOLINT: as above
  operator std::string_view() const { return str(); }    // NOLINT: as above
  bool empty() const { return !text; }
  std::size_t size() const { return str().size(); }
  const char *c_str() const { return str().c_str(); }
  const char *data() const { return str().data(); }
  char back() const { return str().back(); }
  std::size_t find_last_not_of(const char *chars) const { return str().find_last_not_of(chars); }
  void clear() { text.reset(); }

  friend bool operator==(const SharedText &a, const SharedText &b) { return a.str() == b.str(); }
  friend bool operator==(const SharedText &a, const std::string &b) { return a.str() == b; }
  friend bool operator==(const std::string &a, const SharedText &b) { return a == b.str(); }
  friend bool operator==(const SharedText &a, const char *b) { return a.str() == b; }
  friend bool operator!=(const SharedText &a, const SharedText &b) { return !(a == b); }
  friend bool operator!=(const SharedText &a, const std::string &b) { return !(a == b); }
  friend bool operator!=(const SharedText &a, const char *b) { return !(a == b); }
  friend std::string operator+(const SharedText &a, const std::string &b) { return a.str() + b; }
  friend std::string operator+(const std::string &a, const SharedText &b) { return a + b.str(); }
  friend std::string operator+(const SharedText &a, const char *b) { return a.str() + b; }
  friend std::ostream &operator<<(std::ostream &out, const SharedText &t) { return out << t.str(); }

private:
  using Handle = SharedValue<const std::string>;
  static const std::string &none();
  Handle text;
};

/// What one format keeps of a drawing or of an element beyond what the model has fields for, in
/// that format's own terms (the texts it read, what it will write back): each format has record
/// types of its own, and a writer asks an element for its record by type (recordOf), so that it
/// finds only its own format's and never reads another's. Copies of an element share its record,
/// as the chain edges replacing an edge do; the count of them is the record's own.
struct FormatRecord : SharedCount {
  virtual ~FormatRecord() = default;
};

/// A format's record as drawings hold it: one pointer, shared by copies, empty for most elements.
class SharedRecord {
public:
  SharedRecord() = default;
  SharedRecord(std::nullptr_t) {} // NOLINT: "no record"
  /// A handle to `record`, moved into a new record of its own.
  template <typename R> static SharedRecord make(R record) {
    static_assert(std::is_base_of_v<FormatRecord, R>, "a record is a FormatRecord");
    SharedRecord made;
    made.record = Handle(new const R(std::move(record)));
    return made;
  }
  const FormatRecord *get() const { return record.get(); }
  explicit operator bool() const { return record.get() != nullptr; }
  void reset() noexcept { record.reset(); }
  /// Whether the two hold the same record (not an equal one).
  friend bool operator==(const SharedRecord &a, const SharedRecord &b) {
    return a.get() == b.get();
  }
  friend bool operator!=(const SharedRecord &a, const SharedRecord &b) { return !(a == b); }

private:
  using Handle = CountedHandle<const FormatRecord>;
  Handle record;
};

/// The record of type R that `holder` (a drawing, node or edge) keeps, or null when it keeps none
/// or another format's: a format's writer reads only what its own reader kept.
template <typename R, typename Holder> const R *recordOf(const Holder &holder) {
  static_assert(std::is_base_of_v<FormatRecord, R>, "a record is a FormatRecord");
  return dynamic_cast<const R *>(holder.record.get());
}

/// The value types attributes can declare, as the formats name them.
enum class AttributeType { String, Boolean, Int, Long, Float, Double };

/// One declared attribute of the graph, of its nodes or of its edges.
struct AttributeKey {
  std::string name; ///< the attribute's name
  AttributeType type = AttributeType::String;
  std::optional<std::string> defaultValue; ///< the declared default, as text
  std::string formatId; ///< the format's own handle for it (a GraphML key id, a GEXF attribute id)
};

/// Attribute values of one element: index into its table's keys, and the value's exact text.
/// Copies share one list until one of them is changed, so that the chain edges replacing an edge,
/// and the crossing nodes, hold their common values once.
class AttributeValues {
public:
  using Entry = std::pair<std::size_t, std::string>;
  using List = std::vector<Entry>;

  AttributeValues() = default;
  AttributeValues(std::initializer_list<Entry> entries)
      : list(entries.size() == 0 ? SharedValue<List>() : SharedValue<List>::make(entries)) {}

  List::const_iterator begin() const { return items().begin(); }
  List::const_iterator end() const { return items().end(); }
  std::size_t size() const { return list ? list->size() : 0; }
  bool empty() const { return size() == 0; }
  const Entry &operator[](std::size_t i) const { return (*list)[i]; }
  /// Appends an entry; a list shared with other copies is copied first.
  template <typename... Args> Entry &emplace_back(Args &&...args) {
    return own().emplace_back(std::forward<Args>(args)...);
  }
  friend bool operator==(const AttributeValues &a, const AttributeValues &b) {
    return a.items() == b.items();
  }
  friend bool operator!=(const AttributeValues &a, const AttributeValues &b) { return !(a == b); }

  /// Asks the processor to fetch the list, for a loop that will read it soon.
  void prefetch() const { list.prefetch(); }

private:
  const List &items() const { return list ? *list : none(); }
  static const List &none();
  List &own();

  SharedValue<List> list;
};

/// A position in the drawing's own units.
struct Position {
  double x = 0, y = 0;
};

/// Whether `a` and `b` are the same two doubles (signs of zeros told apart).
bool samePosition(const Position &a, const Position &b);

/// The texts a file held for a node's position, as a format's record keeps them: they spell
/// `read`, and stand for the node's position only while that is still `read` (a run that moves
/// a node leaves them behind, and the writer formats the new numbers).
struct PositionTexts {
  Position read;
  std::string x, y; ///< (DOT holds the whole pos text in `x`)
  /// The texts, if they still spell `position`.
  const PositionTexts *of(const std::optional<Position> &position) const {
    return position && samePosition(*position, read) ? this : nullptr;
  }
  /// Whether the texts are the ones a writer gives `read` afresh (the shortest text that reads
  /// back as each number): kept, they would change nothing written, so readers drop them (most
  /// files' numbers are of this form, and the texts are most of what a node holds).
  bool formattedAfresh() const;
};

/// A coordinate's text as the shortest form of its number padded with zeros, as fixed-decimal
/// writers spell numbers ("1.50", "2.0", "10.000000", "5."): the zeros after the shortest form,
/// and whether a '.' comes before them (the shortest form has none). Such texts are kept in
/// these few bytes rather than as text.
struct ZeroPadding {
  std::uint8_t zeros = 0;
  bool point = false;
  /// The padding that makes `text` of the shortest form of `value`, if `text` is so made.
  static std::optional<ZeroPadding> of(std::string_view text, double value);
  /// The shortest form of `value`, padded.
  std::string text(double value) const;
};

struct Node {
  std::string id;                   ///< the id the file gave it
  std::optional<Position> position; ///< none when the file gives the node no position
  AttributeValues values;           ///< values of `Drawing::nodeKeys`
  /// Whatever the reading format keeps of the node beyond ids, positions and attributes (the
  /// texts of its position, GraphML's data elements it does not map such as yEd's graphics), in
  /// that format's record type, written back by the same format alone.
  SharedRecord record = nullptr;
};

struct Edge {
  std::string id;                       ///< the file's id; empty when the file names none
  std::uint32_t source = 0, target = 0; ///< indices into `Drawing::nodes`
  AttributeValues values;               ///< values of `Drawing::edgeKeys`
  SharedRecord record = nullptr;        ///< as for nodes
};

/// The name of the Boolean node key that marks the crossing nodes of a planarized drawing,
/// unless the run names another.
inline const std::string defaultCrossingMark = "crossing";

/// Bits of Drawing::realEnds.
inline constexpr std::uint8_t realTail = 1, realHead = 2;

/// A whole drawing. Element order is file order; writers keep it.
struct Drawing {
  std::string graphId;
  bool directed = true;
  bool strict = false; ///< DOT's strict graphs
  std::vector<AttributeKey> graphKeys, nodeKeys, edgeKeys;
  AttributeValues graphValues;
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  /// What the reading format keeps of the whole file (namespaces, a GEXF meta block, DOT's
  /// subgraphs, ...), in its record type, read by the same format's writer alone.
  SharedRecord record;
  /// What the reader noticed that the user should be told (once each), such as layout
  /// geometry that a run does not follow.
  std::vector<std::string> warnings;
  /// For a planarized drawing, per edge: which of its ends are ends of the edge it is or replaces
  /// (realTail, realHead), where a chain's arrow tail and head and their labels belong; a chain's
  /// inner ends are crossing nodes or nodes that lie inside its edge. Empty for a drawing as read:
  /// every end is real. Writers are told them through WriteOptions.
  std::vector<std::uint8_t> realEnds;

  /// Index of the key named `name` in `keys`, appended with `type` when there is none.
  static std::size_t keyIndex(std::vector<AttributeKey> &keys, const std::string &name,
                              AttributeType type);
};

/// The attributes that hold node positions, as a format's entry made them of the --coordinates
/// text (Format::positionNames); all empty for the format's usual place.
struct PositionNames {
  std::string x, y; ///< formats that keep the coordinates apart: both or neither
  std::string both; ///< a format whose one attribute holds "x,y" (DOT)
};

/// What a reader is asked for beyond the file.
struct ReadOptions {
  /// Where the positions are, in the form the reader's format takes; empty for its usual place.
  PositionNames positionNames;
  /// Whether a node without a position is an error of the file, named at the node's place;
  /// `missingPositionHint` is added to that message.
  bool positionsRequired = false;
  std::string missingPositionHint;
  /// Whether positions must fit in single precision (a run computes in floats): larger ones are
  /// errors of the file, named at the node's place.
  bool singlePrecision = false;
  /// Threads a reader may parse the elements on (0: one per core); the drawing is the same.
  unsigned threads = 0;
};

/// What is wrong with `node`'s position under `options` (missing, or too large), or none.
std::optional<std::string> positionProblem(const Node &node, const ReadOptions &options);

/// What a writer is told beyond the drawing, by the program that made it.
struct WriteOptions {
  /// The Boolean node key whose true values mark the nodes a writer may draw apart (a
  /// planarized drawing's crossing nodes); empty for none.
  std::string markKey;
  /// Per edge, which of its ends are real (realTail, realHead; see Drawing::realEnds): a piece
  /// of a chain that replaced an edge has an inner end, carries no arrow there, and is not
  /// drawn along the geometry the edge was laid out with. Null, or an edge past its end: both
  /// ends are real.
  const std::vector<std::uint8_t> *realEnds = nullptr;
  /// Threads a writer may format the elements on (0: one per core); the text is the same.
  unsigned threads = 0;

  /// realTail | realHead for an edge that is whole, less the ends that are inner ones.
  std::uint8_t endsOf(std::size_t edge) const {
    return realEnds && edge < realEnds->size() ? (*realEnds)[edge]
                                               : static_cast<std::uint8_t>(realTail | realHead);
  }
};

/// A format's writer: the drawing's text to a stream, element by element. A failure of the
/// stream is left in its state for the stream's owner to report.
using DrawingWriter = void (*)(const Drawing &drawing, const WriteOptions &options,
                               std::ostream &out);

/// The whole text `write` makes of `drawing`; throws std::bad_alloc when it does not fit in
/// memory instead of answering a truncated text.
std::string writtenText(DrawingWriter write, const Drawing &drawing,
                        const WriteOptions &options = {});

} // namespace crossweave::io
