// The planarization of a Drawing: the drawing as a host graph, the plug-in's run on it, and its
// result carried back into the drawing (crossing nodes, chain edges, origin ids).
#pragma once

#include "Drawing.h"

#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>
#include <brimel/PluginProgress.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace crossweave::app {

/// A drawing that cannot be planarized as it is (a node without a usable position, ...).
class DrawingError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// An option that cannot apply to this drawing (an origin key the drawing already has).
class OptionClash : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A run that could not be made or did not succeed.
class RunError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// What the program asks of a planarization beyond the drawing.
struct PlanarizeOptions {
  std::string originKey;        ///< name of the String key for origin ids; empty for none
  bool missingAtOrigin = false; ///< place nodes without a position at (0, 0) instead of failing
  /// Run the plug-in's exact mode (a planar result, one node per crossing point) rather than
  /// its default mode (the floating-point test, one node per crossing pair).
  bool exact = true;
  /// Names the origin key must not take beyond the drawing's own keys and "crossing": those the
  /// formats give positions and structure (x, y, pos, id, ...).
  std::vector<std::string> reservedNames;
};

/// The names that the formats use for positions and structure, with those of `coordinates`
/// (the --coordinates text, "X,Y" or "NAME").
std::vector<std::string> reservedNames(const std::string &coordinates);

/// The name of the Boolean node key that marks crossing nodes.
inline const std::string crossingKeyName = "crossing";

/// Counts of a planarization, for the summary line.
struct PlanarizeStats {
  std::size_t nodesIn = 0, edgesIn = 0;   ///< the drawing as read
  std::size_t crossings = 0;              ///< crossing nodes added: one per crossing point
  std::size_t splitEdges = 0;             ///< input edges replaced by chains
  std::size_t nodesOut = 0, edgesOut = 0; ///< the drawing as written
};

/// The host graph of a drawing: node i and edge i are the drawing's, positions as floats.
struct HostGraph {
  std::unique_ptr<brm::Graph> graph;            ///< made by brm::newGraph()
  brm::LayoutProperty *layout = nullptr;        ///< owned by `graph`
  brm::IntegerProperty *originalElts = nullptr; ///< owned by `graph`
};

/// Checks that every node has a position usable as a float, placing nodes without one at
/// (0, 0) when `options` allow it, and that the keys to add fit; throws DrawingError, or
/// OptionClash for an origin key the drawing already has.
void prepareDrawing(io::Drawing &drawing, const PlanarizeOptions &options);
/// The host graph of a prepared drawing.
HostGraph buildHostGraph(const io::Drawing &drawing);
/// Runs the registered "Crossweave" plug-in on `host`, in its exact mode when `exact`; throws
/// RunError when there is none or when its run fails (also when cancelled).
void runCrossweave(HostGraph &host, brm::PluginProgress &progress, bool exact);
/// Carries the result of a run on the host graph of `drawing` (`inputNodes`, `inputEdges` its
/// sizes) back into `drawing`; throws RunError when the result is not a consistent one.
PlanarizeStats applyResult(io::Drawing &drawing, const HostGraph &host, std::size_t inputNodes,
                           std::size_t inputEdges, const PlanarizeOptions &options);
/// All of the above in order.
PlanarizeStats planarize(io::Drawing &drawing, const PlanarizeOptions &options,
                         brm::PluginProgress &progress);

} // namespace crossweave::app
