// SPDX-License-Identifier: MIT
// PropertyInterface: the common base of the values a graph attaches to its elements.
#pragma once

#include <brimel/Export.h>

#include <string>

namespace brm {

class Graph;

/// A named table of values for the elements of one graph.
class BRM_API PropertyInterface {
public:
  PropertyInterface(Graph *graph, const std::string &name);
  PropertyInterface(const PropertyInterface &) = delete;
  PropertyInterface &operator=(const PropertyInterface &) = delete;
  virtual ~PropertyInterface();

  /// The name given at construction.
  const std::string &getName() const { return name; }
  /// The graph the property belongs to.
  Graph *getGraph() const { return graph; }
  /// A short name of the kind of value ("layout", "int").
  virtual std::string getTypename() const = 0;

protected:
  Graph *graph;
  std::string name;
};

} // namespace brm
