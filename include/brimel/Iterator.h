// SPDX-License-Identifier: MIT
// Iterator: how the graph hands out its nodes and edges.
#pragma once

namespace brm {

/// A forward iteration over elements; made by the graph, deleted by the caller.
template <typename T> class Iterator {
public:
  virtual ~Iterator() = default;
  /// The next element; call only while hasNext() is true.
  virtual T next() = 0;
  /// Whether next() has another element to give.
  virtual bool hasNext() = 0;
};

} // namespace brm
