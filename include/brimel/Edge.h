// SPDX-License-Identifier: MIT
// Edge handle of the host's graph model.
#pragma once

#include <cstdint>
#include <functional>

namespace brm {

/// An edge of a graph, identified by its id; a default edge is invalid (id 0xFFFFFFFF).
struct edge {
  std::uint32_t id;

  edge() : id(UINT32_MAX) {}
  explicit edge(std::uint32_t j) : id(j) {}

  /// True unless this is the default (invalid) edge.
  bool isValid() const { return id != UINT32_MAX; }

  bool operator==(const edge e) const { return id == e.id; }
  bool operator!=(const edge e) const { return id != e.id; }
  bool operator<(const edge e) const { return id < e.id; }
};

} // namespace brm

template <> struct std::hash<brm::edge> {
  std::size_t operator()(const brm::edge e) const noexcept { return e.id; }
};
