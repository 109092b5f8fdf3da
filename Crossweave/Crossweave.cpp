// SPDX-License-Identifier: MIT
// The plug-in: metadata, parameters, registration, and the run that drives the crossing search
// and the edge subdivision.
#include "Crossweave.h"

#include "CrossingMap.h"
#include "CrossingSearch.h"
#include "DoubleLayout.h"
#include "ExactArrangement.h"
#include "FastSearch.h"
#include "Parallel.h"
#include "Parameters.h"
#include "ProgressCounter.h"
#include "Replay.h"
#include "SnapRounding.h"

#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>
#include <brimel/PluginLister.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// The start every parameter's help document shares: its style and the table's opening.
#define CROSSWEAVE_HELP_HEAD                                                                       \
  "<!DOCTYPE html><html><head><style type=\"text/css\">"                                           \
  ".body { font-family: \"Segoe UI\", Candara, \"Bitstream Vera Sans\", \"DejaVu Sans\", "         \
  "\"Bitstream Vera Sans\", \"Trebuchet MS\", Verdana, \"Verdana Ref\", sans-serif; }"             \
  "    .paramtable { width: 100%; border: 0px; border-bottom: 1px solid #C9C9C9; padding: 5px; }"  \
  "    .help { font-style: italic; font-size: 90%; }"                                              \
  "    .b { padding-left: 5px; }"                                                                  \
  "</style></head><body><table border=\"0\" class=\"paramtable\">"

// The constructor takes these texts by position, paramHelp[0] to paramHelp[6] in its own order, so
// moving or inserting an entry means changing the indices there too. Adjacent literals join into
// one string, so only the comma ends an entry: leaving one out would merge two texts and leave the
// seventh pointer null.
const char *const paramHelp[7] = {
    // coordinates
    CROSSWEAVE_HELP_HEAD
    "<tr><td><b>Type</b><td class=\"b\">LayoutProperty</td></tr>"
    "<tr><td><b>Values</b><td class=\"b\">Any layout property</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">viewLayout</td></tr>"
    "</table><p class=\"help\">Choose the input coordinates of nodes and edges</p></body></html>",
    // original elts
    CROSSWEAVE_HELP_HEAD
    "<tr><td><b>Type</b><td class=\"b\">IntegerProperty</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">none</td></tr>"
    "</table><p class=\"help\">Return the ids of original elts</p></body></html>",
    // exact
    CROSSWEAVE_HELP_HEAD
    "<tr><td><b>Type</b><td class=\"b\">Boolean</td></tr>"
    "<tr><td><b>Values</b><td class=\"b\">true, false</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">false</td></tr>"
    "</table><p class=\"help\">Decide crossings exactly and give each crossing point one node: "
    "edges through one point share its node, nodes lying on an edge split it, and overlapping "
    "edges are split at the ends of their overlap, so that the result is planar</p></body></html>",
    // double coordinates
    CROSSWEAVE_HELP_HEAD
    "<tr><td><b>Type</b><td class=\"b\">Double layout</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">none</td></tr>"
    "</table><p class=\"help\">Node positions in double precision, two values per node id, "
    "held by the host beside the coordinates: the exact and snap-rounding modes decide on them "
    "instead, and write the positions of the nodes they add or move into them as well as into "
    "the coordinates (rounded to float there)</p></body></html>",
    // snap rounding
    CROSSWEAVE_HELP_HEAD
    "<tr><td><b>Type</b><td class=\"b\">Boolean</td></tr>"
    "<tr><td><b>Values</b><td class=\"b\">true, false</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">false</td></tr>"
    "</table><p class=\"help\">Make the drawing plane as its positions are written: every "
    "point lands on the grid and every edge that passes through a point's grid cell is routed "
    "through that point, so that no two edges meet except at a common node</p></body></html>",
    // grid
    CROSSWEAVE_HELP_HEAD
    "<tr><td><b>Type</b><td class=\"b\">double</td></tr>"
    "<tr><td><b>Values</b><td class=\"b\">0, or a pixel size above 0</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">0</td></tr>"
    "</table><p class=\"help\">The snap-rounding grid: 0 for the positions' own number type "
    "(nodes stay where they are, new points go to the nearest representable position), or "
    "the side of a uniform grid's square pixels, whose centres the nodes move to</p></body></html>",
    // threads
    CROSSWEAVE_HELP_HEAD
    "<tr><td><b>Type</b><td class=\"b\">unsigned int</td></tr>"
    "<tr><td><b>Values</b><td class=\"b\">0 for one per core, or a number of threads (at "
    "most 1024)</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">1</td></tr>"
    "</table><p class=\"help\">The threads the exact and snap-rounding modes may use: the "
    "result is the same with any number (the default mode always uses one)</p></body></html>",
};

#undef CROSSWEAVE_HELP_HEAD

// Writes every input element's own id as its origin id.
void writeOriginIds(brm::Graph &graph, brm::IntegerProperty &originalElemProp) {
  // The iterator comes as a bare pointer, and the unique_ptr deletes it on leaving the function.
  const std::unique_ptr<brm::Iterator<brm::node>> nodes(graph.getAllNodes());
  while (nodes->hasNext()) {
    const brm::node n = nodes->next();
    originalElemProp.setNodeValue(n, static_cast<int>(n.id));
  }
  const std::unique_ptr<brm::Iterator<brm::edge>> edges(graph.getAllEdges());
  while (edges->hasNext()) {
    const brm::edge e = edges->next();
    originalElemProp.setEdgeValue(e, static_cast<int>(e.id));
  }
}

// The edges in iteration order, with their segments.
void collectSegments(const brm::Graph &graph, const crossweave::PositionSource &positions,
                     std::vector<brm::edge> &edges, std::vector<crossweave::Segment> &segments) {
  // Both vectors grow in step: edges[i] and segments[i] describe the same edge. The search names
  // edges by this index, not by id. Edges with ids 0, 2 and 5, met in that order, get indices 0, 1
  // and 2, and the id travels along in the segment because the search compares ids to choose which
  // pairs to test.
  edges.reserve(graph.getEdgeCount());
  segments.reserve(graph.getEdgeCount());
  const std::unique_ptr<brm::Iterator<brm::edge>> it(graph.getAllEdges());
  while (it->hasNext()) {
    const brm::edge e = it->next();
    const std::pair<brm::node, brm::node> &ends = graph.getEnds(e);
    edges.push_back(e);
    segments.push_back(crossweave::Segment{positions.at(ends.first), positions.at(ends.second),
                                           ends.first.id, ends.second.id, e.id});
  }
}

} // namespace

// Each parameter is declared under a name from crossweave::parameters, and run reads it back under
// the same constant, with a variable of the matching type. Defaults are given as text.
Crossweave::Crossweave(brm::PluginContext *context) : brm::Algorithm(context) {
  addInOutParameter<brm::LayoutProperty>(crossweave::parameters::coordinates, paramHelp[0],
                                         "viewLayout", true, "");
  addOutParameter<brm::IntegerProperty>(crossweave::parameters::originalElts, paramHelp[1], "",
                                        false, "");
  addInParameter<bool>(crossweave::parameters::exact, paramHelp[2], "false", false, "");
  // The value is a pointer to the host's own positions, in and out because the exact and
  // snap-rounding modes read node positions from it and also write new ones through it.
  addInOutParameter<crossweave::DoubleLayout *>(crossweave::parameters::doubleCoordinates,
                                                paramHelp[3], "", false, "");
  addInParameter<bool>(crossweave::parameters::snapRounding, paramHelp[4], "false", false, "");
  addInParameter<double>(crossweave::parameters::grid, paramHelp[5], "0", false, "");
  addInParameter<unsigned>(crossweave::parameters::threads, paramHelp[6], "1", false, "");
}

std::string Crossweave::name() const { return crossweave::parameters::pluginName; }
std::string Crossweave::group() const { return "General"; }
std::string Crossweave::author() const { return "Crossweave developers"; }
std::string Crossweave::date() const { return "10/12/2009"; }
std::string Crossweave::info() const { return "Alpha"; }
std::string Crossweave::release() const { return "1.1"; }
std::string Crossweave::brimelRelease() const { return "5.0.0"; }

// The parameters and the layout are checked first, and each failed check returns before anything
// is written to the graph or its properties. After that the run takes one of two routes: exact and
// snap rounding build a whole arrangement and then apply it, while the default mode replays the
// crossings of a row-by-row search and then splits the edges.
bool Crossweave::run() {
  // Both pointers are used without a check from here on. No message is set, since pluginProgress,
  // which would carry it, may be the null one. A null dataSet is accepted and leaves the values
  // below as they are.
  if (graph == nullptr || pluginProgress == nullptr)
    return false;
  brm::IntegerProperty *originalElemProp = nullptr;
  brm::LayoutProperty *layout = nullptr;
  bool exact = false, snap = false;
  double grid = 0;
  unsigned threads = 1;
  crossweave::DoubleLayout *doubles = nullptr;
  if (dataSet != nullptr) {
    dataSet->get(crossweave::parameters::originalElts, originalElemProp);
    // A failed get has two meanings, and exists tells them apart. An absent parameter is fine and
    // leads to "viewLayout" below; one of another type is an error, since the run would otherwise
    // quietly work on a layout the caller did not choose.
    if (!dataSet->get(crossweave::parameters::coordinates, layout) &&
        dataSet->exists(crossweave::parameters::coordinates)) {
      pluginProgress->setError("the \"coordinates\" parameter is not a layout property");
      return false;
    }
    dataSet->get(crossweave::parameters::exact, exact);
    dataSet->get(crossweave::parameters::snapRounding, snap);
    dataSet->get(crossweave::parameters::grid, grid);
    dataSet->get(crossweave::parameters::threads, threads);
    // The same distinction as for the coordinates: without it, a value of the wrong type would
    // pass for an absent one and the run would decide on float positions unannounced.
    if (!dataSet->get(crossweave::parameters::doubleCoordinates, doubles) &&
        dataSet->exists(crossweave::parameters::doubleCoordinates)) {
      pluginProgress->setError("the \"double coordinates\" parameter is not a double layout");
      return false;
    }
  }
  // Written as a negated condition so that NaN, for which every comparison is false, is rejected
  // along with -1 and infinity, while 0 and 0.5 pass. Without snap rounding the grid is not used,
  // so its value is not checked.
  if (snap && !(grid >= 0 && std::isfinite(grid))) {
    pluginProgress->setError("the \"grid\" parameter must be 0 or a finite size above 0");
    return false;
  }
  // Without positions there is no drawing to planarize: the run changes nothing rather than
  // create an empty "viewLayout" and report success.
  if (layout == nullptr) {
    const bool hasViewLayout = graph->hasProperty("viewLayout");
    if (hasViewLayout)
      layout = graph->getProperty<brm::LayoutProperty>("viewLayout");
    // Still null in two cases: no such property, or one that is not a layout. The flag taken
    // before the lookup selects the message.
    if (layout == nullptr) {
      pluginProgress->setError(hasViewLayout ? "the graph's \"viewLayout\" is not a layout property"
                                             : "no layout: no \"coordinates\" parameter and no "
                                               "\"viewLayout\" property");
      return false;
    }
  }

  // Double positions are the run's numbers only where they cover every node; the default mode
  // keeps to the host's floats.
  const bool onDoubles = doubles != nullptr && (exact || snap);
  // The nodes are checked before the first write, so one missing position stops the run with the
  // graph untouched. In the default mode the double positions are ignored, and gaps in them do no
  // harm.
  if (onDoubles) {
    const std::unique_ptr<brm::Iterator<brm::node>> nodes(graph->getAllNodes());
    while (nodes->hasNext()) {
      const brm::node n = nodes->next();
      if (!doubles->holds(n.id)) {
        pluginProgress->setError("the \"double coordinates\" hold no position for node " +
                                 std::to_string(n.id));
        return false;
      }
    }
  }
  // One flag selects both the source of the positions and the precision, which have to agree:
  // crossing points are rounded to the number type the positions are read in.
  const crossweave::PositionSource positions{layout, onDoubles ? doubles : nullptr};
  const crossweave::Precision precision =
      onDoubles ? crossweave::Precision::Double : crossweave::Precision::Single;

  // This has to come before any edge is split: done later, the added nodes and edges would be
  // given their own ids as origins.
  if (originalElemProp != nullptr)
    writeOriginIds(*graph, *originalElemProp);
  pluginProgress->setMessage("Computing edges crossings ...");
  pluginProgress->setReporterFlag(false);

  const std::uint32_t nbEdges = graph->getEdgeCount();
  std::vector<brm::edge> edges;
  std::vector<crossweave::Segment> segments;
  // Taken once, before the graph changes. Splitting adds edges to the graph, and these vectors
  // keep the indices of the input edges stable throughout.
  collectSegments(*graph, positions, edges, segments);
  const auto n = static_cast<std::uint32_t>(segments.size());

  // Snap rounding starts from the same arrangement as the exact mode, so snap alone is enough to
  // come here, and setting exact as well changes nothing further.
  if (exact || snap) {
    // These modes count their own work, so that reporting costs what the work costs; the
    // default mode below keeps the host's pair-by-pair accounting.
    crossweave::WorkProgress work(*pluginProgress,
                                  crossweave::arrangementUnits(graph->getNodeCount(), n));
    // Only this thread reports and changes the graph; the others search and order.
    const unsigned workers = crossweave::threadsFor(threads);
    // The same threads serve every stage, started once.
    const crossweave::WorkerPool pool(workers);
    crossweave::Arrangement arrangement =
        crossweave::findArrangement(*graph, positions, edges, segments, precision, work, workers);
    if (snap) {
      std::string why;
      // The arrangement is passed by reference to be reworked, and the segments are given up to
      // the call. On failure the run ends with the reason in `why`, before applyArrangement is
      // reached.
      if (!crossweave::snapRound(*graph, positions, edges, std::move(segments), precision, grid,
                                 work, arrangement, why, workers)) {
        pluginProgress->setError(why);
        return false;
      }
    }
    // Assigning an empty vector gives the memory back, where clear() would keep the capacity. It
    // is also valid after the move above.
    segments = std::vector<crossweave::Segment>();
    crossweave::applyArrangement(*graph, *layout, onDoubles ? doubles : nullptr, originalElemProp,
                                 edges, std::move(arrangement), work);
    return work.hasEnded() ? work.endResult() : true;
  }

  crossweave::ProgressCounter progress(*pluginProgress, nbEdges * nbEdges);

  // The search runs row by row; its crossings are applied as a scan of all n * n ordered pairs
  // would meet them. A check that ends the run cuts the search short; what was found until then
  // is still applied in full.
  std::unique_ptr<crossweave::CrossingSearch> search =
      crossweave::makeFastSearch(segments, crossweave::floatCrossingTest());
  crossweave::ReplayedCrossings found =
      crossweave::replayCrossings(*graph, *layout, originalElemProp, *search, n, progress);
  // What the search held is not needed any more: room for the chains.
  search.reset();
  // Released only after the search, which refers to this vector and must not outlive it.
  segments = std::vector<crossweave::Segment>();

  // With three edges where edge 0 crosses 1 and then 2, rowStarts is {0, 2, 2, 2} and inners is
  // {1, 2}. The map then lists crossings 0 and 1 for edge 0, crossing 0 for edge 1 and crossing 1
  // for edge 2.
  const crossweave::CrossingMap crossingPoints(n, found.rowStarts, found.inners);
  // An edge with k crossings becomes a chain of k + 1 edges, and each crossing counts on two
  // edges. In the example above that is 2 * 2 + 3 = 7: three pieces of edge 0 and two each of
  // edges 1 and 2. The sum needs inners, so it comes before the release below.
  const std::uint64_t chainEdges = 2 * found.inners.size() + crossingPoints.crossedCount();
  found.inners = std::vector<std::uint32_t>();
  found.rowStarts = std::vector<std::uint64_t>();
  // The reservation takes an unsigned count, and a larger sum would be cut short by the cast, so
  // it is then skipped.
  if (chainEdges < UINT32_MAX)
    graph->reserve(0, static_cast<unsigned>(chainEdges));
  // The crossings of each edge now come from the map, as the row arrays in `found` are empty by
  // this point; `edges` turns the map's segment indices back into graph edges.
  crossweave::subdivideReplayed(*graph, *layout, originalElemProp, edges, crossingPoints, found,
                                progress);
  // A run that was ended early reports the result recorded for that ending; one that ran through
  // succeeds.
  return progress.hasEnded() ? progress.endResult() : true;
}

CrossweaveFactory::CrossweaveFactory() { brm::PluginLister::registerPlugin(this); }

// The new object is handed to the caller as a bare pointer; the factory keeps no reference to it.
brm::Plugin *CrossweaveFactory::createPluginObject(brm::PluginContext *context) {
  return new Crossweave(context);
}

// Constructing this global runs the factory's constructor, which registers the plug-in as the
// library is loaded, with no call needed from elsewhere.
CrossweaveFactory CrossweaveFactoryInitializer;
