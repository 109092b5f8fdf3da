// SPDX-License-Identifier: MIT
// Graph: the host's graph model, as plug-ins and host programs see it.
#pragma once

#include <brimel/Edge.h>
#include <brimel/Export.h>
#include <brimel/Iterator.h>
#include <brimel/Node.h>
#include <brimel/PropertyInterface.h>

#include <string>
#include <utility>

namespace brm {

/// A directed multigraph with named properties. Ids are handed out from 0 in creation order
/// and never reused; iterations yield the present elements in ascending id.
class BRM_API Graph {
public:
  Graph() = default;
  Graph(const Graph &) = delete;
  Graph &operator=(const Graph &) = delete;
  /// Deletes the graph together with every property attached to it.
  virtual ~Graph();

  /// Adds a node with a fresh id.
  virtual node createNode() = 0;
  /// Adds an edge from `source` to `target`, both nodes of the graph.
  virtual edge createEdge(const node source, const node target) = 0;
  /// Removes `e`; its end nodes stay. The flag is accepted for the host's interface and ignored:
  /// this graph has no subgraphs.
  virtual void removeEdge(const edge e, const bool deleteInAllGraphs = false) = 0;
  /// Every node, ascending id; the caller deletes the iterator.
  virtual Iterator<node> *getAllNodes() const = 0;
  /// Every edge, ascending id; stays valid while nodes are created and values written.
  virtual Iterator<edge> *getAllEdges() const = 0;
  /// Number of edges present.
  virtual unsigned int getEdgeCount() const = 0;
  /// Source (first) and target (second) of `e`; the reference stays readable across later
  /// getEnds and createNode calls, but not across createEdge or removeEdge.
  virtual const std::pair<node, node> &getEnds(const edge e) const = 0;
  /// The graph takes ownership of `prop` and holds it under `name`, replacing (and deleting)
  /// any property held under that name before.
  virtual void attachLocalProperty(const std::string &name, PropertyInterface *prop) = 0;
  /// The property held under `name`, or null.
  virtual PropertyInterface *findProperty(const std::string &name) const = 0;
  /// Whether a property of that name is visible from the graph (its own or inherited).
  virtual bool hasProperty(const std::string &name) const = 0;
  /// Whether the graph itself holds a property of that name.
  virtual bool hasLocalProperty(const std::string &name) const = 0;

  /// Number of nodes present.
  virtual unsigned int getNodeCount() const = 0;
  /// Whether `n` is a node of the graph.
  virtual bool isElement(const node n) const = 0;
  /// Whether `e` is an edge of the graph.
  virtual bool isElement(const edge e) const = 0;
  /// Number of edges at `n`, in and out (a self-loop counts twice).
  virtual unsigned int deg(const node n) const = 0;
  /// Number of edges entering `n`.
  virtual unsigned int indeg(const node n) const = 0;
  /// Number of edges leaving `n`.
  virtual unsigned int outdeg(const node n) const = 0;
  /// Reserves room for that many more nodes and edges.
  virtual void reserve(unsigned int nodes, unsigned int edges) = 0;

  /// Source of `e`.
  node source(const edge e) const { return getEnds(e).first; }
  /// Target of `e`.
  node target(const edge e) const { return getEnds(e).second; }

  /// The graph's own property `name` as a T, created and attached when the graph has none;
  /// null when the property held under that name is of another kind.
  template <typename T> T *getLocalProperty(const std::string &name);
  /// The property `name` visible from the graph as a T, created locally when there is none;
  /// null when the property under that name is of another kind.
  template <typename T> T *getProperty(const std::string &name);
};

/// A new empty graph; the caller deletes it.
BRM_API Graph *newGraph();

} // namespace brm

#include <brimel/cxx/Graph.cxx>
