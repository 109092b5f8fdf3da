// SPDX-License-Identifier: MIT
// IntegerProperty: an integer for every node and every edge of a graph.
#pragma once

#include <brimel/Edge.h>
#include <brimel/Node.h>
#include <brimel/PropertyInterface.h>

#include <vector>

namespace brm {

/// Integers per node and per edge, stored in arrays indexed by id, with defaults.
class BRM_API IntegerProperty : public PropertyInterface {
public:
  explicit IntegerProperty(Graph *graph, const std::string &name = "");

  std::string getTypename() const override;

  /// The node's value, or the node default.
  int getNodeValue(const node n) const {
    return n.id < nodeValues.size() ? nodeValues[n.id] : nodeDefault;
  }
  /// The edge's value, or the edge default.
  int getEdgeValue(const edge e) const {
    return e.id < edgeValues.size() ? edgeValues[e.id] : edgeDefault;
  }
  /// Sets the node's value.
  virtual void setNodeValue(const node n, int value);
  /// Sets the edge's value.
  virtual void setEdgeValue(const edge e, int value);
  /// Sets the node default and forgets every node value set so far.
  virtual void setAllNodeValue(int value);
  /// Sets the edge default and forgets every edge value set so far.
  virtual void setAllEdgeValue(int value);

private:
  std::vector<int> nodeValues, edgeValues;
  int nodeDefault = 0, edgeDefault = 0;
};

} // namespace brm
