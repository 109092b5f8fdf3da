// SPDX-License-Identifier: MIT
// Marks on the items [0, n) that one step of work has met: a bit an item, and the list of those
// marked, so that clearing after the step costs what the step met rather than n.
#pragma once

#include <cstdint>
#include <vector>

namespace crossweave {

class MarkSet {
public:
  MarkSet() = default;
  explicit MarkSet(std::size_t items) : bits((items + 63) / 64, 0) {}

  /// The number of items it can mark.
  std::size_t capacity() const { return bits.size() * 64; }
  /// Marks `item`; whether it was not marked already.
  bool mark(std::uint32_t item) {
    std::uint64_t &word = bits[item >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (item & 63);
    if ((word & bit) != 0)
      return false;
    word |= bit;
    marked.push_back(item);
    return true;
  }
  /// Whether `item` is marked.
  bool contains(std::uint32_t item) const {
    return (bits[item >> 6] & (std::uint64_t(1) << (item & 63))) != 0;
  }
  /// Clears every mark.
  void clear() {
    for (const std::uint32_t item : marked)
      bits[item >> 6] &= ~(std::uint64_t(1) << (item & 63));
    marked.clear();
  }

private:
  std::vector<std::uint64_t> bits;
  std::vector<std::uint32_t> marked;
};

} // namespace crossweave
