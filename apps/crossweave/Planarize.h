// SPDX-License-Identifier: MIT
// The planarization of a Drawing: the drawing as arrays for the planarization library, and the
// library's result carried back into the drawing (crossing nodes, chain edges, origin ids).
#pragma once

#include "Drawing.h"

#include <Planarization.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

/// A run that could not be made or did not succeed (also a cancelled one).
using RunError = crossweave::RunError;
/// The drawing as arrays, as the planarization library takes them and answers them.
using crossweave::DrawingArrays;

/// What the program asks of a planarization beyond the drawing.
struct PlanarizeOptions {
  std::string originKey;        ///< name of the String key for origin ids; empty for none
  bool missingAtOrigin = false; ///< place nodes without a position at (0, 0) instead of failing
  /// The plug-in's mode: snap rounding (plane as written) by default, or the exact mode (a
  /// planar graph, one node per crossing point) or its compatible mode (the floating-point
  /// test, one node per crossing pair).
  crossweave::Mode mode = crossweave::Mode::snap;
  /// The snap-rounding pixel size; 0 for the grid of doubles.
  double grid = 0;
  /// The threads the exact and snap modes may use; 0 for one per core.
  unsigned threads = 0;
  /// Names the origin and mark keys must not take beyond the drawing's own keys: those the
  /// input's and the output's formats give positions and structure (Format::reservedNames).
  std::vector<std::string> reservedNames;
  /// The name of the Boolean node key that marks crossing nodes (--mark); empty only for a
  /// drawing that is counted, never written (prepareDrawing then checks no mark).
  std::string markKey = io::defaultCrossingMark;
};

/// Edge keys that a chain carries once, on the piece that holds its edge's midpoint (where
/// layouts place an edge's label), rather than on every piece.
inline const std::vector<std::string> chainOnceKeys = {"label", "xlabel"};

/// Counts of a planarization, for the summary line.
struct PlanarizeStats {
  std::size_t nodesIn = 0, edgesIn = 0;   ///< the drawing as read
  std::size_t crossings = 0;              ///< crossing nodes added: one per crossing point
  std::size_t splitEdges = 0;             ///< input edges replaced by chains
  std::size_t nodesOut = 0, edgesOut = 0; ///< the drawing as written
};

/// What the message of `node`, which has no position, adds: the attributes of the node that
/// hold numbers (or points "x,y"), as the --coordinates that would read them, or else
/// `otherwise`.
std::string positionHint(const io::Drawing &drawing, const io::Node &node,
                         const std::string &otherwise);

/// Multiplies every position by (sx, sy) for a run; answers the positions as read, which
/// scaleBack restores.
std::vector<std::pair<double, double>> scalePositions(io::Drawing &drawing, double sx, double sy);
/// Puts back the positions of the nodes read, `read`, and divides those of the nodes a run
/// added by (sx, sy).
void scaleBack(io::Drawing &drawing, const std::vector<std::pair<double, double>> &read, double sx,
               double sy);
/// Scales the positions so that the median length of the edges of non-zero length becomes 72
/// (DOT points: an inch); the positions' texts give way to the new numbers.
void intoDotPoints(io::Drawing &drawing);

/// Checks that every node has a position usable as a float, placing nodes without one at
/// (0, 0) when `options` allow it, and that the keys to add fit; throws DrawingError, or
/// OptionClash for an origin key the drawing already has.
void prepareDrawing(io::Drawing &drawing, const PlanarizeOptions &options);
/// The arrays of a prepared drawing: node i and edge i are the drawing's.
DrawingArrays drawingArrays(const io::Drawing &drawing);
/// Carries `result`, the planarization of drawingArrays(`drawing`), back into `drawing`; the
/// result's arrays are let go of as soon as the drawing holds what they told.
PlanarizeStats applyResult(io::Drawing &drawing, PlanarDrawing result,
                           const PlanarizeOptions &options);

/// A prepared drawing's nodes and edges set aside while the library runs, in a fraction of the
/// memory the drawing holds them in: the ids one after another in one text, values and records
/// only of the elements that have any, positions only where the result does not give them back
/// (the compatible mode answers floats for the drawing's doubles); the edges' ends are the
/// result's, which keeps those of every edge it does not split. The drawing keeps everything
/// else (keys, its own values and record).
struct ParkedElements {
  /// Ids one after another in one text; or, where every id is `prefix` followed by the
  /// element's index in decimal ("n0", "n1", ...; "0", "1", ... as NetworkX writes a graph of
  /// integers), that prefix alone.
  struct Ids {
    bool numbered = false;
    std::string prefix;
    std::string text;
    std::vector<std::uint32_t> ends; ///< where each id ends in `text`
    std::size_t count = 0;
    std::size_t size() const { return count; }
    /// Id k.
    std::string operator[](std::size_t k) const;
    /// Whether every element has an id and no two the same.
    bool unique() const;
  };
  /// What some elements have, by the element's index, in the order of the elements.
  template <typename T> struct Sparse {
    std::vector<std::pair<std::uint32_t, T>> items;
    /// Element k's, moved out (none when it has none).
    T take(std::size_t k) {
      const auto at = std::lower_bound(
          items.begin(), items.end(), k,
          [](const std::pair<std::uint32_t, T> &item, std::size_t i) { return item.first < i; });
      return at != items.end() && at->first == k ? std::move(at->second) : T();
    }
  };
  bool holds = false; ///< whether the drawing's nodes and edges are here
  Ids nodeIds, edgeIds;
  Sparse<io::AttributeValues> nodeValues, edgeValues;
  Sparse<io::SharedRecord> nodeRecords, edgeRecords;
  std::vector<io::Position> positions; ///< empty but in the compatible mode
};

/// Moves the nodes and edges of prepared `drawing` into a ParkedElements, keeping positions
/// when `keepPositions`; leaves the drawing whole (and answers one that holds nothing) when its
/// ids are too long for the compact form.
ParkedElements parkElements(io::Drawing &drawing, bool keepPositions);

/// applyResult for a drawing whose nodes and edges are `parked`: the nodes come back with the
/// result's positions (or the parked ones), and each edge is made straight into its place in
/// the result, so that the drawing's edges are never held twice.
PlanarizeStats applyResult(io::Drawing &drawing, ParkedElements parked, PlanarDrawing result,
                           const PlanarizeOptions &options);
} // namespace crossweave::app
