// SPDX-License-Identifier: MIT
// The Crossweave algorithm plug-in: makes a straight-line drawing planar.
#pragma once

#include <brimel/Algorithm.h>
#include <brimel/Node.h>
#include <brimel/Plugin.h>
#include <brimel/PluginContext.h>
#include <brimel/Vector.h>

#include <string>

/// A crossing node and the position of its crossing point.
class CrossingPointData {
public:
  CrossingPointData(brm::node theNode, brm::Coord position);

  /// Whether `c1` comes strictly before `c2`: ascending x, then ascending y; z is ignored and
  /// every comparison is exact.
  static bool compare(const brm::Coord &c1, const brm::Coord &c2) {
    if (c1.getX() == c2.getX())
      return c1.getY() < c2.getY();
    return c1.getX() < c2.getX();
  }
  /// compare() on the positions of two records.
  static bool positionComparator(const CrossingPointData &p1, const CrossingPointData &p2) {
    return compare(p1.position, p2.position);
  }

  brm::node theNode;
  brm::Coord position;
};

/// Adds a node at every crossing of two edges and replaces every crossed edge by a chain
/// through its crossing nodes.
class Crossweave : public brm::Algorithm {
public:
  /// Declares the "coordinates" and "original elts" parameters.
  explicit Crossweave(brm::PluginContext *context);

  std::string name() const override;
  std::string group() const override;
  std::string author() const override;
  std::string date() const override;
  std::string info() const override;
  std::string release() const override;
  std::string brimelRelease() const override;
  /// Planarizes `graph` in place; true when complete or stopped, false when cancelled or when
  /// there is no graph, no progress reporter or no usable layout.
  bool run() override;
};

/// Makes Crossweave instances; its one instance registers itself while the library loads.
class CrossweaveFactory final : public brm::FactoryInterface {
public:
  CrossweaveFactory();
  ~CrossweaveFactory() = default;
  brm::Plugin *createPluginObject(brm::PluginContext *context) override;
};

/// The factory object that registers the plug-in with the host.
extern BRM_PLUGIN_EXPORT CrossweaveFactory CrossweaveFactoryInitializer;
