// SPDX-License-Identifier: MIT
// Node handle of the host's graph model.
#pragma once

#include <cstdint>
#include <functional>

namespace brm {

/// A node of a graph, identified by its id; a default node is invalid.
struct node {
  std::uint32_t id;

  node() : id(UINT32_MAX) {}
  explicit node(std::uint32_t j) : id(j) {}

  /// True unless this is the default (invalid) node.
  bool isValid() const { return id != UINT32_MAX; }

  bool operator==(const node n) const { return id == n.id; }
  bool operator!=(const node n) const { return id != n.id; }
  bool operator<(const node n) const { return id < n.id; }
};

} // namespace brm

template <> struct std::hash<brm::node> {
  std::size_t operator()(const brm::node n) const noexcept { return n.id; }
};
