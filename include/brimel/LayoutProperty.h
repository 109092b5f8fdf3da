// SPDX-License-Identifier: MIT
// LayoutProperty: a position for every node of a graph.
#pragma once

#include <brimel/Node.h>
#include <brimel/PropertyInterface.h>
#include <brimel/Vector.h>

#include <vector>

namespace brm {

/// Node positions, stored in an array indexed by node id, with a default for nodes never set.
class BRM_API LayoutProperty : public PropertyInterface {
public:
  explicit LayoutProperty(Graph *graph, const std::string &name = "");

  std::string getTypename() const override;

  /// The node's position, or the default position when it has none.
  Coord getNodeValue(const node n) const {
    return n.id < nodeValues.size() ? nodeValues[n.id] : defaultValue;
  }
  /// Sets the node's position.
  virtual void setNodeValue(const node n, const Coord &value);
  /// Sets the default position and forgets every value set so far.
  virtual void setAllNodeValue(const Coord &value);
  /// The position of nodes that have none of their own.
  const Coord &getNodeDefaultValue() const { return defaultValue; }

private:
  std::vector<Coord> nodeValues;
  Coord defaultValue;
};

} // namespace brm
