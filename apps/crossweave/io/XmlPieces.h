// SPDX-License-Identifier: MIT
// XML graph files read a piece at a time, as the GraphML and GEXF readers both read them: the
// graph's nodes and edges cut out of the input as it comes, and the blocks and id table they fill.
#pragma once

#include "Drawing.h"
#include "InputSource.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crossweave::io::pieces {

/// Where the elements to cut out lie: the children named `element` of the first <graph>'s
/// children named `container`, or of the graph itself when `container` is empty.
struct Cut {
  std::string_view container, element;
};

/// Reads `source` to its end and cuts the elements `cuts` name out of the text, each from its
/// start tag to its end tag. `start` is called once, before the first of them is handed on, with
/// the text up to it and the end tags of the elements still open; `batch` with whole cut
/// elements one after another, about 1 MiB at a time (it may take the text: what it leaves
/// of it is not used again). Returns the text that is left, less the
/// white space among the cut elements. Throws ReadWhole where the text is no UTF-8 the cut can
/// follow (another encoding, a document type, markup that does not end).
std::string cutElements(InputSource &source, std::initializer_list<Cut> cuts,
                        const std::function<void(const std::string &)> &start,
                        const std::function<void(std::string &)> &batch);

/// Parses the piece `text` into `document` with `flags`, its top elements standing at level
/// `level` of the file (the root's is 1); throws ReadWhole where the whole read would find a
/// fault: text that is no UTF-8, malformed XML, elements that nest too deep.
void loadPiece(pugi::xml_document &document, const std::string &text, unsigned flags, int level);

/// Whether two readings of a file's declarations gave the same keys.
bool sameKeys(const std::vector<AttributeKey> &a, const std::vector<AttributeKey> &b);

/// Elements appended one at a time into blocks: growing moves none of them and never holds two
/// copies, as a vector's growth does; at the end they move into one vector of the exact size, a
/// block at a time. Blocks double from 2^10 elements to 2^20 and stay there: small files take
/// little, and the large blocks are large enough that the system takes their memory back as soon
/// as each is let go of.
template <typename T> class BlockList {
public:
  void push_back(T value) {
    if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
      blocks.emplace_back();
      blocks.back().reserve(std::size_t(1) << std::min(firstBits + blocks.size() - 1, lastBits));
    }
    blocks.back().push_back(std::move(value));
    ++count;
  }
  T &operator[](std::size_t i) { return at(i); }
  const T &operator[](std::size_t i) const { return const_cast<BlockList *>(this)->at(i); }
  std::size_t size() const { return count; }
  /// Moves every element to the end of `out`, letting go of each block once it is moved.
  void moveInto(std::vector<T> &out) {
    out.reserve(out.size() + count);
    for (std::vector<T> &block : blocks) {
      std::move(block.begin(), block.end(), std::back_inserter(out));
      std::vector<T>().swap(block);
    }
    blocks.clear();
    count = 0;
  }

private:
  static constexpr std::size_t firstBits = 10, lastBits = 20;
  // The growing blocks hold the first 2^21 - 2^10 elements: block k (from 0) those from
  // 2^(k+10) - 2^10 on.
  static constexpr std::size_t growing =
      (std::size_t(1) << (lastBits + 1)) - (std::size_t(1) << firstBits);
  T &at(std::size_t i) {
    if (i < growing) {
      const std::size_t j = i + (std::size_t(1) << firstBits);
      const auto bit = static_cast<std::size_t>(63 - __builtin_clzll(j));
      return blocks[bit - firstBits][j - (std::size_t(1) << bit)];
    }
    const std::size_t k = i - growing;
    return blocks[lastBits - firstBits + 1 + (k >> lastBits)]
                 [k & ((std::size_t(1) << lastBits) - 1)];
  }

  std::vector<std::vector<T>> blocks;
  std::size_t count = 0;
};

/// Node ids to node indices. Most tools number their nodes in file order ("n0", "n1", ... or
/// "0", "1", ...): an id that ends in the index of its own node is found in that node, which is
/// one read where a table costs two (its slot, then the node), each a cache miss in a large
/// drawing, and such nodes are never put in the table at all. The other ids are in an open table
/// of indices whose ids are read from the nodes themselves (4 bytes a slot, at most half of them
/// used), so that no id is held twice; files mostly list an edge's ends near the ends of the edge
/// before, so the nodes next to the last one found are tried before the table.
class NodeTable {
public:
  explicit NodeTable(const BlockList<Node> &nodes) : nodes(nodes) {}
  /// Expects about `n` nodes: the table, once it is needed, is made large enough for them.
  void reserve(std::size_t n) { expected = std::max(expected, n); }
  std::optional<std::uint32_t> find(std::string_view id) const;
  /// Asks the processor to fetch the node that find(id) will most likely read first.
  void prefetch(std::string_view id) const;
  /// Adds the node of index `index`, whose id no node before has.
  void add(std::uint32_t index) {
    if (numbered(nodes[index].id) == index)
      return;
    if (2 * (used + 1) > slots.size())
      rehash(std::max<std::size_t>({64, 2 * slots.size(), 2 * expected}));
    insert(index);
    ++used;
  }

private:
  static constexpr std::uint32_t empty = UINT32_MAX;
  /// The node whose index the digits that end `id` spell, if it has that id.
  std::optional<std::uint32_t> numbered(std::string_view id) const;
  void insert(std::uint32_t index);
  void rehash(std::size_t atLeast);

  const BlockList<Node> &nodes;
  std::vector<std::uint32_t> slots;
  std::size_t mask = 0, used = 0, expected = 0;
  mutable std::uint32_t last = 0;
};

/// Edge ends that name a node not read yet (a file read in pieces may name nodes that come
/// later), looked up once all nodes are read.
class LaterEnds {
public:
  /// Notes that end `target` (else source) of edge `edge` names node `id`.
  void add(std::size_t edge, bool target, std::string id) {
    ends.push_back({edge, target, std::move(id)});
  }
  /// Sets every noted end in `edges`; throws ReadWhole where one names no node of `table`.
  void resolve(const NodeTable &table, BlockList<Edge> &edges) const;

private:
  struct End {
    std::size_t edge;
    bool target;
    std::string id;
  };
  std::vector<End> ends;
};

} // namespace crossweave::io::pieces
