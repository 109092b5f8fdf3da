// SPDX-License-Identifier: MIT
// Planarization of a drawing held in plain arrays: the drawing as a host graph, the registered
// Crossweave plug-in's run on it, and its result read back as arrays.
#pragma once

// The double layout is the plug-in's: installed beside this header, found beside it.
#include "DoubleLayout.h"

#include <brimel/Graph.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>
#include <brimel/PluginProgress.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace crossweave {

/// Arrays that do not describe a drawing (an end index out of range, a position that is no
/// finite number, or none the mode's number type holds, more elements than the host graph can
/// hold).
class DrawingArrayError : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

/// A run that could not be made or did not succeed.
class RunError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A run that the progress reporter cancelled: it has no result.
class RunCancelled : public RunError {
public:
  using RunError::RunError;
};

/// A straight-line drawing seen through arrays that the caller keeps alive during the run: node
/// i at (xy[2i], xy[2i + 1]), edge j from node edges[2j] to node edges[2j + 1].
struct DrawingView {
  const double *xy = nullptr;
  std::size_t nodeCount = 0;
  const std::uint32_t *edges = nullptr;
  std::size_t edgeCount = 0;
};

/// A straight-line drawing held in arrays, in the layout DrawingView reads: what a caller hands
/// the library and what the library's result holds.
struct DrawingArrays {
  std::vector<double> xy;           ///< two per node
  std::vector<std::uint32_t> edges; ///< two per edge

  /// The arrays as the library reads them; valid while this object lives unchanged.
  DrawingView view() const { return {xy.data(), xy.size() / 2, edges.data(), edges.size() / 2}; }
};

/// A planarized drawing: its arrays, and where each element comes from. The input nodes come
/// first, in their order, then the crossing nodes. Edges follow the input edges' order: an edge
/// without crossings stays as it was, a crossed one is replaced in its place by its chain, from
/// its source to its target.
struct PlanarDrawing : DrawingArrays {
  std::vector<std::int32_t> nodeOrigin; ///< the input node's index, -1 for crossing nodes
  std::vector<std::int32_t> edgeOrigin; ///< the index of the input edge it is or replaces
  bool stopped = false;                 ///< a stop ended the search early: crossings may remain

  /// Number of nodes.
  std::size_t nodeCount() const { return nodeOrigin.size(); }
  /// Number of edges.
  std::size_t edgeCount() const { return edgeOrigin.size(); }
};

/// What a run makes of the drawing.
enum class Mode {
  /// The plug-in's default mode, as every Brimel host runs it: a floating-point test with a
  /// tolerance on single-precision positions, one node per crossing pair.
  compatible,
  /// The plane graph of the drawing, decided exactly on the double positions; new points are
  /// the exact points rounded to the nearest double, so the written drawing may still touch.
  exact,
  /// The exact arrangement snap-rounded onto a grid: plane as its positions are written.
  snap,
};

/// How to run the plug-in.
struct RunSettings {
  Mode mode = Mode::snap;
  /// For snap rounding: 0 for the grid of doubles themselves (nodes stay where they are), or
  /// the side of a uniform grid's square pixels (nodes move to their pixel's centre).
  double grid = 0;
  /// The threads a run may use; 0 (the default) takes one per core. Left out for a plug-in
  /// that does not declare it (such a run uses one thread: the count changes the speed, never
  /// the result).
  unsigned threads = 0;
  /// Told of progress and asked whether to go on; null for a silent run to the end.
  brm::PluginProgress *progress = nullptr;
};

/// The host graph of a drawing: node i and edge i are the drawing's.
struct HostGraph {
  std::unique_ptr<brm::Graph> graph;            ///< made by brm::newGraph()
  brm::LayoutProperty *layout = nullptr;        ///< owned by `graph`
  brm::IntegerProperty *originalElts = nullptr; ///< owned by `graph`
  /// The positions in double precision, which the exact and snap modes decide on.
  std::unique_ptr<DoubleLayout> doubles = std::make_unique<DoubleLayout>();
};

/// Whether the registered Crossweave plug-in declares the "exact" parameter (false when none is
/// registered).
bool exactModeAvailable();

/// Whether the registered Crossweave plug-in has `mode` (false when none is registered).
bool modeAvailable(Mode mode);

/// Throws DrawingArrayError unless `drawing` is one the host graph can hold in `mode` (the
/// compatible mode computes in floats: positions beyond their range, or nonzero ones that
/// single precision takes for 0, are refused).
void checkDrawing(const DrawingView &drawing, Mode mode = Mode::snap);
/// The host graph of a checked drawing: its layout in floats, its double layout as given.
HostGraph buildHostGraph(const DrawingView &drawing);
/// Runs the registered "Crossweave" plug-in on `host` as a host does; throws RunError when
/// there is none, when a mode is asked of a plug-in without it or when its run fails,
/// RunCancelled when `progress` cancelled it.
void runCrossweave(HostGraph &host, brm::PluginProgress &progress, const RunSettings &settings);
/// The result of a run in `mode` on the host graph of `input`, checked edge by edge; throws
/// RunError when it is not a consistent planarization of `input`.
PlanarDrawing readResult(const HostGraph &host, const DrawingView &input, Mode mode);
/// All of the above in order. The plug-in must be registered (see PluginSearch.h).
PlanarDrawing planarize(const DrawingView &drawing, const RunSettings &settings = {});

} // namespace crossweave
